// Files for the tests: temporary folders, whole-file bytes, and ways to make file operations fail
// even for root. No Qt, so that every test program can use it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quenbrel::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The full path of name inside the folder, as text.
  std::string File(const std::string& name) const { return (path_ / name).string(); }
  // The folder with its trailing "/".
  std::string Folder() const { return path_.string() + "/"; }
  // Names of the entries in the folder, sorted.
  std::vector<std::string> Entries() const;

 private:
  std::filesystem::path path_;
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

}  // namespace quenbrel::test
