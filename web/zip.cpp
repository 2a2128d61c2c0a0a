/*
 * Builds a ZIP archive in memory with every file stored uncompressed. Add appends each file's
 * local header, name and bytes to archive_, and its central directory entry to directory_. Finish
 * joins the two and appends the end record. Add may be called any number of times before Finish,
 * which hands back the bytes and resets the writer for a new archive.
 */
#include "web/zip.h"

#include <array>
#include <limits>

#include "bytes/errors.h"

namespace quenbrel::web {
namespace {

constexpr std::uint16_t kVersion = 20;         // 2.0: what a stored file needs
constexpr std::uint16_t kUtf8Names = 1 << 11;  // general purpose flag bit 11

// Built at compile time: entry n is byte n run through eight shift-and-xor steps, so Crc32 can
// then take a whole byte per step.
constexpr std::array<std::uint32_t, 256> kCrcTable = [] {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}();

// Little-endian, as every ZIP field is: 0x1234 goes out as 0x34 then 0x12, and bits above 16 are
// dropped.
void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

}  // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::uint8_t byte : bytes) c = kCrcTable[(c ^ byte) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void StoredZip::Add(const std::string& name, std::span<const std::uint8_t> bytes,
                    std::uint16_t dos_date, std::uint16_t dos_time) {
  constexpr std::uint64_t kLimit = std::numeric_limits<std::uint32_t>::max();
  const std::uint64_t offset = archive_.size();
  // entries_ must stay below 65535 so the 16-bit counts cannot wrap, and the name must fit its
  // 16-bit length field. 30 is the local header's fixed size, so the check keeps the whole entry
  // within 32-bit offsets.
  if (entries_ == std::numeric_limits<std::uint16_t>::max() || name.size() > 0xFFFF ||
      offset + 30 + name.size() + bytes.size() > kLimit) {
    throw Error("The files are too large for one ZIP archive");
  }
  const std::uint32_t crc = Crc32(bytes);
  const auto size = static_cast<std::uint32_t>(bytes.size());
  // The fields a local header and a central directory entry share, from "version needed" on.
  const auto common = [&](std::vector<std::uint8_t>& out) {
    Put16(out, kVersion);
    Put16(out, kUtf8Names);
    Put16(out, 0);  // stored
    Put16(out, dos_time);
    Put16(out, dos_date);
    Put32(out, crc);
    Put32(out, size);  // compressed
    Put32(out, size);
    Put16(out, static_cast<std::uint32_t>(name.size()));
    Put16(out, 0);  // no extra field
  };
  // The local header's signature. Its offset, taken before it is written, is what the directory
  // entry records.
  Put32(archive_, 0x04034B50);
  common(archive_);
  archive_.insert(archive_.end(), name.begin(), name.end());
  archive_.insert(archive_.end(), bytes.begin(), bytes.end());

  Put32(directory_, 0x02014B50);
  Put16(directory_, kVersion);  // made by: MS-DOS attributes, version 2.0
  common(directory_);
  Put16(directory_, 0);  // no comment
  Put16(directory_, 0);  // disk 0
  Put16(directory_, 0);  // internal attributes
  Put32(directory_, 0);  // external attributes
  Put32(directory_, static_cast<std::uint32_t>(offset));
  directory_.insert(directory_.end(), name.begin(), name.end());
  ++entries_;
}

std::vector<std::uint8_t> StoredZip::Finish() {
  const std::uint64_t at = archive_.size();
  // 22 is the end record's size with no comment. The directory's start and size must fit their
  // 32-bit fields.
  if (at + directory_.size() + 22 > std::numeric_limits<std::uint32_t>::max()) {
    throw Error("The files are too large for one ZIP archive");
  }
  std::vector<std::uint8_t> out = std::move(archive_);
  out.insert(out.end(), directory_.begin(), directory_.end());
  Put32(out, 0x06054B50);
  Put16(out, 0);  // this disk
  Put16(out, 0);  // the directory's disk
  // Entries on this disk, then in total; with one disk the two agree.
  Put16(out, entries_);
  Put16(out, entries_);
  Put32(out, static_cast<std::uint32_t>(directory_.size()));
  Put32(out, static_cast<std::uint32_t>(at));
  Put16(out, 0);  // no comment
  *this = StoredZip();
  return out;
}

}  // namespace quenbrel::web
