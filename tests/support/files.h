// Files for the tests: temporary folders, whole-file bytes, and ways to make file operations fail
// even for root. No Qt, so that every test program can use it. On Windows (files_win32.cpp)
// paths are UTF-8 as in the program, and only the first part is there.
#pragma once

#ifndef _WIN32
#include <sys/types.h>
#endif

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quenbrel::test {

// The I/O error code of a path through a folder that is not there: 2 "File not found" (ENOENT)
// on POSIX, 3 "Invalid filename" on Windows (ERROR_PATH_NOT_FOUND).
#ifdef _WIN32
inline constexpr int kMissingFolderCode = 3;
#else
inline constexpr int kMissingFolderCode = 2;
#endif

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
#ifdef _WIN32
  // (std::filesystem::path takes a std::string in the ANSI code page there, not as UTF-8.)
  std::string File(const std::string& name) const { return Folder() + name; }
  std::string Folder() const { return text_ + "\\"; }
#else
  // The full path of name inside the folder, as text.
  std::string File(const std::string& name) const { return (path_ / name).string(); }
  // The folder with its trailing "/".
  std::string Folder() const { return path_.string() + "/"; }
#endif
  // Names of the entries in the folder, sorted.
  std::vector<std::string> Entries() const;

 private:
  std::filesystem::path path_;
#ifdef _WIN32
  std::string text_;  // path_ in UTF-8
#endif
};

// Sets (or, with nullptr, unsets) an environment variable for its lifetime.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);

#ifndef _WIN32
mode_t FileMode(const std::string& path);  // permission bits only

// Lowers the limit on the size of files this process writes (RLIMIT_FSIZE), so that writes fail
// with a short write or EFBIG even for root; restores the old limit and SIGXFSZ handling after.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::uint64_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  std::uint64_t old_limit_;
  void (*old_handler_)(int);
};

// Makes a file or folder refuse writes (a folder: new entries) also to root, by the immutable
// attribute, or by the permission bits for other users. Ok() is false where neither works (no
// CAP_LINUX_IMMUTABLE, a file system without attributes); the test then skips.
class WriteProtection {
 public:
  explicit WriteProtection(const std::string& path);
  ~WriteProtection();
  WriteProtection(const WriteProtection&) = delete;
  WriteProtection& operator=(const WriteProtection&) = delete;
  bool Ok() const { return ok_; }

 private:
  std::string path_;
  bool ok_ = false;
  bool immutable_ = false;
  mode_t old_mode_ = 0;
};

#endif

}  // namespace quenbrel::test
