/*
 * Finds how a JPEG's picture must be turned, and turns a decoded picture to match. JpegOrientation
 * walks the JPEG segments from the start-of-image marker up to the first APP1 body that opens with
 * the Exif header. It hands the rest of that body to TiffOrientation, which reads the byte order
 * and the first IFD and looks for the orientation tag; anything malformed or absent gives 1.
 * Orient works in place for 2 to 4 and builds a new height x width picture for 5 to 8.
 */
#include "imaging/orientation.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace quenbrel::imaging {
namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kShort = 3;

// The orientation in the TIFF structure of an Exif segment's body.
int TiffOrientation(std::span<const std::uint8_t> tiff) {
  // Eight bytes hold the byte order, the 42 and the first IFD offset.
  if (tiff.size() < 8) return 1;
  const bool little = tiff[0] == 'I' && tiff[1] == 'I';
  if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 1;
  // Returns uint32_t so that u32 shifts an unsigned value by 16.
  const auto u16 = [&](std::size_t at) -> std::uint32_t {
    return little ? tiff[at] | tiff[at + 1] << 8 : tiff[at] << 8 | tiff[at + 1];
  };
  const auto u32 = [&](std::size_t at) -> std::uint32_t {
    return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
  };
  if (u16(2) != 42) return 1;
  const std::size_t ifd = u32(4);
  // Subtracts rather than adding to ifd, so a huge offset cannot wrap past the size test.
  if (ifd > tiff.size() || tiff.size() - ifd < 2) return 1;
  const std::size_t count = u16(ifd);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = ifd + 2 + 12 * i;
    // Each 12-byte entry is the tag, the type, the count and a 4-byte value field; an entry cut
    // off by the end gives 1.
    if (entry + 12 > tiff.size()) return 1;
    if (u16(entry) != kOrientationTag) continue;
    // Only one SHORT is accepted, and it sits in the first two bytes of the value field.
    if (u16(entry + 2) != kShort || u32(entry + 4) != 1) return 1;
    const std::uint32_t value = u16(entry + 8);
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
  }
  return 1;
}

}  // namespace

int JpegOrientation(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return 1;
  std::size_t at = 2;
  while (at + 4 <= bytes.size() && bytes[at] == 0xFF) {
    const std::uint8_t marker = bytes[at + 1];
    // Fill bytes of 0xFF before a marker are skipped one at a time.
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return 1;  // the scan, or the end: no Exif before it
    // The big-endian length counts its own two bytes but not the marker: with length 16 at at = 2,
    // the body is bytes 6 to 19 and the next marker is at 20.
    const std::size_t length = bytes[at + 2] << 8 | bytes[at + 3];
    if (length < 2 || at + 2 + length > bytes.size()) return 1;
    const auto body = bytes.subspan(at + 4, length - 2);
    if (marker == 0xE1 && body.size() >= 6 && std::memcmp(body.data(), "Exif\0\0", 6) == 0) {
      return TiffOrientation(body.subspan(6));
    }
    at += 2 + length;
  }
  return 1;
}

void Orient(Picture& picture, int orientation) {
  const int w = picture.width;
  const int h = picture.height;
  switch (orientation) {
    case 2:
      for (int y = 0; y < h; ++y) std::reverse(picture.Row(y), picture.Row(y) + w);
      return;
    case 3:
      // Reversing the whole array mirrors both axes at once.
      std::reverse(picture.pixels.begin(), picture.pixels.end());
      return;
    case 4:
      // Swaps each top row with its mirror; the middle row of an odd height stays.
      for (int y = 0; y < h / 2; ++y)
        std::swap_ranges(picture.Row(y), picture.Row(y) + w, picture.Row(h - 1 - y));
      return;
    case 5:
    case 6:
    case 7:
    case 8:
      break;
    default:
      return;
  }
  // The turns and transpositions: the picture becomes h x w, each pixel (x, y) of it taken from
  // the stored picture at (from_x, from_y).
  Picture turned = Picture::Filled(h, w, 0);
  // For 6 with w = 3 and h = 2, turned pixel (0, 0) comes from (0, 1): the stored bottom-left
  // becomes the top-left.
  for (int y = 0; y < w; ++y) {
    std::uint32_t* row = turned.Row(y);
    for (int x = 0; x < h; ++x) {
      int from_x = y;
      int from_y = x;
      if (orientation == 6) from_y = h - 1 - x;
      if (orientation == 7) {
        from_x = w - 1 - y;
        from_y = h - 1 - x;
      }
      if (orientation == 8) from_x = w - 1 - y;
      row[x] = picture.At(from_x, from_y);
    }
  }
  picture = std::move(turned);
}

}  // namespace quenbrel::imaging
