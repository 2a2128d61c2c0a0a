// RGB565 kernels of the codec, shared by the public conversions and the reader and writer, which
// convert straight between colours and the file's little-endian bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quenbrel::rgb565 {

constexpr std::uint16_t Encode(std::uint32_t c) {
  return static_cast<std::uint16_t>(((c << 8) & 0xF800u) | ((c >> 5) & 0x07E0u) |
                                    ((c >> 19) & 0x001Fu));
}

constexpr std::uint32_t Decode(std::uint32_t p) {
  return ((p & 0x001Fu) << 19) | ((p & 0x07E0u) << 5) | ((p & 0xF800u) >> 8);
}

// Each channel widened to 8 bits by repeating its top bits, as a panel drives it.
constexpr std::uint32_t Expand(std::uint32_t p) {
  const std::uint32_t r = (p >> 11) & 0x1Fu;
  const std::uint32_t g = (p >> 5) & 0x3Fu;
  const std::uint32_t b = p & 0x1Fu;
  return (r << 3 | r >> 2) | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2) << 16;
}

// count colours to 2 x count bytes, each pixel low byte first, and back. On x86-64 these pick
// the widest vector instructions the processor has, once.
void EncodeToBytes(const std::uint32_t* colours, std::uint8_t* bytes, std::size_t count);
void DecodeFromBytes(const std::uint8_t* bytes, std::uint32_t* colours, std::size_t count);

// Each compiled variant of the two loops that this processor can run, so that tests can check
// them all against the single-pixel functions.
struct Kernel {
  const char* name;
  void (*encode)(const std::uint32_t* colours, std::uint8_t* bytes, std::size_t count);
  void (*decode)(const std::uint8_t* bytes, std::uint32_t* colours, std::size_t count);
};
std::vector<Kernel> AvailableKernels();

}  // namespace quenbrel::rgb565
