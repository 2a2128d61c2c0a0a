#include <algorithm>
#include <bit>
#include <cstdlib>
#include <optional>

#include "imaging/decode.h"
#include "imaging/internal.h"
#include "files/little_endian.h"

namespace quenbrel::imaging {
namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kV4HeaderSize = 108;
constexpr std::uint32_t kV5HeaderSize = 124;
constexpr std::uint32_t kBitFields = 3;

// The fields of a BMP file's headers that say where its alpha lies.
struct AlphaLayout {
  std::int64_t width = 0;
  std::int64_t height = 0;  // negative for a top-down file
  int bits = 0;
  std::uint32_t mask = 0;
  std::int64_t pixels_at = 0;
};

// The layout when the headers declare an alpha channel: a V4 or V5 header, bit fields at 16 or
// 32 bits per pixel, and an alpha mask that is not empty.
std::optional<AlphaLayout> ReadAlphaLayout(std::span<const std::uint8_t> head) {
  if (head.size() < detail::kBmpAlphaHeadSize || head[0] != 'B' || head[1] != 'M')
    return std::nullopt;
  const std::uint8_t* info = head.data() + kFileHeaderSize;
  const std::uint32_t header_size = LoadU32le(info);
  AlphaLayout layout;
  layout.width = LoadI32le(info + 4);
  layout.height = LoadI32le(info + 8);
  layout.bits = LoadU16le(info + 14);
  layout.mask = LoadU32le(info + 52);
  if ((header_size != kV4HeaderSize && header_size != kV5HeaderSize) || LoadU16le(info + 12) != 1 ||
      (layout.bits != 16 && layout.bits != 32) || LoadU32le(info + 16) != kBitFields ||
      layout.mask == 0 || layout.width <= 0 || layout.height == 0) {
    return std::nullopt;
  }
  // As the working bitmap's loader takes them: right after the headers, or at the file's pixel
  // offset when that lies further on.
  layout.pixels_at = std::max<std::int64_t>(LoadI32le(head.data() + 10),
                                            std::int64_t{kFileHeaderSize} + header_size);
  return layout;
}

}  // namespace

namespace detail {

bool BmpHasAlpha(std::span<const std::uint8_t> head) { return ReadAlphaLayout(head).has_value(); }

}  // namespace detail

Picture DecodeBmpAlpha(std::span<const std::uint8_t> bytes) {
  const std::optional<AlphaLayout> layout = ReadAlphaLayout(bytes);
  if (!layout) return {};
  const std::int64_t width = layout->width;
  const std::int64_t height = std::abs(layout->height);
  if (width > kMaxPicturePixels || height > kMaxPicturePixels ||
      width * height > kMaxPicturePixels) {
    return {};
  }
  const std::int64_t stride = (width * layout->bits + 31) / 32 * 4;
  if (layout->pixels_at + stride * height > static_cast<std::int64_t>(bytes.size())) return {};

  // The mask's bits scaled to 0..255, of a mask wider than 8 bits the top 8, as the loader
  // scales the colour channels.
  const std::uint32_t mask = layout->mask;
  const int shift = std::countr_zero(mask);
  const int mask_bits = std::bit_width(mask >> shift);
  const int drop = std::max(mask_bits - 8, 0);
  const std::uint32_t top = (1u << std::min(mask_bits, 8)) - 1;

  Picture alpha = detail::NewPicture(width, height, 0);
  const int step = layout->bits / 8;
  for (std::int64_t row = 0; row < height; ++row) {
    const std::uint8_t* in = bytes.data() + layout->pixels_at + row * stride;
    const auto y = static_cast<int>(layout->height < 0 ? row : height - 1 - row);
    std::uint32_t* out = alpha.Row(y);
    for (std::int64_t x = 0; x < width; ++x, in += step) {
      const std::uint32_t pixel = step == 4 ? LoadU32le(in) : LoadU16le(in);
      const std::uint32_t value = (pixel & mask) >> shift >> drop;
      out[x] = (value * 255 + top / 2) / top << 24;
    }
  }
  return alpha;
}

}  // namespace quenbrel::imaging
