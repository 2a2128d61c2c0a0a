// Pictures of any format on their way into a container: the decoded picture, its size limit and
// the parsers of the size and colour options.
//
// A Picture holds width x height colours, rows from the top, each row left to right. A colour is
// 0xAABBGGRR: red in bits 0..7, green in 8..15, blue in 16..23 and a straight (not
// premultiplied) alpha in 24..31, 255 opaque. The container and the working bitmap take the low
// 24 bits (0x00BBGGRR) and ignore the alpha byte, so a picture is composited before it is handed
// on (imaging/process.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "bytes/picture_limit.h"

namespace quenbrel::imaging {

// The largest width or height the size options take.
inline constexpr int kMaxOptionSide = 16384;

inline constexpr std::uint32_t kOpaque = 0xFF000000u;

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // width x height, row by row from the top

  // A picture of one colour.
  static Picture Filled(int width, int height, std::uint32_t colour);
  std::uint32_t& At(int x, int y) { return pixels[Index(x, y)]; }
  std::uint32_t At(int x, int y) const { return pixels[Index(x, y)]; }
  std::uint32_t* Row(int y) { return pixels.data() + Index(0, y); }
  const std::uint32_t* Row(int y) const { return pixels.data() + Index(0, y); }
  bool Empty() const { return width <= 0 || height <= 0; }

  friend bool operator==(const Picture&, const Picture&) = default;

 private:
  std::size_t Index(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
           static_cast<std::size_t>(x);
  }
};

struct PictureSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const PictureSize&, const PictureSize&) = default;
};

// "WxH": two decimal numbers of 1 to kMaxOptionSide joined by a lower-case "x", nothing else (no
// sign, no space); width x height within kMaxPicturePixels. Nothing for any other text.
std::optional<PictureSize> ParseSize(std::string_view text);

// "#RRGGBB", six hexadecimal digits of either case, as the colour 0x00BBGGRR. Nothing for any
// other text.
std::optional<std::uint32_t> ParseColour(std::string_view text);

}  // namespace quenbrel::imaging
