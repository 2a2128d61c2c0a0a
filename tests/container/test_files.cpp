/*
 * Test helpers that read and write whole files, read permission bits, build container bytes low
 * byte first, and limit file size or write access for a while. Bytes appends to its buffer and
 * returns itself so calls chain, and Preamble and Record are built from I32; WorkedExample spells
 * out the same layout by hand. FileSizeLimit and WriteProtection are scoped: each changes a
 * process or file setting when built and puts it back when destroyed, so they should live only as
 * long as the code under test needs.
 */
#include "tests/container/test_files.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace quenbrel::test {

ByteString ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  // Reads to end of stream; an empty file gives an empty string, and only a failed open throws.
  return ByteString(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const ByteString& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Checked after the write, so a failed open and a failed write both throw.
  if (!out) throw std::runtime_error("cannot write " + path);
}

mode_t FileMode(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) throw std::runtime_error("cannot stat " + path);
  // 07777 keeps the permission, set-id and sticky bits but drops the file type, so a mode such as
  // 02750 compares directly.
  return status.st_mode & 07777;
}

Bytes& Bytes::I32(std::int32_t value) {
  const auto u = static_cast<std::uint32_t>(value);
  // Shifts 0, 8, 16 and 24 store the low byte first; negative values go as two's complement, so -1
  // gives FF FF FF FF.
  for (int shift = 0; shift < 32; shift += 8) data_.push_back(static_cast<std::uint8_t>(u >> shift));
  return *this;
}

Bytes& Bytes::U16(std::uint16_t value) {
  data_.push_back(static_cast<std::uint8_t>(value));
  data_.push_back(static_cast<std::uint8_t>(value >> 8));
  return *this;
}

Bytes& Bytes::Raw(const ByteString& raw) {
  data_.insert(data_.end(), raw.begin(), raw.end());
  return *this;
}

Bytes& Bytes::Zeros(std::size_t count) {
  data_.insert(data_.end(), count, 0);
  return *this;
}

Bytes& Bytes::Preamble() {
  I32(8);
  for (int position = 0; position < 4; ++position) {
    // position & 1 alternates parity 1, 2, 1, 2; each record is 20 bytes, so the preamble is 4 + 4
    // x 20 = 84 bytes, the offset where record 0 starts.
    Record({(position & 1) + 1, 4207476, 4202692, 0, 0});
  }
  return *this;
}

Bytes& Bytes::Record(const ImageRecord& record) {
  // On-disk order is Parity, Width, Height, DataSize, Present, 4 bytes each.
  return I32(record.Parity).I32(record.Width).I32(record.Height).I32(record.DataSize).I32(
      record.Present);
}

ByteString WorkedExample() {
  // Spelled out byte by byte rather than built, so that it checks the builder as well.
  return {
      0x08, 0x00, 0x00, 0x00,                                            // header word
      0x01, 0x00, 0x00, 0x00, 0x74, 0x33, 0x40, 0x00, 0xC4, 0x20, 0x40, 0x00,  //
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                    // placeholder 0
      0x02, 0x00, 0x00, 0x00, 0x74, 0x33, 0x40, 0x00, 0xC4, 0x20, 0x40, 0x00,  //
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                    // placeholder 1
      0x01, 0x00, 0x00, 0x00, 0x74, 0x33, 0x40, 0x00, 0xC4, 0x20, 0x40, 0x00,  //
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                    // placeholder 2
      0x02, 0x00, 0x00, 0x00, 0x74, 0x33, 0x40, 0x00, 0xC4, 0x20, 0x40, 0x00,  //
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                    // placeholder 3
      0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  //
      0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,                    // image record 0
      0x00, 0xF8, 0x1F, 0x00,                                            // red, blue
      0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  //
      0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                    // image record 1
      0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  //
      0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                    // image record 2
      0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  //
      0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                    // image record 3
  };
}

FileSizeLimit::FileSizeLimit(std::uint64_t bytes) {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("getrlimit failed");
  // Only the soft limit changes; the hard limit stays, so it can be restored without privilege.
  old_limit_ = limit.rlim_cur;
  // With SIGXFSZ ignored, a write past the limit fails with EFBIG or falls short instead of ending
  // the process.
  old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  limit.rlim_cur = bytes;
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("setrlimit failed");
}

FileSizeLimit::~FileSizeLimit() {
  struct rlimit limit {};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  // The limit is read again so that the current hard limit is kept.
  limit.rlim_cur = old_limit_;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, old_handler_);
}

namespace {

bool SetImmutable(const std::string& path, bool on) {
  // O_RDONLY opens folders as well as files; O_NONBLOCK keeps the open from blocking.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  int flags = 0;
  // A file system without these flags fails here and leaves the protection not Ok.
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

}  // namespace

WriteProtection::WriteProtection(const std::string& path) : path_(path) {
  // Root ignores permission bits, so only the immutable flag stops its writes.
  if (::geteuid() == 0) {
    immutable_ = ok_ = SetImmutable(path, true);
    return;
  }
  old_mode_ = FileMode(path);
  // Clears the write bits for owner, group and others, keeping the rest.
  ok_ = ::chmod(path.c_str(), old_mode_ & ~mode_t{0222}) == 0;
}

WriteProtection::~WriteProtection() {
  // Nothing to undo if setting the protection failed.
  if (!ok_) return;
  if (immutable_) {
    SetImmutable(path_, false);
  } else {
    ::chmod(path_.c_str(), old_mode_);
  }
}

}  // namespace quenbrel::test
