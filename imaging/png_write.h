// Writing pictures as PNG files: 8-bit RGB, no alpha, not interlaced, into a byte sink (a file
// by its path: io/by_path.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "bytes/byte_stream.h"
#include "imaging/picture.h"

namespace quenbrel::imaging {

// Fills colours[0 .. width) with row y of the picture (rows asked for once each, from the top),
// as colours 0x00BBGGRR; the alpha byte is not looked at.
using RowSource = std::function<void(int y, std::uint32_t* colours)>;

// Writes the PNG file of a width x height picture (both 1 or more) to sink, its rows from rows.
// Errors: "PNG: <libpng's reason>" for the encoder, and whatever the sink or rows throws.
void WritePng(ByteSink& sink, int width, int height, const RowSource& rows);

// The same for a whole picture, whose alpha is not looked at.
void WritePng(ByteSink& sink, const Picture& picture);

}  // namespace quenbrel::imaging
