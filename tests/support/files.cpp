/*
 * POSIX helpers for the tests: a temporary folder removed with its contents, a scoped environment
 * variable, whole-file reads and writes, permission bits, and two scoped ways to make writes fail.
 * FileSizeLimit and WriteProtection change process or file state in the constructor and restore it
 * in the destructor, so they must outlive the code under test; when nested, they are undone in
 * reverse order of creation.
 */
#include "tests/support/files.h"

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

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quenbrel-test-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in place, which is why it needs the string's writable
  // buffer; it creates the folder with mode 0700.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A test may have taken the owner's rights away; removal needs them back.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  // Errors are swallowed so a destructor never throws, even when a test has already removed the
  // folder.
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::Entries() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  // Sorted so that tests can compare the list no matter what order the directory gives.
  std::sort(names.begin(), names.end());
  return names;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  if (const char* old = std::getenv(name)) {
    had_ = true;
    // Copied, because setenv may invalidate the pointer getenv returned.
    old_ = old;
  }
  if (value != nullptr) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
}

// Restores the value seen at construction, so nested ScopedEnv objects on the same name unwind
// correctly in reverse order.
ScopedEnv::~ScopedEnv() {
  if (had_) {
    ::setenv(name_.c_str(), old_.c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Checked after the write, so a failure to open and a short write both throw; trunc empties an
  // existing file first.
  if (!out) throw std::runtime_error("cannot write " + path);
}

mode_t FileMode(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) throw std::runtime_error("cannot stat " + path);
  // 07777 keeps the permission bits plus setuid, setgid and sticky, and drops the file-type bits:
  // a regular file with 0100644 gives 0644.
  return status.st_mode & 07777;
}

FileSizeLimit::FileSizeLimit(std::uint64_t bytes) {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("getrlimit failed");
  // Only the soft limit changes and the hard limit stays, so the destructor can raise it back
  // without privilege.
  old_limit_ = limit.rlim_cur;
  // Keeps the previous SIGXFSZ handling so the destructor can restore it.
  old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  limit.rlim_cur = bytes;
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("setrlimit failed");
}

FileSizeLimit::~FileSizeLimit() {
  struct rlimit limit {};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = old_limit_;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, old_handler_);
}

namespace {

bool SetImmutable(const std::string& path, bool on) {
  // O_RDONLY also opens folders, and O_NONBLOCK keeps the open from waiting on a FIFO or device.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    // Read, modify and write, so the other attribute flags on the file are kept.
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

}  // namespace

WriteProtection::WriteProtection(const std::string& path) : path_(path) {
  // Root ignores permission bits, so for root only the immutable attribute can refuse writes.
  if (::geteuid() == 0) {
    immutable_ = ok_ = SetImmutable(path, true);
    return;
  }
  old_mode_ = FileMode(path);
  // Clears the three write bits: 0644 becomes 0444, and a folder at 0755 becomes 0555.
  ok_ = ::chmod(path.c_str(), old_mode_ & ~mode_t{0222}) == 0;
}

WriteProtection::~WriteProtection() {
  // If nothing was set, nothing is undone.
  if (!ok_) return;
  if (immutable_) {
    SetImmutable(path_, false);
  } else {
    ::chmod(path_.c_str(), old_mode_);
  }
}

}  // namespace quenbrel::test
