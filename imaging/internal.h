// What the decoders of the library share; not for its users.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "imaging/picture.h"

namespace quenbrel::imaging::detail {

// Throws the Error "<format>: <reason>".
[[noreturn]] void Fail(const char* format, const std::string& reason);

// Refuses a picture of no pixels or of more than kMaxPicturePixels, before anything is decoded.
void CheckPictureSize(const char* format, std::int64_t width, std::int64_t height);

// The room for a checked picture, every pixel set to colour.
Picture NewPicture(std::int64_t width, std::int64_t height, std::uint32_t colour);

// A file held in memory, read from the front.
struct MemoryInput {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t offset;

  // Copies up to count bytes to out; gives how many there were.
  std::size_t Read(void* out, std::size_t count) {
    const std::size_t n = std::min(count, size - offset);
    std::memcpy(out, data + offset, n);
    offset += n;
    return n;
  }
};

inline std::uint32_t Rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  return r | g << 8 | b << 16 | a << 24;
}

// Turns pixels that a library wrote as R, G, B, A bytes into colours (nothing to do on a
// little-endian machine, where the bytes are already the colour's layout).
void RgbaBytesToColours(Picture& picture);

Picture DecodePng(std::span<const std::uint8_t> bytes);
Picture DecodeJpeg(std::span<const std::uint8_t> bytes);
Picture DecodeGif(std::span<const std::uint8_t> bytes);

}  // namespace quenbrel::imaging::detail
