// The size a picture file announces in its header, read before anything is decoded, so that a
// front end can refuse a picture too large for it without decoding it: BMP, PNG, GIF (the
// logical screen), JPEG (the first frame header) and WebP (lossy, lossless and extended).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "imaging/picture.h"

namespace quenbrel::imaging {

// The width and height that head, the first bytes of a file, announces; nothing when head is no
// such file or ends before the size. A BMP's height is taken without its sign (top-down rows).
// The size is only what the file claims: the file may still fail to decode.
std::optional<PictureSize> HeaderSize(std::span<const std::uint8_t> head);

}  // namespace quenbrel::imaging
