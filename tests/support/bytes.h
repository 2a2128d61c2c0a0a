// Bytes built in file order for the tests' fixtures: containers, BMP files, anything little-endian.
// Header-only and without Qt, so that every test program and the fuzzers' seeds can use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include "container/container.h"
#include "bytes/little_endian.h"

namespace quenbrel::test {

// Little-endian bytes, appended in file order.
class Bytes {
 public:
  Bytes& U8(unsigned value) {
    data_.push_back(static_cast<char>(value & 0xFF));
    return *this;
  }
  Bytes& U16(std::uint16_t value) {
    std::uint8_t le[2];
    StoreU16le(le, value);
    return Append(le, sizeof le);
  }
  Bytes& U32(std::uint32_t value) {
    std::uint8_t le[4];
    StoreU32le(le, value);
    return Append(le, sizeof le);
  }
  Bytes& I32(std::int32_t value) { return U32(static_cast<std::uint32_t>(value)); }
  Bytes& Raw(const std::string& raw) {
    data_ += raw;
    return *this;
  }
  Bytes& Zeros(std::size_t count) {
    data_.append(count, '\0');
    return *this;
  }
  // Zeros up to the next multiple of 4 bytes, as BMP rows are padded.
  Bytes& Pad4() { return Zeros((4 - data_.size() % 4) % 4); }

  // Header word 8 and the four placeholder records a compose writes first.
  Bytes& Preamble() {
    I32(8);
    for (int position = 0; position < 4; ++position) {
      Record((position & 1) + 1, 4207476, 4202692, 0, 0);
    }
    return *this;
  }
  Bytes& Record(std::int32_t parity, std::int32_t width, std::int32_t height,
                std::int32_t data_size, std::int32_t present) {
    return I32(parity).I32(width).I32(height).I32(data_size).I32(present);
  }
  Bytes& Record(const ImageRecord& record) {
    return Record(record.Parity, record.Width, record.Height, record.DataSize, record.Present);
  }

  const std::string& str() const { return data_; }
  std::size_t size() const { return data_.size(); }

 private:
  Bytes& Append(const std::uint8_t* bytes, std::size_t count) {
    data_.append(reinterpret_cast<const char*>(bytes), count);
    return *this;
  }

  std::string data_;
};

// The bytes of a string, for a MemorySource.
inline std::span<const std::uint8_t> ByteSpan(const std::string& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// The little-endian value at offset; throws when the bytes end first.
inline std::int32_t LoadI32(const std::string& bytes, std::size_t offset) {
  if (offset + 4 > bytes.size()) throw std::out_of_range("LoadI32 past the end");
  return LoadI32le(reinterpret_cast<const std::uint8_t*>(bytes.data() + offset));
}
inline std::uint16_t LoadU16(const std::string& bytes, std::size_t offset) {
  if (offset + 2 > bytes.size()) throw std::out_of_range("LoadU16 past the end");
  return LoadU16le(reinterpret_cast<const std::uint8_t*>(bytes.data() + offset));
}

// Overwrites the little-endian value of size (1 to 4) bytes at offset.
inline void Patch(std::string& bytes, std::size_t offset, std::uint32_t value, int size = 4) {
  const auto count = static_cast<std::size_t>(size);
  if (offset + count > bytes.size()) throw std::out_of_range("Patch past the end");
  for (std::size_t i = 0; i < count; ++i) bytes[offset + i] = static_cast<char>(value >> (8 * i));
}
inline void PatchI32(std::string& bytes, std::size_t offset, std::int32_t value) {
  Patch(bytes, offset, static_cast<std::uint32_t>(value));
}

// The bytes a writer produces for the worked example: a 2 x 1 picture (red, blue) in slot 0 and
// three empty slots that carry its size. Spelled out byte by byte rather than built, so that it
// checks the builder as well.
inline std::string WorkedExample() {
  static const unsigned char kBytes[] = {
      0x08, 0x00, 0x00, 0x00,                                                  // header word
      0x01, 0x00, 0x00, 0x00, 0x74, 0x33, 0x40, 0x00, 0xC4, 0x20, 0x40, 0x00,  //
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                          // placeholder 0
      0x02, 0x00, 0x00, 0x00, 0x74, 0x33, 0x40, 0x00, 0xC4, 0x20, 0x40, 0x00,  //
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                          // placeholder 1
      0x01, 0x00, 0x00, 0x00, 0x74, 0x33, 0x40, 0x00, 0xC4, 0x20, 0x40, 0x00,  //
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                          // placeholder 2
      0x02, 0x00, 0x00, 0x00, 0x74, 0x33, 0x40, 0x00, 0xC4, 0x20, 0x40, 0x00,  //
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                          // placeholder 3
      0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  //
      0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,                          // image record 0
      0x00, 0xF8, 0x1F, 0x00,                                                  // red, blue
      0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  //
      0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                          // image record 1
      0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  //
      0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                          // image record 2
      0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  //
      0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                          // image record 3
  };
  return {reinterpret_cast<const char*>(kBytes), sizeof kBytes};
}

}  // namespace quenbrel::test
