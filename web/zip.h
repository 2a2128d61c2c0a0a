// A ZIP archive of files stored as they are (no compression), so that the page hands over the
// pictures of a decompose as one download: local headers, the bytes, a central directory.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quenbrel::web {

// The CRC-32 of ZIP (and PNG, gzip): polynomial 0xEDB88320, reflected, starting from and ending
// with all bits inverted.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes);

class StoredZip {
 public:
  // Adds a file of bytes named name (ASCII or UTF-8, "/" between folders), with the MS-DOS date
  // and time of its modification. Throws Error beyond the 4 GiB and 65535 entries of a ZIP
  // without its 64-bit extension.
  void Add(const std::string& name, std::span<const std::uint8_t> bytes, std::uint16_t dos_date,
           std::uint16_t dos_time);
  // The archive; the writer is empty again after.
  std::vector<std::uint8_t> Finish();

 private:
  std::vector<std::uint8_t> archive_;
  std::vector<std::uint8_t> directory_;
  std::uint16_t entries_ = 0;
};

}  // namespace quenbrel::web
