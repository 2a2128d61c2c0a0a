// Little-endian integers in byte buffers, by explicit shifts: the byte order of the container and
// of BMP files, whatever the processor's. Callers check that the bytes are there.
#pragma once

#include <cstdint>

namespace quenbrel {

constexpr std::uint16_t LoadU16le(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

constexpr std::uint32_t LoadU32le(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

constexpr std::int32_t LoadI32le(const std::uint8_t* p) {
  return static_cast<std::int32_t>(LoadU32le(p));
}

constexpr void StoreU16le(std::uint8_t* p, std::uint16_t value) {
  p[0] = static_cast<std::uint8_t>(value);
  p[1] = static_cast<std::uint8_t>(value >> 8);
}

constexpr void StoreU32le(std::uint8_t* p, std::uint32_t value) {
  p[0] = static_cast<std::uint8_t>(value);
  p[1] = static_cast<std::uint8_t>(value >> 8);
  p[2] = static_cast<std::uint8_t>(value >> 16);
  p[3] = static_cast<std::uint8_t>(value >> 24);
}

constexpr void StoreI32le(std::uint8_t* p, std::int32_t value) {
  StoreU32le(p, static_cast<std::uint32_t>(value));
}

}  // namespace quenbrel
