/*
 * Builds and stores BMP files byte by byte for the GUI tests, apart from the code under test.
 * BmpFile writes the 14-byte file header and the 40-byte info header little-endian through PutU16
 * and PutU32, then the palette and the given pixel data. Rows24 and RowsIndexed make that pixel
 * data bottom row first, each row padded to a multiple of 4 bytes, and Bmp24 joins Rows24 to
 * BmpFile. WriteFile and ReadFile move the bytes to and from disk.
 */
#include "tests/gui/test_support.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace quenbrel::testing {

namespace {
// Appends the low 16 bits of v, low byte first, as BMP fields are little-endian; higher bits are
// dropped.
void PutU16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
// Appends all four bytes of v, low byte first: 40 gives 28 00 00 00 in hex.
void PutU32(Bytes& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
}  // namespace

void WriteFile(const std::string& path, const Bytes& bytes) {
  // trunc makes a rewrite replace the old content. A failed open or write leaves the stream
  // failed, and the function then throws.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads every byte; a file that cannot be opened reads as no bytes.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes BmpFile(int width, int height, int bits, const std::vector<std::uint32_t>& palette,
              const Bytes& data, std::uint32_t compression) {
  // Pixel data starts after the 14-byte file header, the 40-byte info header and 4 bytes per
  // palette entry: 2 entries give 62.
  const auto offset = static_cast<std::uint32_t>(14 + 40 + 4 * palette.size());
  Bytes out;
  out.push_back('B');
  out.push_back('M');
  PutU32(out, offset + static_cast<std::uint32_t>(data.size()));
  PutU32(out, 0);
  PutU32(out, offset);
  PutU32(out, 40);
  PutU32(out, static_cast<std::uint32_t>(width));
  // A negative height keeps its two's-complement bits through the cast, so the field reads back as
  // negative, which marks top-down rows.
  PutU32(out, static_cast<std::uint32_t>(height));
  PutU16(out, 1);
  PutU16(out, static_cast<std::uint32_t>(bits));
  PutU32(out, compression);
  PutU32(out, static_cast<std::uint32_t>(data.size()));
  // Both resolution fields take the same value. The colours-used field equals the palette length,
  // and the colours-important field is 0.
  PutU32(out, 2835);
  PutU32(out, 2835);
  PutU32(out, static_cast<std::uint32_t>(palette.size()));
  PutU32(out, 0);
  for (const std::uint32_t colour : palette) {
    out.push_back(static_cast<std::uint8_t>(colour >> 16));  // blue
    out.push_back(static_cast<std::uint8_t>(colour >> 8));   // green
    out.push_back(static_cast<std::uint8_t>(colour));        // red
    out.push_back(0);
  }
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

Bytes Rows24(int width, int height, const std::function<std::uint32_t(int, int)>& colour) {
  // Each row is padded to 4 bytes: width 3 gives (72 + 31) / 32 * 4 = 12 bytes, 9 of pixels and 3
  // of zeros.
  const int stride = (width * 24 + 31) / 32 * 4;
  Bytes out;
  // Rows go bottom first, so the first row written is row height - 1 of colour; a height of 0 or
  // less yields no data.
  for (int row = height - 1; row >= 0; --row) {
    Bytes line(static_cast<std::size_t>(stride), 0);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t c = colour(x, row);
      // Each pixel is stored blue, green, red, taken from the 0x00BBGGRR colour.
      line[3 * x] = static_cast<std::uint8_t>(c >> 16);
      line[3 * x + 1] = static_cast<std::uint8_t>(c >> 8);
      line[3 * x + 2] = static_cast<std::uint8_t>(c);
    }
    out.insert(out.end(), line.begin(), line.end());
  }
  return out;
}

Bytes RowsIndexed(int width, int height, int bits, const std::function<int(int, int)>& index) {
  const int stride = (width * bits + 31) / 32 * 4;
  Bytes out;
  for (int row = height - 1; row >= 0; --row) {
    Bytes line(static_cast<std::size_t>(stride), 0);
    for (int x = 0; x < width; ++x) {
      const int bit = x * bits;
      // Pixels fill each byte from its high bits: with 4 bits, x = 0 shifts by 4 and x = 1 by 0,
      // and with 1 bit, x = 0 shifts by 7. index must fit in bits bits, or it spills into the
      // neighbouring pixel.
      const int shift = 8 - bits - bit % 8;
      line[bit / 8] |= static_cast<std::uint8_t>(index(x, row) << shift);
    }
    out.insert(out.end(), line.begin(), line.end());
  }
  return out;
}

Bytes Bmp24(int width, int height, const std::function<std::uint32_t(int, int)>& colour) {
  return BmpFile(width, height, 24, {}, Rows24(width, height, colour));
}

std::uint32_t TestColour(int x, int y) {
  // Each channel is its own linear function of x and y, taken mod 256: pixel (1, 2) gives red 48,
  // green 113 and blue 166.
  return static_cast<std::uint32_t>((x * 37 + 11) & 0xFF) |
         (static_cast<std::uint32_t>((y * 53 + 7) & 0xFF) << 8) |
         (static_cast<std::uint32_t>((x * 19 + y * 23 + 101) & 0xFF) << 16);
}

}  // namespace quenbrel::testing
