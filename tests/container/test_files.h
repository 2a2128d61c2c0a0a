// Helpers for the codec tests: temporary folders, file bytes, container bytes built in file order,
// and ways to make file operations fail even for root.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "container/container.h"
#include "tests/support/temp_files.h"

namespace quenbrel::test {

using ByteString = std::vector<std::uint8_t>;

ByteString ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const ByteString& bytes);
mode_t FileMode(const std::string& path);  // permission bits only

// Little-endian container bytes, built in file order.
class Bytes {
 public:
  Bytes& I32(std::int32_t value);
  Bytes& U16(std::uint16_t value);
  Bytes& Raw(const ByteString& raw);
  Bytes& Zeros(std::size_t count);
  // Header word 8 and the four placeholder records a writer puts first.
  Bytes& Preamble();
  Bytes& Record(const ImageRecord& record);
  const ByteString& data() const { return data_; }

 private:
  ByteString data_;
};

// The bytes a writer produces for the worked example: a 2 x 1 picture (red, blue) in slot 0 and
// three empty slots that carry its size.
ByteString WorkedExample();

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
