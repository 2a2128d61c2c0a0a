// The largest picture the program takes, whatever its format or source: the working bitmap's
// limit, so that a picture is refused in the same words wherever it comes in.
#pragma once

#include <algorithm>
#include <cstdint>

namespace quenbrel {

// 2^28 pixels: 16384 x 16384, or 1 x 268435456.
inline constexpr std::int64_t kMaxPicturePixels = std::int64_t{1} << 28;
// The error a picture beyond the limit gives.
inline constexpr char kOutOfResources[] = "Out of system resources";

// Whether a picture of width x height is within the limit; a negative side counts as 0.
constexpr bool PictureFits(std::int64_t width, std::int64_t height) {
  return std::max<std::int64_t>(width, 0) * std::max<std::int64_t>(height, 0) <= kMaxPicturePixels;
}

}  // namespace quenbrel
