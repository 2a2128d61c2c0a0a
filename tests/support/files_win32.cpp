/*
 * Windows build of the temporary folder, environment and whole-file helpers from files.h. These
 * take and return UTF-8 text but call the wide (UTF-16) Windows functions. Wide and Utf8 convert
 * between the two encodings, and Win32Path turns a UTF-8 path into one CreateFileW accepts, adding
 * the long-path prefix where needed. TempDir keeps a UTF-8 copy of its path in text_, from which
 * File and Folder build names.
 */
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <stdexcept>

#include "tests/support/files.h"

namespace quenbrel::test {

namespace {

std::wstring Wide(const std::string& utf8) {
  // The first call only measures the result; the second converts into a buffer of that size.
  // Passing the byte count explicitly means no terminator is counted, and empty input gives an
  // empty result.
  const int length =
      ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                        length);
  return wide;
}

std::string Utf8(const std::wstring& wide) {
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length,
                        nullptr, nullptr);
  return utf8;
}

// Long paths too: the tests make some.
std::wstring Win32Path(const std::string& path) {
  std::wstring wide = Wide(path);
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  if (wide.size() < MAX_PATH - 12 || wide.starts_with(L"\\\\")) return wide;
  return L"\\\\?\\" + wide;
}

}  // namespace

TempDir::TempDir() {
  // Shared by every TempDir in the process, so two folders made at once get different numbers.
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (unsigned attempt = 0;; ++attempt) {
    const std::wstring name = L"quenbrel-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(++counter);
    path_ = base / name;
    if (::CreateDirectoryW(path_.c_str(), nullptr)) break;
    // A name that is already taken moves on to the next number, for at most 101 attempts; any
    // other error stops at once.
    if (::GetLastError() != ERROR_ALREADY_EXISTS || attempt == 100) {
      throw std::runtime_error("cannot create a temporary folder");
    }
  }
  // Kept in UTF-8 because path_.string() would convert through the ANSI code page.
  text_ = Utf8(path_.wstring());
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::Entries() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(Utf8(entry.path().filename().wstring()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  if (const char* old = std::getenv(name)) {
    had_ = true;
    old_ = old;
  }
  ::_putenv_s(name, value != nullptr ? value : "");
}

// Puts back the old value, or removes the variable if there was none before.
ScopedEnv::~ScopedEnv() { ::_putenv_s(name_.c_str(), had_ ? old_.c_str() : ""); }

std::string ReadBytes(const std::string& path) {
  // The share flags let the file be read while another handle has it open for writing or deletion.
  const HANDLE file = ::CreateFileW(Win32Path(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot read " + path);
  std::string bytes;
  char buffer[65536];
  DWORD n = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) bytes.append(buffer, n);
  ::CloseHandle(file);
  return bytes;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  // CREATE_ALWAYS empties an existing file; share mode 0 keeps others out while it is written.
  const HANDLE file = ::CreateFileW(Win32Path(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot write " + path);
  DWORD n = 0;
  const BOOL ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
  ::CloseHandle(file);
  // A write that returns success but wrote fewer bytes than asked for also throws.
  if (!ok || n != bytes.size()) throw std::runtime_error("cannot write " + path);
}

}  // namespace quenbrel::test
