// Windows BMP files built byte by byte: every header version, bit depth and compression the
// working bitmap is expected to read, small enough to mutate field by field. The hostile-input
// tables start from these files, and the fuzz seed corpus is written from them.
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
#include <string>
#include <vector>

namespace quenbrel::bmp {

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

class Writer {
 public:
  void U8(unsigned value) { bytes_.push_back(static_cast<char>(value & 0xFF)); }
  void U16(unsigned value) {
    U8(value);
    U8(value >> 8);
  }
  void U32(std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) U8(value >> shift);
  }
  void I32(std::int32_t value) { U32(static_cast<std::uint32_t>(value)); }
  void Pad4() {
    while (bytes_.size() % 4 != 0) U8(0);
  }
  std::string& bytes() { return bytes_; }

 private:
  std::string bytes_;
};

// Overwrites the little-endian value of size bytes at offset.
inline void Patch(std::string& bytes, std::size_t offset, std::uint32_t value, int size = 4) {
  for (int i = 0; i < size; ++i) {
    bytes.at(offset + static_cast<std::size_t>(i)) = static_cast<char>(value >> (8 * i));
  }
}
inline void PatchI32(std::string& bytes, std::size_t offset, std::int32_t value) {
  Patch(bytes, offset, static_cast<std::uint32_t>(value));
}

inline std::string PixelData(Variant variant, int width, int height) {
  const Format f = FormatOf(variant);
  Writer w;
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
    const std::size_t row_start = w.bytes().size();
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
    while ((w.bytes().size() - row_start) % 4 != 0) w.U8(0);
  }
  if (f.compression == 1 || f.compression == 2) w.U16(0x0100);  // end of bitmap
  return w.bytes();
}

// A complete BMP file of the variant, width x height pixels.
inline std::string Build(Variant variant, int width, int height) {
  const Format f = FormatOf(variant);
  const std::string pixels = PixelData(variant, width, height);
  const bool core = f.header_size == 12;
  const int entry_size = core ? 3 : 4;
  const int masks = f.compression == 3 && f.header_size == 40 ? 12 : 0;
  const auto offset =
      static_cast<std::uint32_t>(14 + f.header_size + masks + entry_size * f.palette_size);

  Writer w;
  w.U8('B');
  w.U8('M');
  w.U32(offset + static_cast<std::uint32_t>(pixels.size()));
  w.U32(0);
  w.U32(offset);

  const std::uint32_t red_mask = f.bit_count == 16 ? 0xF800 : 0x00FF0000;
  const std::uint32_t green_mask = f.bit_count == 16 ? 0x07E0 : 0x0000FF00;
  const std::uint32_t blue_mask = f.bit_count == 16 ? 0x001F : 0x000000FF;
  w.U32(static_cast<std::uint32_t>(f.header_size));
  if (core) {
    w.U16(static_cast<unsigned>(width));
    w.U16(static_cast<unsigned>(height));
    w.U16(1);
    w.U16(static_cast<unsigned>(f.bit_count));
  } else {
    w.I32(width);
    w.I32(f.top_down ? -height : height);
    w.U16(1);
    w.U16(static_cast<unsigned>(f.bit_count));
    w.U32(static_cast<std::uint32_t>(f.compression));
    w.U32(static_cast<std::uint32_t>(pixels.size()));
    w.I32(2835);  // 72 dpi
    w.I32(2835);
    w.U32(f.palette_size == 256 ? 0 : static_cast<std::uint32_t>(f.palette_size));
    w.U32(0);
    if (f.header_size >= 108) {
      w.U32(f.compression == 3 ? red_mask : 0);
      w.U32(f.compression == 3 ? green_mask : 0);
      w.U32(f.compression == 3 ? blue_mask : 0);
      w.U32(0);                                  // alpha mask
      w.U32(0x73524742);                         // 'sRGB'
      for (int i = 0; i < 9 + 3; ++i) w.U32(0);  // end points and gamma, unused for sRGB
      if (f.header_size == 124) {
        w.U32(4);  // LCS_GM_IMAGES
        w.U32(0);
        w.U32(0);
        w.U32(0);
      }
    } else if (f.header_size == 64) {
      for (int i = 0; i < 6; ++i) w.U32(0);  // units, reserved, recording, rendering, ...
    } else if (masks > 0) {
      w.U32(red_mask);
      w.U32(green_mask);
      w.U32(blue_mask);
    }
  }
  for (int i = 0; i < f.palette_size; ++i) {
    const std::uint32_t c = PaletteColour(i);
    w.U8(c >> 16);
    w.U8(c >> 8);
    w.U8(c);
    if (!core) w.U8(0);
  }
  w.bytes() += pixels;
  return w.bytes();
}

}  // namespace quenbrel::bmp
