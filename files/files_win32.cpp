// The file layer over Win32: the promises of files.h kept the Windows way.
//
// - Paths are UTF-8 and reach Win32 as UTF-16 (win32::ResolvePath), with "\\?\" for long ones.
// - Inputs are opened with FILE_SHARE_READ: others may read meanwhile, nobody may write, so the
//   one pass reads one version of the file. A device or pipe (CON, NUL, COM1, \\.\pipe\...) is
//   refused with 102 "Not a regular file" before any read, so nothing waits on it.
// - A new file is written to a temporary file in the target's folder that is marked for deletion
//   from the moment it exists (FileDispositionInfo), so that a process ended in any way while it
//   is written (Ctrl+C, a kill, a crash) leaves nothing. Commit flushes it (FlushFileBuffers),
//   reads it back through a second handle opened with FILE_FLAG_NO_BUFFERING, which reads the
//   disk and not the cache, compares, clears the mark and puts the file in place with
//   MoveFileExW(MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH), one rename, so the old file
//   stays whole on any failure. Ctrl+C, Ctrl+Break and closing the console wait for that short
//   step to end (SetConsoleCtrlHandler), and then the process ends as it would have.
// - An existing target is opened for writing at Create, so that a read-only file (5 "File access
//   denied") or one open in another program without sharing (32, a sharing violation) fails
//   before anything is written.
// - A device or pipe as output is written directly, not read back: NUL as /dev/null is on
//   Linux; a pipe without a server fails with 103 "Pipe has no reader".
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "bytes/pixel_memory.h"
#include "files/files.h"
#include "files/shared.h"
#include "files/win32.h"

namespace quenbrel {

namespace {

using win32::ThrowLastError;

void CloseQuietly(void*& handle) noexcept {
  if (handle != nullptr) ::CloseHandle(std::exchange(handle, nullptr));
}

// Sets or clears a file's mark for deletion when its last handle closes.
bool MarkForDeletion(HANDLE file, bool marked) {
  FILE_DISPOSITION_INFO info{};
  info.DeleteFile = marked ? TRUE : FALSE;
  return ::SetFileInformationByHandle(file, FileDispositionInfo, &info, sizeof info) != 0;
}

// Held by Commit while its temporary file has no deletion mark, until it has been renamed over
// the target or removed; the console's control handler takes it and never gives it back, so the
// process ends with no temporary file behind.
SRWLOCK g_commit_lock = SRWLOCK_INIT;

BOOL WINAPI EndingProcess(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
    ::AcquireSRWLockExclusive(&g_commit_lock);
  }
  return FALSE;  // the next handler runs: by default, ExitProcess
}

void InstallControlHandler() {
  static std::once_flag installed;
  std::call_once(installed, [] { ::SetConsoleCtrlHandler(EndingProcess, TRUE); });
}

class CommitLock {
 public:
  CommitLock() noexcept { ::AcquireSRWLockExclusive(&g_commit_lock); }
  ~CommitLock() { ::ReleaseSRWLockExclusive(&g_commit_lock); }
  CommitLock(const CommitLock&) = delete;
  CommitLock& operator=(const CommitLock&) = delete;
};

// The temporary file's name for the target's name; CREATE_NEW settles a clash.
std::wstring TemporaryName(const std::wstring& name, unsigned attempt) {
  const std::string tag = files_shared::TemporaryTag(::GetCurrentProcessId(), attempt);
  std::wstring temp = L".";
  temp.append(name, 0, 200);
  temp.append(L".").append(tag.begin(), tag.end());
  return temp.append(L".tmp");
}

// The seam of SetWriteFailureForTesting: bytes left before writes fail, negative for none.
std::atomic<std::int64_t> g_write_budget{-1};
std::atomic<unsigned long> g_write_error{0};

// The sector size that FILE_FLAG_NO_BUFFERING reads must be a multiple of, in memory and in the
// file: 4096 covers every disk.
constexpr std::size_t kSector = 4096;
static_assert(kFileBufferSize % kSector == 0);

}  // namespace

void SetWriteFailureForTesting(std::int64_t bytes, unsigned long error) {
  g_write_error.store(error);
  g_write_budget.store(bytes);
}

// ---------------------------------------------------------------------------------------------
// Files the user names

std::string FullPath(const std::string& path) {
  try {
    const std::wstring wide = win32::Widen(path);
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
      const DWORD length =
          ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
      if (length == 0) return path;
      const bool fits = length < full.size();
      full.resize(length);
      if (fits) return win32::Narrow(full);
    }
  } catch (const Error&) {
    return path;
  }
}

std::string SystemReason(const IoError& error) {
  if (error.SystemErrno() == 0) return error.what();
  // In the user's language, as every Windows program words it, without its closing ".\r\n".
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error.SystemErrno()), 0, reinterpret_cast<wchar_t*>(&text), 0,
      nullptr);
  if (length == 0 || text == nullptr) return error.what();
  std::wstring reason(text, length);
  ::LocalFree(text);
  while (!reason.empty() &&
         (reason.back() == L'\n' || reason.back() == L'\r' || reason.back() == L' ' ||
          reason.back() == L'.' || reason.back() == L'\x3002')) {  // 。
    reason.pop_back();
  }
  return reason.empty() ? std::string(error.what()) : win32::Narrow(reason);
}

std::int64_t FreeSpace(const std::string& path) {
  if (const auto& hook = files_shared::FreeSpaceHook()) return hook(path);
  try {
    const win32::Path resolved = win32::ResolvePath(path);
    if (resolved.device) return -1;
    const std::wstring folder = resolved.path.substr(0, resolved.path.find_last_of(L'\\') + 1);
    ULARGE_INTEGER free{};
    if (!::GetDiskFreeSpaceExW(folder.c_str(), &free, nullptr, nullptr)) return -1;
    return static_cast<std::int64_t>(free.QuadPart);
  } catch (const Error&) {
    return -1;
  }
}

// ---------------------------------------------------------------------------------------------
// InputFile

InputFile::InputFile() = default;

InputFile::~InputFile() { CloseQuietly(handle_); }

bool InputFile::IsOpen() const noexcept { return handle_ != nullptr; }

void InputFile::Open(const std::string& path) {
  if (handle_ != nullptr) throw std::logic_error("InputFile::Open: already open");
  const win32::Path resolved = win32::ResolvePath(path);
  // Not opened at all: a console or a serial port could wait for input.
  if (resolved.device) throw IoError(kNotARegularFile);
  // A folder fails here with ERROR_ACCESS_DENIED, as it should.
  HANDLE file = ::CreateFileW(resolved.path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) ThrowLastError();
  void* opened = file;
  LARGE_INTEGER size{};
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    CloseQuietly(opened);
    throw IoError(kNotARegularFile);
  }
  if (!::GetFileSizeEx(file, &size)) {
    const DWORD error = ::GetLastError();
    CloseQuietly(opened);
    throw win32::IoErrorFromWindows(error);
  }
  if (!buffer_) buffer_ = MakeUninitialised<std::uint8_t>(kFileBufferSize);
  handle_ = file;
  reads_ = 0;
  size_ = size.QuadPart;
  skipped_ = 0;
  begin_ = end_ = 0;
}

std::span<const std::uint8_t> InputFile::Peek(std::size_t min) {
  if (handle_ == nullptr) throw std::logic_error("InputFile: not open");
  if (min > kFileBufferSize) throw std::logic_error("InputFile::Peek: more than the buffer");
  while (end_ - begin_ < min) {
    if (begin_ > 0) {
      std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    ++reads_;
    DWORD n = 0;
    if (!::ReadFile(handle_, buffer_.get() + end_, static_cast<DWORD>(kFileBufferSize - end_), &n,
                    nullptr)) {
      ThrowLastError();
    }
    if (n == 0) break;
    end_ += n;
  }
  return {buffer_.get() + begin_, end_ - begin_};
}

std::uint64_t InputFile::SkipUpTo(std::uint64_t limit) {
  if (handle_ == nullptr) throw std::logic_error("InputFile: not open");
  const std::size_t buffered =
      static_cast<std::size_t>(std::min<std::uint64_t>(limit, end_ - begin_));
  Skip(buffered);
  std::uint64_t skipped = buffered;
  if (skipped < limit) {
    LARGE_INTEGER size{};
    LARGE_INTEGER offset{};
    if (!::GetFileSizeEx(handle_, &size) ||
        !::SetFilePointerEx(handle_, LARGE_INTEGER{}, &offset, FILE_CURRENT)) {
      ThrowLastError();
    }
    const std::uint64_t before_end =
        size.QuadPart > offset.QuadPart
            ? static_cast<std::uint64_t>(size.QuadPart - offset.QuadPart)
            : 0;
    const std::uint64_t step = std::min(limit - skipped, before_end);
    if (step > 0) {
      LARGE_INTEGER move{};
      move.QuadPart = static_cast<LONGLONG>(step);
      if (!::SetFilePointerEx(handle_, move, nullptr, FILE_CURRENT)) ThrowLastError();
      skipped += step;
      skipped_ += static_cast<std::int64_t>(step);
      begin_ = end_ = 0;  // what the buffer held lies behind the bytes stepped over
    }
    if (skipped < limit) skipped += ByteSource::SkipUpTo(limit - skipped);
  }
  return skipped;
}

// A read at an offset moves a synchronous handle's file pointer too, so it is put back where the
// sequential reads left it: just past the buffer.
std::size_t InputFile::ReadOnceAt(std::int64_t offset, std::uint8_t* data, std::size_t size) {
  ++reads_;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset));
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  DWORD n = 0;
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, DWORD{1} << 30));
  const bool read = ::ReadFile(handle_, data, want, &n, &at) != 0;
  const DWORD error = read ? ERROR_SUCCESS : ::GetLastError();
  LARGE_INTEGER back{};
  back.QuadPart = skipped_ - static_cast<std::int64_t>(begin_) + static_cast<std::int64_t>(end_);
  if (!::SetFilePointerEx(handle_, back, nullptr, FILE_BEGIN)) ThrowLastError();
  if (error == ERROR_HANDLE_EOF) return 0;
  if (error != ERROR_SUCCESS) {
    ::SetLastError(error);
    ThrowLastError();
  }
  return n;
}

void InputFile::Close() {
  if (handle_ == nullptr) return;
  begin_ = end_ = 0;
  if (!::CloseHandle(std::exchange(handle_, nullptr))) ThrowLastError();
}

// ---------------------------------------------------------------------------------------------
// OutputFile

OutputFile::OutputFile() = default;

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::IsOpen() const noexcept { return handle_ != nullptr; }

void OutputFile::Create(const std::string& path, Links links) {
  if (handle_ != nullptr) throw std::logic_error("OutputFile::Create: already open");
  const win32::Path resolved = win32::ResolvePath(path);
  given_path_ = path;
  written_ = StreamSum();
  if (!buffer_) buffer_ = MakeUninitialised<std::uint8_t>(kFileBufferSize);
  used_ = 0;

  if (resolved.device) {
    HANDLE device =
        ::CreateFileW(resolved.path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      const bool pipe = resolved.path.starts_with(L"\\\\.\\pipe\\");
      if (pipe && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PIPE_BUSY)) {
        throw IoError(kPipeWithoutReader);
      }
      throw win32::IoErrorFromWindows(error);
    }
    void* opened = device;
    // A disk or volume opened by its device name is never written over.
    if (::GetFileType(device) == FILE_TYPE_DISK) {
      CloseQuietly(opened);
      throw IoError(kFileAccessDenied);
    }
    handle_ = device;
    kind_ = Kind::kDirect;
    return;
  }

  std::wstring target = resolved.path;
  // NTFS, FAT and exFAT take names of 255 UTF-16 units at most; the temporary file's name, which
  // is cut to fit, would otherwise be made and fail only at the rename.
  if (target.size() - target.find_last_of(L'\\') - 1 > 255) throw IoError(kInvalidFilename);
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) throw IoError(kFileAccessDenied);
  if (!exists) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) throw win32::IoErrorFromWindows(error);
  }
  attributes_ = 0;
  if (exists) {
    // The target must be writable, and not held by another program against writing, exactly as
    // for a direct open: a read-only file or a sharing violation fails here, before anything is
    // written.
    HANDLE old = ::CreateFileW(target.c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    if (old == INVALID_HANDLE_VALUE) ThrowLastError();
    void* opened = old;
    if (links == Links::kFollow && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      // A symbolic link's final target is written; the link stays.
      std::wstring final_path(MAX_PATH, L'\0');
      for (;;) {
        const DWORD length = ::GetFinalPathNameByHandleW(
            old, final_path.data(), static_cast<DWORD>(final_path.size()), FILE_NAME_NORMALIZED);
        if (length == 0) {
          const DWORD error = ::GetLastError();
          CloseQuietly(opened);
          throw win32::IoErrorFromWindows(error);
        }
        const bool fits = length < final_path.size();
        final_path.resize(length);
        if (fits) break;
      }
      target = final_path;
    }
    CloseQuietly(opened);
    attributes_ = attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  }

  const auto separator = target.find_last_of(L'\\');
  const std::wstring folder = target.substr(0, separator + 1);
  const std::wstring name = target.substr(separator + 1);
  InstallControlHandler();
  for (unsigned attempt = 0;; ++attempt) {
    std::wstring temp = folder + TemporaryName(name, attempt);
    HANDLE file = ::CreateFileW(temp.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      handle_ = file;
      temp_path_ = std::move(temp);
      break;
    }
    if (::GetLastError() != ERROR_FILE_EXISTS || attempt == 99) ThrowLastError();
  }
  try {
    // From now on the file goes when its handles close, however the process ends.
    if (!MarkForDeletion(handle_, true)) ThrowLastError();
    HANDLE reader = ::CreateFileW(temp_path_.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_NO_BUFFERING, nullptr);
    if (reader == INVALID_HANDLE_VALUE) ThrowLastError();
    reader_ = reader;
  } catch (...) {
    Discard();
    throw;
  }
  target_ = target;
  kind_ = Kind::kTemporary;
}

void OutputFile::WriteOut(const std::uint8_t* data, std::size_t size) {
  if (const std::int64_t budget = g_write_budget.load(); budget >= 0) {
    const auto allowed = static_cast<std::size_t>(std::min<std::int64_t>(budget, size));
    g_write_budget.store(budget - static_cast<std::int64_t>(allowed));
    if (allowed < size) {
      DWORD n = 0;
      if (allowed > 0) ::WriteFile(handle_, data, static_cast<DWORD>(allowed), &n, nullptr);
      throw win32::IoErrorFromWindows(g_write_error.load());
    }
  }
  DWORD n = 0;
  if (!::WriteFile(handle_, data, static_cast<DWORD>(size), &n, nullptr)) ThrowLastError();
  if (n != size) throw IoError(kDiskFull);
  written_.Update(data, size);
}

void OutputFile::ReadBack() {
  if (!files_shared::ReadBackEnabled()) return;
  // The unbuffered handle reads whole sectors into sector-aligned memory, from the disk.
  const auto aligned = MakeUninitialised<std::uint8_t>(kFileBufferSize + kSector);
  std::uint8_t* buffer =
      aligned.get() + (kSector - reinterpret_cast<std::uintptr_t>(aligned.get()) % kSector);
  StreamSum read;
  std::int64_t offset = 0;
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(reader_, buffer, static_cast<DWORD>(kFileBufferSize), &n, nullptr)) {
      ThrowLastError();
    }
    if (n == 0) break;
    const std::span<std::uint8_t> bytes(buffer, n);
    if (const auto& hook = files_shared::ReadBackHook()) hook(bytes, offset);
    read.Update(bytes.data(), bytes.size());
    offset += n;
  }
  if (read.Total() != written_.Total() || read.Value() != written_.Value()) {
    throw Error(ReadBackMismatch(given_path_));
  }
}

void OutputFile::Commit() {
  if (handle_ == nullptr) throw std::logic_error("OutputFile: not open");
  try {
    Flush();
    if (kind_ == Kind::kDirect) {
      if (!::CloseHandle(std::exchange(handle_, nullptr))) ThrowLastError();
    } else {
      CommitTemporary();
    }
  } catch (...) {
    Discard();
    throw;
  }
  Discard();
}

void OutputFile::CommitTemporary() {
  if (!::FlushFileBuffers(handle_)) ThrowLastError();
  ReadBack();
  CloseQuietly(reader_);
  if (attributes_ != 0) {
    FILE_BASIC_INFO info{};
    if (::GetFileInformationByHandleEx(handle_, FileBasicInfo, &info, sizeof info)) {
      info.FileAttributes = attributes_;
      ::SetFileInformationByHandle(handle_, FileBasicInfo, &info, sizeof info);
    }
  }
  const CommitLock lock;
  if (!MarkForDeletion(handle_, false)) ThrowLastError();
  const BOOL closed = ::CloseHandle(std::exchange(handle_, nullptr));
  if (!closed || !::MoveFileExW(temp_path_.c_str(), target_.c_str(),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = ::GetLastError();
    ::DeleteFileW(temp_path_.c_str());
    temp_path_.clear();
    throw win32::IoErrorFromWindows(error);
  }
  temp_path_.clear();
}

void OutputFile::Discard() noexcept {
  CloseQuietly(reader_);
  CloseQuietly(handle_);
  used_ = 0;
  kind_ = Kind::kTemporary;
  // Marked for deletion, the file went with its handles; this is for one whose mark did not take.
  if (!temp_path_.empty()) {
    ::DeleteFileW(temp_path_.c_str());
    temp_path_.clear();
  }
}

}  // namespace quenbrel
