#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <stdexcept>

namespace quenbrel {

namespace {

[[noreturn]] void ThrowErrno(int err) { throw IoErrorFromErrno(err); }

// The folder part of path with its trailing "/", empty for a bare name.
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int OpenFile(const std::string& path, int flags, mode_t mode = 0) {
  for (;;) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

void CloseQuietly(int fd) noexcept {
  if (fd >= 0) ::close(fd);
}

std::string ReadLink(const std::string& path) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) ThrowErrno(errno);
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return target;
    }
    if (target.size() > PATH_MAX) ThrowErrno(ENAMETOOLONG);
    target.resize(target.size() * 2);
  }
}

struct Target {
  std::string path;  // no symbolic link in its last component
  bool exists = false;
  struct stat status {};
};

// Follows symbolic links in the last component, as opening the path would, so that the file
// replaced is the link's target and the link itself stays.
Target ResolveTarget(const std::string& path) {
  Target target;
  target.path = path;
  for (int hops = 0;; ++hops) {
    if (::lstat(target.path.c_str(), &target.status) != 0) {
      if (errno != ENOENT) ThrowErrno(errno);
      target.exists = false;
      return target;
    }
    if (!S_ISLNK(target.status.st_mode)) {
      target.exists = true;
      return target;
    }
    if (hops == 40) ThrowErrno(ELOOP);
    const std::string link = ReadLink(target.path);
    target.path = link.starts_with('/') ? link : FolderOf(target.path) + link;
  }
}

// A name for the temporary file that no one else is likely to pick; O_EXCL settles the rest.
std::string TemporaryName(const std::string& name, unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  std::uint64_t x = static_cast<std::uint64_t>(::getpid()) << 32 ^
                    static_cast<std::uint64_t>(
                        std::chrono::steady_clock::now().time_since_epoch().count()) ^
                    (static_cast<std::uint64_t>(++counter) << 48) ^ attempt;
  // splitmix64 finaliser: spreads the bits so that close inputs give unrelated names.
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  x ^= x >> 31;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string tag(12, '0');
  for (auto& c : tag) {
    c = kDigits[x & 15];
    x >>= 4;
  }
  // Short enough for any file-name limit: the target's name is cut, not the tag.
  std::string temp = ".";
  temp.append(name, 0, 200);
  temp.append(".").append(tag).append(".tmp");
  return temp;
}

}  // namespace

bool StickyFolderAllowsReplace(mode_t folder_mode, uid_t folder_uid, uid_t file_uid, uid_t euid) {
  if ((folder_mode & S_ISVTX) == 0) return true;
  return euid == 0 || euid == file_uid || euid == folder_uid;
}

// ---------------------------------------------------------------------------------------------
// InputFile

InputFile::InputFile() = default;

InputFile::~InputFile() { CloseQuietly(fd_); }

void InputFile::Open(const std::string& path) {
  if (fd_ >= 0) throw std::logic_error("InputFile::Open: already open");
  const int fd = OpenFile(path, O_RDONLY);
  if (fd < 0) ThrowErrno(errno);
  struct stat status {};
  if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
    const int err = S_ISDIR(status.st_mode) ? EISDIR : errno;
    CloseQuietly(fd);
    ThrowErrno(err);
  }
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(kFileBufferSize);
  fd_ = fd;
  begin_ = end_ = 0;
}

std::span<const std::uint8_t> InputFile::Peek(std::size_t min) {
  if (fd_ < 0) throw std::logic_error("InputFile: not open");
  if (min > kFileBufferSize) throw std::logic_error("InputFile::Peek: more than the buffer");
  while (end_ - begin_ < min) {
    if (begin_ > 0) {
      std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    const ssize_t n = ::read(fd_, buffer_.get() + end_, kFileBufferSize - end_);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno);
    }
    if (n == 0) break;
    end_ += static_cast<std::size_t>(n);
  }
  return {buffer_.get() + begin_, end_ - begin_};
}

void InputFile::Skip(std::size_t count) {
  if (count > end_ - begin_) throw std::logic_error("InputFile::Skip: beyond the buffer");
  begin_ += count;
}

bool InputFile::AtEnd() { return Peek(1).empty(); }

void InputFile::Read(void* data, std::size_t size) {
  auto* out = static_cast<std::uint8_t*>(data);
  while (size > 0) {
    const auto available = Peek(1);
    if (available.empty()) throw IoError(kReadBeyondEndOfFile);
    const std::size_t n = std::min(size, available.size());
    std::memcpy(out, available.data(), n);
    Skip(n);
    out += n;
    size -= n;
  }
}

void InputFile::Close() {
  if (fd_ < 0) return;
  const int fd = fd_;
  fd_ = -1;
  begin_ = end_ = 0;
  // After EINTR the descriptor is gone on Linux; there is nothing to retry.
  if (::close(fd) != 0 && errno != EINTR) ThrowErrno(errno);
}

// ---------------------------------------------------------------------------------------------
// OutputFile

OutputFile::OutputFile() = default;

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Create(const std::string& path) {
  if (fd_ >= 0) throw std::logic_error("OutputFile::Create: already open");
  if (path.empty()) ThrowErrno(ENOENT);

  const Target target = ResolveTarget(path);
  const std::string name = NameOf(target.path);
  if (name.empty() || (target.exists && S_ISDIR(target.status.st_mode))) ThrowErrno(EISDIR);

  // An existing target must be writable, exactly as for a direct open; this descriptor also
  // serves for writing in place. Opening without O_TRUNC leaves the content alone.
  int target_fd = -1;
  if (target.exists) {
    target_fd = OpenFile(target.path, O_WRONLY);
    if (target_fd < 0) ThrowErrno(errno);
  }
  const bool regular = !target.exists || S_ISREG(target.status.st_mode);

  bool in_place = !regular;
  if (!in_place && target.exists) {
    const std::string folder = FolderOf(target.path);
    struct stat folder_status {};
    if (::stat(folder.empty() ? "." : folder.c_str(), &folder_status) != 0) {
      const int err = errno;
      CloseQuietly(target_fd);
      ThrowErrno(err);
    }
    // A file mounted on its own cannot be renamed over, nor may others' files in a sticky folder.
    in_place = folder_status.st_dev != target.status.st_dev ||
               !StickyFolderAllowsReplace(folder_status.st_mode, folder_status.st_uid,
                                          target.status.st_uid, ::geteuid());
  }

  if (!in_place) {
    const std::string folder = FolderOf(target.path);
    // An existing target's content may be private: start private, then take its bits.
    const mode_t mode = target.exists ? 0600 : 0666;
    int temp_fd = -1;
    std::string temp_path;
    int err = EEXIST;
    for (unsigned attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
      temp_path = folder + TemporaryName(name, attempt);
      temp_fd = OpenFile(temp_path, O_WRONLY | O_CREAT | O_EXCL, mode);
      err = temp_fd >= 0 ? 0 : errno;
    }
    if (err != 0) {
      // A folder that takes no new file does not stop writing a target that can be written.
      const bool folder_refuses = err == EACCES || err == EPERM || err == EROFS;
      if (!(target.exists && folder_refuses)) {
        CloseQuietly(target_fd);
        ThrowErrno(err);
      }
      in_place = true;
    } else {
      if (target.exists) {
        // Keeping the owner needs privileges; without them the file is the caller's, as a copy
        // would be.
        [[maybe_unused]] const int ignored =
            ::fchown(temp_fd, target.status.st_uid, target.status.st_gid);
        if (::fchmod(temp_fd, target.status.st_mode & 07777) != 0) {
          err = errno;
          CloseQuietly(temp_fd);
          ::unlink(temp_path.c_str());
          CloseQuietly(target_fd);
          ThrowErrno(err);
        }
      }
      CloseQuietly(target_fd);
      target_fd = -1;
      fd_ = temp_fd;
      temp_path_ = std::move(temp_path);
    }
  }

  if (in_place) {
    if (regular && ::ftruncate(target_fd, 0) != 0) {
      const int err = errno;
      CloseQuietly(target_fd);
      ThrowErrno(err);
    }
    fd_ = target_fd;
    temp_path_.clear();
  }

  regular_ = regular;
  target_ = target.path;
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(kFileBufferSize);
  used_ = 0;
}

void OutputFile::Write(const void* data, std::size_t size) {
  const auto* in = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const std::size_t n = std::min(size, kFileBufferSize);
    std::memcpy(WriteSpace(n), in, n);
    Advance(n);
    in += n;
    size -= n;
  }
}

std::uint8_t* OutputFile::WriteSpace(std::size_t size) {
  if (fd_ < 0) throw std::logic_error("OutputFile: not open");
  if (size > kFileBufferSize) throw std::logic_error("OutputFile::WriteSpace: more than the buffer");
  if (kFileBufferSize - used_ < size) Flush();
  return buffer_.get() + used_;
}

void OutputFile::Advance(std::size_t size) {
  if (size > kFileBufferSize - used_) throw std::logic_error("OutputFile::Advance: beyond buffer");
  used_ += size;
}

void OutputFile::Flush() {
  if (fd_ < 0) throw std::logic_error("OutputFile: not open");
  if (used_ == 0) return;
  const std::size_t size = used_;
  used_ = 0;  // what failed to go out is not tried again
  for (;;) {
    const ssize_t n = ::write(fd_, buffer_.get(), size);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno);
    }
    if (static_cast<std::size_t>(n) != size) throw IoError(kDiskFull);
    return;
  }
}

void OutputFile::Fail(int err) {
  Discard();
  ThrowErrno(err);
}

void OutputFile::Commit() {
  if (fd_ < 0) throw std::logic_error("OutputFile: not open");
  try {
    Flush();
  } catch (...) {
    Discard();
    throw;
  }
  if (regular_ && ::fsync(fd_) != 0) Fail(errno);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) Fail(errno);
  if (temp_path_.empty()) return;
  if (::rename(temp_path_.c_str(), target_.c_str()) != 0) Fail(errno);
  temp_path_.clear();
}

void OutputFile::Discard() noexcept {
  CloseQuietly(fd_);
  fd_ = -1;
  used_ = 0;
  if (!temp_path_.empty()) {
    ::unlink(temp_path_.c_str());
    temp_path_.clear();
  }
}

}  // namespace quenbrel
