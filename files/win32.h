// What the Win32 file layer's sources share: UTF-8 paths as Win32 takes them, and Windows error
// codes as the program's I/O errors.
#pragma once

#include <string>

#include "bytes/errors.h"

namespace quenbrel::win32 {

// UTF-16 of UTF-8 text; text that is not UTF-8 fails with 3 "Invalid filename" (it can name no
// file). Never through the ANSI code page.
std::wstring Widen(const std::string& utf8);
// UTF-8 of UTF-16 text; a lone surrogate becomes U+FFFD.
std::string Narrow(const std::wstring& utf16);

// A path as the file calls take it.
struct Path {
  std::wstring path;
  bool device = false;  // a device or pipe: \\.\..., or a reserved name such as CON, NUL, COM1
};

// Resolves a UTF-8 path: "/" becomes "\", relative paths are made full against the current
// folder, and a full path that Win32 would not take whole (260 characters and more) gets the
// "\\?\" (or "\\?\UNC\") prefix. Reserved names (CON, aux, NUL.txt, COM1, ...) are whatever the
// system takes them for, devices on most versions; "\\?\" and "\\.\" paths are taken as given.
// An empty path fails with 2 "File not found".
Path ResolvePath(const std::string& utf8);

// Maps a Windows error code (GetLastError) to the I/O error the user sees: ERROR_FILE_NOT_FOUND
// 2 "File not found", ERROR_PATH_NOT_FOUND and the bad-name errors 3 "Invalid filename",
// ERROR_TOO_MANY_OPEN_FILES 4, ERROR_ACCESS_DENIED and a write-protected disk 5, ERROR_DISK_FULL
// and ERROR_HANDLE_DISK_FULL 101 "Disk full", any other e "I/O error e". SystemErrno() of the
// result is the Windows code.
IoError IoErrorFromWindows(unsigned long error);

// IoErrorFromWindows(GetLastError()), thrown.
[[noreturn]] void ThrowLastError();

}  // namespace quenbrel::win32
