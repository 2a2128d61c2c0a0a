/*
 * Builds one-colour pictures and parses the size and colour options. ParseSize splits at the first
 * 'x', reads each side with ParseSide and then limits the area; ParseColour reads six hex digits
 * and reorders them into the picture's channel order.
 */
#include "imaging/picture.h"

namespace quenbrel::imaging {
namespace {

// A decimal number of 1 to kMaxOptionSide with nothing around it.
std::optional<int> ParseSide(std::string_view text) {
  // At most five digits keeps value within int.
  if (text.empty() || text.size() > 5) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > kMaxOptionSide) return std::nullopt;
  return value;
}

std::optional<int> HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

}  // namespace

Picture Picture::Filled(int width, int height, std::uint32_t colour) {
  Picture picture;
  picture.width = width;
  picture.height = height;
  // An empty or negative size leaves pixels empty, so no negative product reaches the vector.
  if (!picture.Empty()) {
    picture.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                          colour);
  }
  return picture;
}

std::optional<PictureSize> ParseSize(std::string_view text) {
  // With "10x20x30" the height text is "20x30", which ParseSide refuses.
  const auto x = text.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  const auto width = ParseSide(text.substr(0, x));
  const auto height = ParseSide(text.substr(x + 1));
  if (!width || !height) return std::nullopt;
  // Both sides can be in range while their product is still too large.
  if (std::int64_t{*width} * *height > kMaxPicturePixels) return std::nullopt;
  return PictureSize{*width, *height};
}

std::optional<std::uint32_t> ParseColour(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  std::uint32_t rgb = 0;
  for (const char c : text.substr(1)) {
    const auto digit = HexDigit(c);
    if (!digit) return std::nullopt;
    // Each digit shifts the earlier ones up four bits. "#FF8000" builds 0xFF8000, which the return
    // turns into 0x0080FF.
    rgb = rgb << 4 | static_cast<std::uint32_t>(*digit);
  }
  // #RRGGBB reads as 0xRRGGBB; colours keep red in the low byte.
  return (rgb >> 16 & 0xFFu) | (rgb & 0xFF00u) | (rgb & 0xFFu) << 16;
}

}  // namespace quenbrel::imaging
