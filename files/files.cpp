#include "files/files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "bytes/pixel_memory.h"
#include "files/shared.h"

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

const char* FolderArgument(const std::string& folder) {
  return folder.empty() ? "." : folder.c_str();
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

void CloseOrThrow(int fd) {
  // After EINTR the descriptor is gone on Linux; there is nothing to retry.
  if (::close(fd) != 0 && errno != EINTR) ThrowErrno(errno);
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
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

struct stat FolderStatus(const std::string& folder) {
  struct stat status {};
  if (::stat(FolderArgument(folder), &status) != 0) ThrowErrno(errno);
  return status;
}

struct Target {
  std::string path;  // no symbolic link in its last component, unless it is to be replaced
  bool exists = false;
  struct stat status {};  // lstat of path
};

// With Links::kFollow, follows symbolic links in the last component as opening the path would,
// so that the file replaced is the link's target and the link itself stays. The kernel checks
// links inside the path; the ones followed here must pass the same rule.
Target ResolveTarget(const std::string& path, Links links) {
  Target target;
  target.path = path;
  for (int hops = 0;; ++hops) {
    if (::lstat(target.path.c_str(), &target.status) != 0) {
      if (errno != ENOENT) ThrowErrno(errno);
      target.exists = false;
      return target;
    }
    target.exists = true;
    if (!S_ISLNK(target.status.st_mode) || links == Links::kReplace) return target;
    if (hops == 40) ThrowErrno(ELOOP);
    const struct stat folder = FolderStatus(FolderOf(target.path));
    if (!ProtectedLinkMayBeFollowed(folder.st_mode, folder.st_uid, target.status.st_uid,
                                    ::geteuid())) {
      ThrowErrno(EACCES);
    }
    const std::string link = ReadLink(target.path);
    target.path = link.starts_with('/') ? link : FolderOf(target.path) + link;
  }
}

// The temporary file's name for the target's name: short enough for any file-name limit, as the
// target's name is cut, not the tag.
std::string TemporaryName(const std::string& name, unsigned attempt) {
  std::string temp = ".";
  temp.append(name, 0, 200);
  temp.append(".").append(
      files_shared::TemporaryTag(static_cast<std::uint64_t>(::getpid()), attempt));
  return temp.append(".tmp");
}

void SetBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) ThrowErrno(errno);
}

// Writes all of data at offset; a write that stores fewer bytes is a full disk.
void WriteAllAt(int fd, const std::uint8_t* data, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, size, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno);
    }
    if (static_cast<std::size_t>(n) != size) throw IoError(kDiskFull);
    return;
  }
}

// Copies the whole content of from over the start of to through buffer; gives its size.
off_t CopyContent(int from, int to, std::uint8_t* buffer) {
  off_t offset = 0;
  for (;;) {
    const ssize_t n = ::pread(from, buffer, kFileBufferSize, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno);
    }
    if (n == 0) return offset;
    WriteAllAt(to, buffer, static_cast<std::size_t>(n), offset);
    offset += n;
  }
}

// An unnamed file for content that cannot go beside its target: in the system's temporary
// folder where that has unnamed files, else in memory.
int OpenAside() {
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string folder = tmpdir != nullptr && tmpdir[0] == '/' ? tmpdir : "/tmp";
  int fd = OpenFile(folder, O_TMPFILE | O_RDWR, 0600);
  if (fd < 0) fd = ::memfd_create("quenbrel", MFD_CLOEXEC);
  if (fd < 0) ThrowErrno(errno);
  return fd;
}

// ---------------------------------------------------------------------------------------------
// Named temporary files removed on SIGINT, SIGTERM and SIGHUP. The handler may only look at
// memory that is complete whenever it runs: a fixed table of names, each published by an atomic
// state once written.

constexpr std::array<int, 3> kCleanupSignals = {SIGINT, SIGTERM, SIGHUP};
constexpr int kFree = 0;
constexpr int kFilling = 1;
constexpr int kArmed = 2;

struct CleanupEntry {
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};

CleanupEntry g_cleanup[16];
struct sigaction g_previous[kCleanupSignals.size()];

void RemoveTemporaryFilesAndDie(int sig, siginfo_t* info, void* context) {
  for (auto& entry : g_cleanup) {
    if (entry.state.load() == kArmed) ::unlink(entry.path);
  }
  for (std::size_t i = 0; i < kCleanupSignals.size(); ++i) {
    if (kCleanupSignals[i] != sig) continue;
    const struct sigaction& previous = g_previous[i];
    if ((previous.sa_flags & SA_SIGINFO) != 0) {
      if (previous.sa_sigaction != nullptr) previous.sa_sigaction(sig, info, context);
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
      previous.sa_handler(sig);
    }
  }
  // Ends the process as the signal's default action would, so its parent sees that signal.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(sig, &default_action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
}

void InstallCleanupHandlers() {
  for (std::size_t i = 0; i < kCleanupSignals.size(); ++i) {
    const int sig = kCleanupSignals[i];
    ::sigaction(sig, nullptr, &g_previous[i]);
    // A signal the process ignores (nohup) must not start to end it.
    if ((g_previous[i].sa_flags & SA_SIGINFO) == 0 && g_previous[i].sa_handler == SIG_IGN) {
      continue;
    }
    struct sigaction action {};
    action.sa_sigaction = RemoveTemporaryFilesAndDie;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (const int other : kCleanupSignals) sigaddset(&action.sa_mask, other);
    ::sigaction(sig, &action, nullptr);
  }
}

// Keeps the cleanup signals away while a file name and its entry in the table change together.
class SignalsHeld {
 public:
  SignalsHeld() noexcept {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : kCleanupSignals) sigaddset(&set, sig);
    ::pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_;
};

// Enters path in the table; -1 when it is full or the name too long, and then the file is not
// removed on a signal.
int RegisterForCleanup(const std::string& path) {
  static std::once_flag installed;
  std::call_once(installed, InstallCleanupHandlers);
  std::string absolute = path;
  if (!path.starts_with('/')) {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return -1;
    absolute = std::string(cwd) + "/" + path;
  }
  if (absolute.size() >= PATH_MAX) return -1;
  for (int i = 0; i < static_cast<int>(std::size(g_cleanup)); ++i) {
    int expected = kFree;
    if (!g_cleanup[i].state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(g_cleanup[i].path, absolute.c_str(), absolute.size() + 1);
    g_cleanup[i].state.store(kArmed);
    return i;
  }
  return -1;
}

void ReleaseCleanup(int entry) noexcept {
  if (entry >= 0) g_cleanup[entry].state.store(kFree);
}

std::atomic<bool> g_unnamed_enabled{true};

std::function<void(int, int)>& ReadHook() {
  static std::function<void(int, int)> hook;
  return hook;
}

}  // namespace

bool StickyFolderAllowsReplace(mode_t folder_mode, uid_t folder_uid, uid_t file_uid, uid_t euid) {
  if ((folder_mode & S_ISVTX) == 0) return true;
  return euid == 0 || euid == file_uid || euid == folder_uid;
}

bool ProtectedLinkMayBeFollowed(mode_t folder_mode, uid_t folder_uid, uid_t link_uid, uid_t euid) {
  if ((folder_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
  return link_uid == euid || link_uid == folder_uid;
}

void SetUnnamedTemporaryFilesForTesting(bool enabled) { g_unnamed_enabled.store(enabled); }

void SetInputReadHookForTesting(std::function<void(int fd, int read_index)> hook) {
  ReadHook() = std::move(hook);
}

// Whole pictures' memory in huge pages wherever the file layer is linked: asking is a system call,
// so the byte layer leaves it to this one.
[[maybe_unused]] const bool g_huge_pages = (SetHugePageAdvice([](void* memory, std::size_t size) {
                                              ::madvise(memory, size, MADV_HUGEPAGE);
                                            }),
                                            true);

// ---------------------------------------------------------------------------------------------
// InputFile

InputFile::InputFile() = default;

InputFile::~InputFile() { CloseQuietly(fd_); }

bool InputFile::IsOpen() const noexcept { return fd_ >= 0; }

void InputFile::Open(const std::string& path) {
  if (fd_ >= 0) throw std::logic_error("InputFile::Open: already open");
  struct stat status {};
  // Looked at first, so that no device is opened only to be refused; a failing stat is left to
  // the open to report.
  if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
    throw IoError(kNotARegularFile);
  }
  const int fd = OpenFile(path, O_RDONLY | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENXIO) throw IoError(kNotARegularFile);  // a socket, a device without its driver
    ThrowErrno(errno);
  }
  // The file opened counts, not the one looked at above: the name may have changed meanwhile.
  if (::fstat(fd, &status) != 0) {
    const int err = errno;
    CloseQuietly(fd);
    ThrowErrno(err);
  }
  if (!S_ISREG(status.st_mode)) {
    CloseQuietly(fd);
    if (S_ISDIR(status.st_mode)) ThrowErrno(EISDIR);
    throw IoError(kNotARegularFile);
  }
  if (!buffer_) buffer_ = MakeUninitialised<std::uint8_t>(kFileBufferSize);
  fd_ = fd;
  reads_ = 0;
  size_ = status.st_size;
  skipped_ = 0;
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
    if (const auto& hook = ReadHook()) hook(fd_, reads_);
    ++reads_;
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

std::uint64_t InputFile::SkipUpTo(std::uint64_t limit) {
  if (fd_ < 0) throw std::logic_error("InputFile: not open");
  const std::size_t buffered =
      static_cast<std::size_t>(std::min<std::uint64_t>(limit, end_ - begin_));
  Skip(buffered);
  std::uint64_t skipped = buffered;
  if (skipped < limit) {
    struct stat status {};
    if (::fstat(fd_, &status) != 0) ThrowErrno(errno);
    const off_t offset = ::lseek(fd_, 0, SEEK_CUR);
    if (offset < 0) ThrowErrno(errno);
    const std::uint64_t before_end =
        status.st_size > offset ? static_cast<std::uint64_t>(status.st_size - offset) : 0;
    const std::uint64_t step = std::min(limit - skipped, before_end);
    if (step > 0) {
      if (::lseek(fd_, static_cast<off_t>(step), SEEK_CUR) < 0) ThrowErrno(errno);
      skipped += step;
      skipped_ += static_cast<std::int64_t>(step);
      begin_ = end_ = 0;  // what the buffer held lies behind the bytes stepped over
    }
    // The size is only what fstat says: the end itself is where reading finds it.
    if (skipped < limit) skipped += ByteSource::SkipUpTo(limit - skipped);
  }
  return skipped;
}

std::size_t InputFile::ReadOnceAt(std::int64_t offset, std::uint8_t* data, std::size_t size) {
  for (;;) {
    if (const auto& hook = ReadHook()) hook(fd_, reads_);
    ++reads_;
    const ssize_t n = ::pread(fd_, data, size, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) ThrowErrno(errno);
  }
}

void InputFile::Close() {
  if (fd_ < 0) return;
  const int fd = fd_;
  fd_ = -1;
  begin_ = end_ = 0;
  CloseOrThrow(fd);
}

// ---------------------------------------------------------------------------------------------
// OutputFile

OutputFile::OutputFile() = default;

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::IsOpen() const noexcept { return fd_ >= 0; }

void OutputFile::Create(const std::string& path, Links links) {
  if (fd_ >= 0) throw std::logic_error("OutputFile::Create: already open");
  if (path.empty()) ThrowErrno(ENOENT);

  const Target target = ResolveTarget(path, links);
  const std::string name = NameOf(target.path);
  if (name.empty() || (target.exists && S_ISDIR(target.status.st_mode))) ThrowErrno(EISDIR);
  // With kReplace only a regular file is opened; anything else at the name is just replaced.
  const bool replace_entry =
      target.exists && links == Links::kReplace && !S_ISREG(target.status.st_mode);
  target_ = target.path;
  given_path_ = path;
  written_ = StreamSum();
  folder_ = FolderOf(target.path);
  if (!buffer_) buffer_ = MakeUninitialised<std::uint8_t>(kFileBufferSize);
  used_ = 0;

  try {
    struct stat status = target.status;
    if (target.exists && !replace_entry) {
      // An existing target must be writable, exactly as for a direct open; opening without
      // O_TRUNC leaves the content alone, and without waiting for a FIFO's reader.
      target_fd_ = OpenFile(target.path, O_WRONLY | O_NONBLOCK | O_NOFOLLOW);
      if (target_fd_ < 0) {
        if (errno == ENXIO && S_ISFIFO(status.st_mode)) throw IoError(kPipeWithoutReader);
        ThrowErrno(errno);
      }
      if (::fstat(target_fd_, &status) != 0) ThrowErrno(errno);
      if (!S_ISREG(status.st_mode)) {
        // A device or a FIFO with a reader: written directly, and its writes may wait for the
        // reader as any program's would.
        SetBlocking(target_fd_);
        kind_ = Kind::kDirect;
        fd_ = std::exchange(target_fd_, -1);
        return;
      }
    }

    bool copy_in = false;
    if (target.exists) {
      const struct stat folder = FolderStatus(folder_);
      const bool may_replace =
          StickyFolderAllowsReplace(folder.st_mode, folder.st_uid, status.st_uid, ::geteuid());
      if (replace_entry && !may_replace) ThrowErrno(EACCES);
      // A file mounted on its own cannot be renamed over, nor may others' files in a sticky
      // folder.
      copy_in = !replace_entry && (folder.st_dev != status.st_dev || !may_replace);
    }

    if (!copy_in) {
      // An existing target's content may be private: start private, then take its bits.
      const bool keep_mode = target.exists && !replace_entry;
      const int err = OpenTemporary(keep_mode ? 0600 : 0666);
      if (err != 0) {
        // A folder that takes no new file does not stop writing a target that can be written.
        const bool folder_refuses = err == EACCES || err == EPERM || err == EROFS;
        if (!(target_fd_ >= 0 && folder_refuses)) ThrowErrno(err);
        copy_in = true;
      } else if (keep_mode) {
        // Keeping the owner needs privileges; without them the file is the caller's, as a copy
        // would be.
        [[maybe_unused]] const int ignored = ::fchown(fd_, status.st_uid, status.st_gid);
        if (::fchmod(fd_, status.st_mode & 07777) != 0) ThrowErrno(errno);
      }
    }

    if (copy_in) {
      // A descriptor that can also read lets Commit keep the old content for putting it back.
      const int both = OpenFile(target.path, O_RDWR | O_NONBLOCK | O_NOFOLLOW);
      struct stat both_status {};
      if (both >= 0 && ::fstat(both, &both_status) == 0 && SameFile(both_status, status)) {
        CloseQuietly(std::exchange(target_fd_, both));
      } else {
        CloseQuietly(both);
      }
      kind_ = Kind::kCopyIn;
      fd_ = OpenAside();
    } else {
      CloseQuietly(std::exchange(target_fd_, -1));
      kind_ = Kind::kTemporary;
    }
  } catch (...) {
    Discard();
    throw;
  }
}

int OutputFile::OpenTemporary(mode_t mode) {
  if (g_unnamed_enabled.load() && ::access("/proc/self/fd", X_OK) == 0) {
    fd_ = OpenFile(FolderArgument(folder_), O_TMPFILE | O_RDWR, mode);
    if (fd_ >= 0) {
      unnamed_ = true;
      return 0;
    }
    // The file system has no unnamed files; a named one will do.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
  }
  const std::string name = NameOf(target_);
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    std::string temp_path = folder_ + TemporaryName(name, attempt);
    const SignalsHeld held;
    fd_ = OpenFile(temp_path, O_RDWR | O_CREAT | O_EXCL, mode);
    if (fd_ >= 0) {
      temp_path_ = std::move(temp_path);
      cleanup_ = RegisterForCleanup(temp_path_);
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

void OutputFile::WriteOut(const std::uint8_t* data, std::size_t size) {
  for (;;) {
    const ssize_t n = ::write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno);
    }
    if (static_cast<std::size_t>(n) != size) throw IoError(kDiskFull);
    written_.Update(data, size);
    return;
  }
}

void OutputFile::ReadBack(int fd) {
  if (!files_shared::ReadBackEnabled()) return;
  // The file is synced, so its pages are clean and dropping them is allowed: the reads below
  // then come from the disk, not from what the writes left in memory. It is advice; a kernel
  // that keeps the pages gives them back as they are.
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  StreamSum read;
  std::int64_t offset = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, buffer_.get(), kFileBufferSize, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno);
    }
    if (n == 0) break;
    const std::span<std::uint8_t> bytes(buffer_.get(), static_cast<std::size_t>(n));
    if (const auto& hook = files_shared::ReadBackHook()) hook(bytes, offset);
    read.Update(bytes.data(), bytes.size());
    offset += n;
  }
  if (read.Total() != written_.Total() || read.Value() != written_.Value()) {
    throw Error(ReadBackMismatch(given_path_));
  }
}

void OutputFile::Commit() {
  if (fd_ < 0) throw std::logic_error("OutputFile: not open");
  try {
    Flush();
    switch (kind_) {
      case Kind::kDirect:
        CloseOrThrow(std::exchange(fd_, -1));
        break;
      case Kind::kTemporary:
        CommitTemporary();
        break;
      case Kind::kCopyIn:
        CommitCopyIn();
        break;
    }
  } catch (...) {
    Discard();
    throw;
  }
  Discard();  // drops what is left: the aside file, the target's descriptor
}

void OutputFile::CommitTemporary() {
  if (::fsync(fd_) != 0) ThrowErrno(errno);
  ReadBack(fd_);
  if (unnamed_) {
    // An unnamed file cannot be renamed, and linkat will not replace: it gets a hidden name of
    // its own first, for as short a time as the rename takes.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    const std::string name = NameOf(target_);
    for (unsigned attempt = 0; unnamed_; ++attempt) {
      if (attempt == 100) ThrowErrno(EEXIST);
      std::string temp_path = folder_ + TemporaryName(name, attempt);
      const SignalsHeld held;
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp_path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        temp_path_ = std::move(temp_path);
        cleanup_ = RegisterForCleanup(temp_path_);
        unnamed_ = false;
      } else if (errno != EEXIST) {
        ThrowErrno(errno);
      }
    }
  }
  CloseOrThrow(std::exchange(fd_, -1));
  const SignalsHeld held;
  if (::rename(temp_path_.c_str(), target_.c_str()) != 0) ThrowErrno(errno);
  ReleaseCleanup(std::exchange(cleanup_, -1));
  temp_path_.clear();
}

void OutputFile::CommitCopyIn() {
  // The old content goes aside before the target changes; without a descriptor that may read
  // the target there is nothing to keep, and a failing copy cannot be undone.
  int old_fd = -1;
  off_t old_size = 0;
  struct Closer {
    int& fd;
    ~Closer() { CloseQuietly(fd); }
  } const old_closer{old_fd};
  const bool readable = (::fcntl(target_fd_, F_GETFL) & O_ACCMODE) == O_RDWR;
  if (readable) {
    old_fd = OpenAside();
    old_size = CopyContent(target_fd_, old_fd, buffer_.get());
  }
  try {
    const off_t size = CopyContent(fd_, target_fd_, buffer_.get());
    if (::ftruncate(target_fd_, size) != 0 || ::fsync(target_fd_) != 0) ThrowErrno(errno);
    // A target that may be written but not read cannot be read back.
    if (readable) ReadBack(target_fd_);
  } catch (...) {
    if (old_fd >= 0) {
      try {
        CopyContent(old_fd, target_fd_, buffer_.get());
        if (::ftruncate(target_fd_, old_size) == 0) ::fsync(target_fd_);
      } catch (const IoError&) {
        // The first failure is the one to report; the target is what the two copies left.
      }
    }
    throw;
  }
  CloseOrThrow(std::exchange(target_fd_, -1));
}

void OutputFile::Discard() noexcept {
  CloseQuietly(std::exchange(fd_, -1));
  CloseQuietly(std::exchange(target_fd_, -1));
  used_ = 0;
  unnamed_ = false;
  kind_ = Kind::kTemporary;
  if (!temp_path_.empty()) {
    const SignalsHeld held;
    ::unlink(temp_path_.c_str());
    ReleaseCleanup(std::exchange(cleanup_, -1));
    temp_path_.clear();
  }
}

// ---------------------------------------------------------------------------------------------
// Files the user names

std::string FullPath(const std::string& path) {
  std::error_code error;
  const auto absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.string();
}

std::string SystemReason(const IoError& error) {
  return error.SystemErrno() != 0 ? std::strerror(error.SystemErrno()) : error.what();
}

std::int64_t FreeSpace(const std::string& path) {
  if (const auto& hook = files_shared::FreeSpaceHook()) return hook(path);
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
    return -1;
  }
  struct statvfs info {};
  if (::statvfs(path.c_str(), &info) != 0) {
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    if (::statvfs(folder.c_str(), &info) != 0) return -1;
  }
  return static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
}

}  // namespace quenbrel
