/*
 * Win32 versions of the path helpers. The existence tests resolve the UTF-8 path with
 * win32::ResolvePath and open a handle to read the target's attributes. The split helpers cut at
 * the last "/" or "\". ExecutablePath grows its buffer until the module name fits.
 */
#include <windows.h>

#include <string>

#include "files/paths.h"
#include "files/win32.h"

namespace quenbrel {

namespace {

// The attributes of what path names, links followed; INVALID_FILE_ATTRIBUTES when nothing is
// there, the path is a device or it is not one at all.
DWORD AttributesOf(const std::string& path) {
  // An empty path names nothing, so it gets the same answer as a missing one without being
  // resolved.
  if (path.empty()) return INVALID_FILE_ATTRIBUTES;
  try {
    const win32::Path resolved = win32::ResolvePath(path);
    // Devices such as CON or NUL are neither file nor folder, so both tests answer false for them.
    if (resolved.device) return INVALID_FILE_ATTRIBUTES;
    // GetFileAttributesW describes a link itself; a handle opened through it, its target.
    const HANDLE file = ::CreateFileW(resolved.path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return INVALID_FILE_ATTRIBUTES;
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL ok = ::GetFileInformationByHandle(file, &info);
    ::CloseHandle(file);
    return ok ? info.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
  } catch (const Error&) {
    return INVALID_FILE_ATTRIBUTES;
  }
}

// Both separators count: for "C:\a/b.bmp" the last one is the "/" at index 4, giving folder
// "C:\a/" and name "b.bmp".
std::string::size_type LastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

}  // namespace

bool FileExists(const std::string& path) {
  const DWORD attributes = AttributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsFolder(const std::string& path) {
  const DWORD attributes = AttributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string ExtractFilePath(const std::string& path) {
  const auto separator = LastSeparator(path);
  return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

std::string ExtractFileName(const std::string& path) {
  const auto separator = LastSeparator(path);
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string IntToStr(std::int64_t value) { return std::to_string(value); }

std::string ExecutablePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    // GetModuleFileNameW returns the buffer's full size when it truncates, so only a shorter
    // length proves that the whole path fit.
    if (length < buffer.size()) {
      buffer.resize(length);
      return win32::Narrow(buffer);
    }
    // The buffer doubles, 260 then 520 and so on, until the name fits.
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace quenbrel
