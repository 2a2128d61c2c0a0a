// Writing pictures as PNG files: 8-bit RGB, no alpha, not interlaced, through files/files, so
// that the file appears whole or not at all and an old file of that name stays as it was when
// anything fails.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "imaging/picture.h"
#include "files/files.h"

namespace quenbrel::imaging {

// Fills colours[0 .. width) with row y of the picture (rows asked for once each, from the top),
// as colours 0x00BBGGRR; the alpha byte is not looked at.
using RowSource = std::function<void(int y, std::uint32_t* colours)>;

// Writes a width x height picture (both 1 or more) to path, its rows from rows; links says what
// is done with a symbolic link at path (files/files.h). Errors: the IoError of files/files
// for the file, "PNG: <libpng's reason>" for the encoder, and whatever rows throws, each after
// the new file has been removed.
void WritePng(const std::string& path, int width, int height, const RowSource& rows,
              Links links = Links::kFollow);

// The same for a whole picture, whose alpha is not looked at.
void WritePng(const std::string& path, const Picture& picture);

}  // namespace quenbrel::imaging
