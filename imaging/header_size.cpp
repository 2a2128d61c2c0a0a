/*
 * Reads the width and height that a BMP, PNG, GIF, JPEG or WebP file claims in its first bytes,
 * without decoding anything. HeaderSize picks a reader by the file's signature; each reader checks
 * that head reaches every byte it needs and gives nothing otherwise, and every size passes through
 * SizeOf so that it fits in an int.
 */
#include "imaging/header_size.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace quenbrel::imaging {
namespace {

using Bytes = std::span<const std::uint8_t>;

std::uint32_t Le16(Bytes b, std::size_t at) { return b[at] | b[at + 1] << 8; }
std::uint32_t Le32(Bytes b, std::size_t at) {
  return Le16(b, at) | static_cast<std::uint32_t>(Le16(b, at + 2)) << 16;
}
std::uint32_t Be16(Bytes b, std::size_t at) { return b[at] << 8 | b[at + 1]; }
std::uint32_t Be32(Bytes b, std::size_t at) { return Be16(b, at) << 16 | Be16(b, at + 2); }

bool Starts(Bytes b, const char* signature, std::size_t at = 0) {
  const std::size_t n = std::strlen(signature);
  // The length test comes first, so a short head is no match rather than a read past its end.
  return b.size() >= at + n && std::memcmp(b.data() + at, signature, n) == 0;
}

// A size that fits in int: larger claims are clamped, which keeps them beyond every limit.
PictureSize SizeOf(std::int64_t width, std::int64_t height) {
  constexpr std::int64_t kMax = std::numeric_limits<int>::max();
  // For example, a PNG claiming a width of 4294967295 gets 2147483647 where int has 32 bits.
  return {static_cast<int>(std::min(width, kMax)), static_cast<int>(std::min(height, kMax))};
}

std::optional<PictureSize> Bmp(Bytes b) {
  if (b.size() < 18) return std::nullopt;
  const std::uint32_t header = Le32(b, 14);
  // A 12-byte info header keeps 16-bit sides at 18 and 20; the other headers keep signed 32-bit
  // sides at 18 and 22.
  if (header == 12) {  // the OS/2 core header: 16-bit sides
    if (b.size() < 22) return std::nullopt;
    return SizeOf(Le16(b, 18), Le16(b, 20));
  }
  if (b.size() < 26) return std::nullopt;
  const auto width = static_cast<std::int32_t>(Le32(b, 18));
  const auto height = static_cast<std::int32_t>(Le32(b, 22));
  // llabs works on the widened value, so a height of -2147483648 becomes 2147483648 and is then
  // clamped.
  return SizeOf(std::llabs(width), std::llabs(height));
}

std::optional<PictureSize> Png(Bytes b) {
  // The IHDR chunk follows the 8-byte signature and its 4-byte length, with the big-endian width
  // at 16 and height at 20.
  if (b.size() < 24 || !Starts(b, "IHDR", 12)) return std::nullopt;
  return SizeOf(Be32(b, 16), Be32(b, 20));
}

std::optional<PictureSize> Gif(Bytes b) {
  if (b.size() < 10) return std::nullopt;
  return SizeOf(Le16(b, 6), Le16(b, 8));
}

// The first start-of-frame marker's size, walking the segments from the start of the file.
std::optional<PictureSize> Jpeg(Bytes b) {
  std::size_t at = 2;
  while (at + 4 <= b.size()) {
    if (b[at] != 0xFF) return std::nullopt;
    const std::uint8_t marker = b[at + 1];
    // Only one byte is skipped, so the second 0xFF is taken as the start of the next marker.
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // markers without a length
      at += 2;
      continue;
    }
    const std::size_t length = Be16(b, at + 2);
    // Start-of-frame markers are 0xC0 to 0xCF except 0xC4, 0xC8 and 0xCC; their header holds the
    // height at +5 and the width at +7.
    const bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (at + 9 > b.size()) return std::nullopt;
      return SizeOf(Be16(b, at + 7), Be16(b, at + 5));
    }
    // A length below 2 cannot cover its own two bytes.
    if (marker == 0xDA || length < 2) return std::nullopt;  // scan data before any frame
    at += 2 + length;
  }
  return std::nullopt;
}

std::optional<PictureSize> Webp(Bytes b) {
  if (Starts(b, "VP8 ", 12)) {
    if (b.size() < 30) return std::nullopt;
    return SizeOf(Le16(b, 26) & 0x3FFF, Le16(b, 28) & 0x3FFF);
  }
  if (Starts(b, "VP8L", 12)) {
    if (b.size() < 25) return std::nullopt;
    const std::uint32_t bits = Le32(b, 21);
    // Both sides are stored less one in 14 bits each: low bits holding 99 give a width of 100.
    return SizeOf((bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
  }
  if (Starts(b, "VP8X", 12)) {
    if (b.size() < 30) return std::nullopt;
    const auto le24 = [&](std::size_t at) { return Le16(b, at) | b[at + 2] << 16; };
    return SizeOf(std::int64_t{le24(24)} + 1, std::int64_t{le24(27)} + 1);
  }
  return std::nullopt;
}

}  // namespace

std::optional<PictureSize> HeaderSize(std::span<const std::uint8_t> head) {
  if (Starts(head, "BM")) return Bmp(head);
  if (Starts(head, "\x89PNG\r\n\x1a\n")) return Png(head);
  if (Starts(head, "GIF87a") || Starts(head, "GIF89a")) return Gif(head);
  if (Starts(head, "\xFF\xD8")) return Jpeg(head);
  if (Starts(head, "RIFF") && Starts(head, "WEBP", 8)) return Webp(head);
  return std::nullopt;
}

}  // namespace quenbrel::imaging
