/*
 * Turns Windows error numbers into the program's IoError, converts strings between UTF-8 and
 * UTF-16, and turns a UTF-8 path into the wide form Windows calls take. ResolvePath builds on
 * Widen and passes Windows failures through ThrowLastError, so every failure reaches the caller as
 * an IoError.
 */
#include <windows.h>

#include <string>

#include "files/win32.h"

namespace quenbrel::win32 {

namespace {

// The named code a Windows error stands for; 0 when it has none. The program's codes 2 to 5 are
// Windows's own numbers; the rest are the errors that mean the same to the user.
int NamedCodeOf(unsigned long error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_NO_UNICODE_TRANSLATION:
      return kInvalidFilename;
    case ERROR_TOO_MANY_OPEN_FILES:
      return kTooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD:
      return kFileAccessDenied;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return kDiskFull;
    default:
      return 0;
  }
}

}  // namespace

// The Windows number is always kept as the system code; only the code and message change when a
// named code exists.
IoError IoErrorFromWindows(unsigned long error) {
  const int named = NamedCodeOf(error);
  const int code = static_cast<int>(error);
  // An unlisted error, e.g. 12345, gives code 12345 and the message "I/O error 12345".
  if (named == 0) return IoError(code, "I/O error " + std::to_string(error), code);
  return IoError(named, IoErrorMessage(named), code);
}

void ThrowLastError() { throw IoErrorFromWindows(::GetLastError()); }

std::wstring Widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  // The first call only measures; MB_ERR_INVALID_CHARS makes malformed UTF-8 fail here, and that
  // is reported as an invalid file name.
  const int length =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
  if (length <= 0) throw IoError(kInvalidFilename);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), length);
  return wide;
}

std::string Narrow(const std::wstring& utf16) {
  if (utf16.empty()) return {};
  const int size = static_cast<int>(utf16.size());
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

Path ResolvePath(const std::string& utf8) {
  // An empty path is reported as a missing file, not passed to Windows.
  if (utf8.empty()) throw IoError(kFileNotFound);
  std::wstring path = Widen(utf8);
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  if (path.starts_with(L"\\\\?\\")) return {path, false};
  if (path.starts_with(L"\\\\.\\")) return {path, true};
  std::wstring full(MAX_PATH, L'\0');
  // When the buffer is too small, GetFullPathNameW returns the size needed including the
  // terminator, so the loop grows to that size and retries; a result that fits is shorter than the
  // buffer.
  for (;;) {
    const DWORD length =
        ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) ThrowLastError();
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length);
  }
  // A reserved name resolves to its device.
  if (full.starts_with(L"\\\\.\\")) return {full, true};
  // 248 leaves room for the 12 characters of an 8.3 name that a folder's path must leave.
  if (full.size() < MAX_PATH - 12) return {full, false};
  // A network path keeps its server and share after the long-path UNC prefix, e.g.
  // \\server\share\x becomes \\?\UNC\server\share\x.
  if (full.starts_with(L"\\\\")) return {L"\\\\?\\UNC\\" + full.substr(2), false};
  return {L"\\\\?\\" + full, false};
}

}  // namespace quenbrel::win32
