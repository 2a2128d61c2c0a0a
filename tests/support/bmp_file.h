// Windows BMP files built byte by byte, independently of the code under test, through one header
// writer (BmpFile): the plain fixtures (Bmp24, or a palette picture from RowsIndexed), and every
// header version, bit depth and compression the working bitmap is expected to read (Build), small
// enough to mutate field by field. The hostile-input tables start from these files, and the fuzz
// seed corpus is written from them. Header-only, so that the fuzzers need no test library.
//
// Layout written (little-endian): the 14-byte file header ("BM", file size, two reserved words,
// pixel offset), the info header (12-byte OS/2 core, 64-byte OS/2 2.x, or 40, 108 or 124 bytes),
// the colour masks of a 40-byte BITFIELDS header, the palette (3 bytes an entry after a core
// header, else 4), then the pixel data: rows from the bottom up (top-down when the height is
// negative), each padded to 4 bytes, or RLE runs of one pixel each.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/bytes.h"

namespace quenbrel::test {

enum class Variant {
  kPal1,          // 1 bit, 2 colours
  kPal4,          // 4 bits, 16 colours
  kPal8,          // 8 bits, 256 colours
  kPal8Used,      // 8 bits, a palette of only 5 colours (biClrUsed 5)
  kRle4,          // 4 bits, RLE4
  kRle8,          // 8 bits, RLE8
  kRgb555,        // 16 bits, 5-5-5 without masks
  kRgb565,        // 16 bits, 5-6-5 BITFIELDS
  kRgb24,         // 24 bits
  kRgb24TopDown,  // 24 bits, negative height
  kRgb32,         // 32 bits, BI_RGB
  kRgb32Fields,   // 32 bits, BITFIELDS with the usual masks
  kOs2Pal8,       // 12-byte OS/2 core header, 8 bits, 3-byte palette entries
  kOs2Rgb24,      // 12-byte OS/2 core header, 24 bits
  kOs2V2Pal4,     // 64-byte OS/2 2.x header, 4 bits
  kV4Rgb24,       // 108-byte V4 header, 24 bits
  kV5Pal8,        // 124-byte V5 header, 8 bits
};

inline constexpr std::array kAllVariants = {
    Variant::kPal1,    Variant::kPal4,         Variant::kPal8,      Variant::kPal8Used,
    Variant::kRle4,    Variant::kRle8,         Variant::kRgb555,    Variant::kRgb565,
    Variant::kRgb24,   Variant::kRgb24TopDown, Variant::kRgb32,     Variant::kRgb32Fields,
    Variant::kOs2Pal8, Variant::kOs2Rgb24,     Variant::kOs2V2Pal4, Variant::kV4Rgb24,
    Variant::kV5Pal8,
};

// Offsets of the fields of the file header and of a 40-byte (or longer) info header.
inline constexpr std::size_t kFileSizeField = 2;
inline constexpr std::size_t kPixelOffsetField = 10;
inline constexpr std::size_t kHeaderSizeField = 14;
inline constexpr std::size_t kWidthField = 18;
inline constexpr std::size_t kHeightField = 22;
inline constexpr std::size_t kPlanesField = 26;
inline constexpr std::size_t kBitCountField = 28;
inline constexpr std::size_t kCompressionField = 30;
inline constexpr std::size_t kImageSizeField = 34;
inline constexpr std::size_t kColoursUsedField = 46;
inline constexpr std::size_t kFileHeaderSize = 14;

struct Format {
  int header_size;   // 12, 40, 108 or 124
  int bit_count;     // 1, 4, 8, 16, 24, 32
  int compression;   // 0 RGB, 1 RLE8, 2 RLE4, 3 BITFIELDS
  int palette_size;  // entries written
  bool top_down;
};

inline Format FormatOf(Variant variant) {
  switch (variant) {
    case Variant::kPal1:
      return {40, 1, 0, 2, false};
    case Variant::kPal4:
      return {40, 4, 0, 16, false};
    case Variant::kPal8:
      return {40, 8, 0, 256, false};
    case Variant::kPal8Used:
      return {40, 8, 0, 5, false};
    case Variant::kRle4:
      return {40, 4, 2, 16, false};
    case Variant::kRle8:
      return {40, 8, 1, 256, false};
    case Variant::kRgb555:
      return {40, 16, 0, 0, false};
    case Variant::kRgb565:
      return {40, 16, 3, 0, false};
    case Variant::kRgb24:
      return {40, 24, 0, 0, false};
    case Variant::kRgb24TopDown:
      return {40, 24, 0, 0, true};
    case Variant::kRgb32:
      return {40, 32, 0, 0, false};
    case Variant::kRgb32Fields:
      return {40, 32, 3, 0, false};
    case Variant::kOs2Pal8:
      return {12, 8, 0, 256, false};
    case Variant::kOs2Rgb24:
      return {12, 24, 0, 0, false};
    case Variant::kOs2V2Pal4:
      return {64, 4, 0, 16, false};
    case Variant::kV4Rgb24:
      return {108, 24, 0, 0, false};
    case Variant::kV5Pal8:
      return {124, 8, 0, 256, false};
  }
  return {40, 24, 0, 0, false};
}

inline const char* Name(Variant variant) {
  switch (variant) {
    case Variant::kPal1:
      return "pal1";
    case Variant::kPal4:
      return "pal4";
    case Variant::kPal8:
      return "pal8";
    case Variant::kPal8Used:
      return "pal8used";
    case Variant::kRle4:
      return "rle4";
    case Variant::kRle8:
      return "rle8";
    case Variant::kRgb555:
      return "rgb555";
    case Variant::kRgb565:
      return "rgb565";
    case Variant::kRgb24:
      return "rgb24";
    case Variant::kRgb24TopDown:
      return "rgb24topdown";
    case Variant::kRgb32:
      return "rgb32";
    case Variant::kRgb32Fields:
      return "rgb32fields";
    case Variant::kOs2Pal8:
      return "os2pal8";
    case Variant::kOs2Rgb24:
      return "os2rgb24";
    case Variant::kOs2V2Pal4:
      return "os2v2pal4";
    case Variant::kV4Rgb24:
      return "v4rgb24";
    case Variant::kV5Pal8:
      return "v5pal8";
  }
  return "?";
}

// Palette entry i as 0x00BBGGRR: distinct for every i below 256.
inline std::uint32_t PaletteColour(int i) {
  const auto u = static_cast<std::uint32_t>(i);
  return ((u * 53 + 17) & 0xFF) | ((u * 101 + 3) & 0xFF) << 8 | (u ^ 0x5A) << 16;
}

// The palette index a palette picture holds at (x, y).
inline int PaletteIndex(int x, int y, int palette_size) { return (x + 3 * y) % palette_size; }

// The colour a true-colour picture holds at (x, y), 0x00BBGGRR. For 16-bit variants only the
// bits that fit are stored.
inline std::uint32_t TrueColour(int x, int y) {
  const auto r = static_cast<std::uint32_t>(x * 37 + y * 11 + 5) & 0xFF;
  const auto g = static_cast<std::uint32_t>(x * 5 + y * 61 + 17) & 0xFF;
  const auto b = static_cast<std::uint32_t>(x * 97 + y * 3 + 101) & 0xFF;
  return r | g << 8 | b << 16;
}

// The colour (0x00BBGGRR) a reader must show at (x, y) for a variant whose bits are exact: every
// variant but the 16-bit ones, whose expansion to 8 bits is the reader's choice.
inline std::uint32_t ExpectedColour(Variant variant, int x, int y) {
  const Format f = FormatOf(variant);
  if (f.palette_size > 0) return PaletteColour(PaletteIndex(x, y, f.palette_size));
  return TrueColour(x, y);
}

inline std::string PixelData(Variant variant, int width, int height) {
  const Format f = FormatOf(variant);
  Bytes w;
  for (int row = 0; row < height; ++row) {
    const int y = f.top_down ? row : height - 1 - row;
    if (f.compression == 1) {
      for (int x = 0; x < width; ++x) {
        w.U8(1);
        w.U8(static_cast<unsigned>(PaletteIndex(x, y, f.palette_size)));
      }
      w.U16(0);  // end of line
      continue;
    }
    if (f.compression == 2) {
      for (int x = 0; x < width; x += 2) {
        const unsigned first = static_cast<unsigned>(PaletteIndex(x, y, f.palette_size));
        const bool pair = x + 1 < width;
        const unsigned second =
            pair ? static_cast<unsigned>(PaletteIndex(x + 1, y, f.palette_size)) : 0;
        w.U8(pair ? 2 : 1);
        w.U8(first << 4 | second);
      }
      w.U16(0);
      continue;
    }
    const std::size_t row_start = w.size();
    unsigned bits = 0;
    int bit_fill = 0;
    for (int x = 0; x < width; ++x) {
      const std::uint32_t c = TrueColour(x, y);
      const unsigned r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
      switch (f.bit_count) {
        case 1:
        case 4:
        case 8:
          bits = bits << f.bit_count | static_cast<unsigned>(PaletteIndex(x, y, f.palette_size));
          bit_fill += f.bit_count;
          if (bit_fill == 8) {
            w.U8(bits);
            bits = 0;
            bit_fill = 0;
          }
          break;
        case 16:
          if (f.compression == 3) {
            w.U16((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
          } else {
            w.U16((r >> 3) << 10 | (g >> 3) << 5 | b >> 3);
          }
          break;
        case 24:
          w.U8(b);
          w.U8(g);
          w.U8(r);
          break;
        default:
          w.U8(b);
          w.U8(g);
          w.U8(r);
          w.U8(0);
          break;
      }
    }
    if (bit_fill > 0) w.U8(bits << (8 - bit_fill));
    while ((w.size() - row_start) % 4 != 0) w.U8(0);
  }
  if (f.compression == 1 || f.compression == 2) w.U16(0x0100);  // end of bitmap
  return w.str();
}

// What a BMP file's headers say. A negative height means top-down rows.
struct BmpLayout {
  int header_size = 40;  // 12 (OS/2 core), 40, 64 (OS/2 2.x), 108 (V4) or 124 (V5)
  int width = 0;
  int height = 0;
  int bit_count = 24;
  std::uint32_t compression = 0;       // 0 RGB, 1 RLE8, 2 RLE4, 3 BITFIELDS
  std::vector<std::uint32_t> palette;  // 0x00BBGGRR
  std::uint32_t colours_used = 0;      // biClrUsed
};

// A complete BMP file: the headers of layout, then pixels as they lie in the file.
inline std::string BmpFile(const BmpLayout& layout, const std::string& pixels) {
  const bool core = layout.header_size == 12;
  const bool fields = layout.compression == 3;
  const int entry_size = core ? 3 : 4;
  const int masks = fields && layout.header_size == 40 ? 12 : 0;
  const auto offset = static_cast<std::uint32_t>(
      kFileHeaderSize + static_cast<std::size_t>(layout.header_size + masks) +
      static_cast<std::size_t>(entry_size) * layout.palette.size());

  Bytes w;
  w.U8('B').U8('M');
  w.U32(offset + static_cast<std::uint32_t>(pixels.size())).U32(0).U32(offset);

  const bool sixteen = layout.bit_count == 16;
  const std::uint32_t red_mask = sixteen ? 0xF800 : 0x00FF0000;
  const std::uint32_t green_mask = sixteen ? 0x07E0 : 0x0000FF00;
  const std::uint32_t blue_mask = sixteen ? 0x001F : 0x000000FF;
  w.U32(static_cast<std::uint32_t>(layout.header_size));
  if (core) {
    w.U16(static_cast<std::uint16_t>(layout.width));
    w.U16(static_cast<std::uint16_t>(layout.height));
    w.U16(1).U16(static_cast<std::uint16_t>(layout.bit_count));
  } else {
    w.I32(layout.width).I32(layout.height);
    w.U16(1).U16(static_cast<std::uint16_t>(layout.bit_count));
    w.U32(layout.compression);
    w.U32(static_cast<std::uint32_t>(pixels.size()));
    w.I32(2835).I32(2835);  // 72 dpi
    w.U32(layout.colours_used).U32(0);
    if (layout.header_size >= 108) {
      w.U32(fields ? red_mask : 0).U32(fields ? green_mask : 0).U32(fields ? blue_mask : 0);
      w.U32(0);                                  // alpha mask
      w.U32(0x73524742);                         // 'sRGB'
      for (int i = 0; i < 9 + 3; ++i) w.U32(0);  // end points and gamma, unused for sRGB
      if (layout.header_size == 124) w.U32(4).U32(0).U32(0).U32(0);  // LCS_GM_IMAGES
    } else if (layout.header_size == 64) {
      for (int i = 0; i < 6; ++i) w.U32(0);  // units, reserved, recording, rendering, ...
    } else if (masks > 0) {
      w.U32(red_mask).U32(green_mask).U32(blue_mask);
    }
  }
  for (const std::uint32_t c : layout.palette) {
    w.U8(c >> 16).U8(c >> 8).U8(c);
    if (!core) w.U8(0);
  }
  return w.Raw(pixels).str();
}

// A BMP file with a 40-byte header: bits per pixel, palette entries (0x00BBGGRR), the pixel
// data as it lies in the file and the compression. height < 0 means top-down rows.
inline std::string BmpFile(int width, int height, int bits,
                           const std::vector<std::uint32_t>& palette, const std::string& data,
                           std::uint32_t compression = 0) {
  return BmpFile(
      {40, width, height, bits, compression, palette, static_cast<std::uint32_t>(palette.size())},
      data);
}

// A complete BMP file of the variant, width x height pixels.
inline std::string Build(Variant variant, int width, int height) {
  const Format f = FormatOf(variant);
  std::vector<std::uint32_t> palette;
  for (int i = 0; i < f.palette_size; ++i) palette.push_back(PaletteColour(i));
  return BmpFile({f.header_size, width, f.top_down ? -height : height, f.bit_count,
                  static_cast<std::uint32_t>(f.compression), palette,
                  f.palette_size == 256 ? 0 : static_cast<std::uint32_t>(f.palette_size)},
                 PixelData(variant, width, height));
}

// Uncompressed pixel data, bottom row first, each row padded to 4 bytes.
inline std::string Rows24(int width, int height,
                          const std::function<std::uint32_t(int, int)>& colour) {
  Bytes out;
  for (int row = height - 1; row >= 0; --row) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t c = colour(x, row);
      out.U8(c >> 16).U8(c >> 8).U8(c);
    }
    out.Pad4();
  }
  return out.str();
}

inline std::string RowsIndexed(int width, int height, int bits,
                               const std::function<int(int, int)>& index) {
  const int stride = (width * bits + 31) / 32 * 4;
  std::string out;
  for (int row = height - 1; row >= 0; --row) {
    std::string line(static_cast<std::size_t>(stride), '\0');
    for (int x = 0; x < width; ++x) {
      const int bit = x * bits;
      const int shift = 8 - bits - bit % 8;
      line[static_cast<std::size_t>(bit / 8)] |= static_cast<char>(index(x, row) << shift);
    }
    out += line;
  }
  return out;
}

// A 24-bit BMP whose pixel (x, y), row 0 at the top, has colour(x, y).
inline std::string Bmp24(int width, int height,
                         const std::function<std::uint32_t(int, int)>& colour) {
  return BmpFile(width, height, 24, {}, Rows24(width, height, colour));
}

// The colour (0x00BBGGRR) of the plain test pictures' pixel (x, y): distinct for small pictures.
inline std::uint32_t TestColour(int x, int y) {
  return static_cast<std::uint32_t>((x * 37 + 11) & 0xFF) |
         (static_cast<std::uint32_t>((y * 53 + 7) & 0xFF) << 8) |
         (static_cast<std::uint32_t>((x * 19 + y * 23 + 101) & 0xFF) << 16);
}

}  // namespace quenbrel::test
