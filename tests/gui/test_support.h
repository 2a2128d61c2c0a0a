// Helpers for the tests of the platform layer and the window: a temporary folder and BMP files
// built byte by byte, independently of the code under test.
#pragma once

#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/temp_files.h"

namespace quenbrel::testing {

using Bytes = std::vector<std::uint8_t>;

using TempDir = quenbrel::test::TempDir;

void WriteFile(const std::string& path, const Bytes& bytes);
Bytes ReadFile(const std::string& path);

// A BMP file with a 40-byte header: bits per pixel, palette entries (0x00BBGGRR), compression
// and the pixel data as it lies in the file. height < 0 means top-down rows.
Bytes BmpFile(int width, int height, int bits, const std::vector<std::uint32_t>& palette,
              const Bytes& data, std::uint32_t compression = 0);

// Uncompressed pixel data, bottom row first, each row padded to 4 bytes.
Bytes Rows24(int width, int height, const std::function<std::uint32_t(int, int)>& colour);
Bytes RowsIndexed(int width, int height, int bits, const std::function<int(int, int)>& index);

// A 24-bit BMP whose pixel (x, y), row 0 at the top, has colour(x, y).
Bytes Bmp24(int width, int height, const std::function<std::uint32_t(int, int)>& colour);

// The colour (0x00BBGGRR) of the test pictures' pixel (x, y): distinct for small pictures.
std::uint32_t TestColour(int x, int y);

}  // namespace quenbrel::testing

// Readable Qt strings in test failures.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}
