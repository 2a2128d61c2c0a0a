// Windows BMP files: decoded from a ByteSource, encoded to a ByteSink, with no picture of their
// own. The decoder hands a picture's size and format, then its rows, to a BmpTarget; the encoder
// takes rows from a BmpRowSource. The working bitmap (bitmap/bitmap.h) is one such target and
// source; a target that converts each row as it comes needs no copy of the whole picture.
//
// The file (every integer little-endian):
//   file header, 14 bytes: "BM", u32 file size, u16 + u16 reserved, u32 offset of the pixel data
//   info header, its size in its first u32:
//     12 (OS/2 1.x): i16 width, i16 height, u16 planes, u16 bits per pixel; no compression
//     40 (Windows), 64 (OS/2 2.x), 108 (V4), 124 (V5): i32 width, i32 height, u16 planes, u16 bits,
//       u32 compression, u32 image size, i32 + i32 resolution, u32 colours used, u32 important;
//       108 and 124 go on with the u32 red, green, blue and alpha masks (at 40, 44, 48, 52 of
//       the header) and more that is not read. Of a 64-byte header only the first 40 bytes count.
//   masks: after a 40- or 64-byte header with bit fields, u32 red, green and blue
//   palette (1, 4 and 8 bits): colours used entries (0: 2^bits, at most 256) of blue, green, red
//     and, except after a 12-byte header, a fourth byte that is ignored
//   pixel data, at the offset or right after the palette when the offset points back into it:
//     rows bottom up (top-down when the height is negative), each padded to 4 bytes; RLE data
//     bottom up, never top-down
// Planes is 1. Compression: 0 none; 1 RLE8 at 8 bits; 2 RLE4 at 4 bits; 3 bit fields at 16 or 32
// bits. Pixels: 1, 4 and 8 bits are palette indices, the leftmost in the high bits of a byte;
// 16 bits are 5-5-5 (blue in the low bits) unless bit fields say otherwise; 24 bits are blue,
// green, red; 32 bits blue, green, red and an unused byte unless bit fields say otherwise. A bit
// field's bits are scaled to 0..255 (5-bit 31 is 255); of a field wider than 8 bits the top 8
// count. RLE: a pair (n > 0, v) is n pixels of v (RLE4: the two halves of v in turn); (0, 0) ends
// a row, (0, 1) the picture, (0, 2, dx, dy) moves right and up; (0, n >= 3) is n literal pixels,
// padded to 16 bits. Pixels the RLE data never sets are index 0.
//
// Colours are 0xAABBGGRR (red in the low byte); alpha is 0xFF unless the file's alpha is read.
#pragma once

#include <cstdint>
#include <span>

#include "bytes/byte_stream.h"
#include "bytes/pixel_memory.h"

namespace quenbrel {

// The errors a decode gives, besides kOutOfResources (bytes/picture_limit.h).
inline constexpr char kBmpNotValid[] = "Bitmap image is not valid";
inline constexpr char kBmpReadError[] = "Stream read error";

// A picture's size and pixel format.
struct BmpFormat {
  int width = 0;
  int height = 0;
  // Decoding: the file's 1, 4, 8, 16, 24 or 32; encoding: 1, 4, 8 or 24. At 8 or less the rows
  // are palette indices, else colours.
  int bits_per_pixel = 24;
  std::span<const std::uint32_t> palette;  // 0x00BBGGRR, at most 256; for index rows
  bool alpha = false;   // colour rows carry the file's alpha, which was asked for
  bool sparse = false;  // RLE: rows may be left out, and a row left out is all index 0

  bool Indexed() const { return bits_per_pixel <= 8; }
};

// Where a decode puts a picture. Start comes once, before any row; then each row that the file
// holds comes once, in the file's order (bottom up unless top-down): the decoder asks for room for
// the row's width pixels (IndexRow or ColourRow, as the format says), fills all of it and calls
// RowDone. The target owns the room; it must stay valid until RowDone. What the target throws
// ends the decode and passes through.
class BmpTarget {
 public:
  virtual ~BmpTarget() = default;
  // The size and format; width x height is within kMaxPicturePixels. The palette is valid until
  // the decode returns. An empty file gives 0 x 0 at 24 bits and no rows.
  virtual void Start(const BmpFormat& format) = 0;
  // Room for row y (0 at the top).
  virtual std::uint8_t* IndexRow(int y) = 0;
  virtual std::uint32_t* ColourRow(int y) = 0;
  virtual void RowDone(int y) = 0;
};

struct BmpDecodeOptions {
  // Read the alpha of a file that declares one: a 108- or 124-byte header, bit fields and an
  // alpha mask that is not 0. BmpFormat::alpha then says so, and the colours carry it.
  bool read_alpha = false;
};

// Decodes the BMP file that starts at the source's read position and reads it, once and front to
// back, to the end of its pixel data; a source with nothing left is an empty picture. Every pixel
// comes from the bytes the source handed out. A file with several faults is refused for the one
// checked first: the header's fields before whether the rest of the header is there, the pixel
// limit before the palette, and all of them before the pixel data; an uncompressed file whose
// pixel data cannot fit the source's ExpectedRemaining() is refused before Start. Throws Error:
//   kBmpReadError   the source ends inside the headers, the palette or the pixel data, or
//                   cannot be read (an IoError from the source)
//   kBmpNotValid    no "BM" signature, or headers that cannot be decoded
//   kOutOfResources more than kMaxPicturePixels pixels
// A failure may come after some rows were handed over; the target then drops them.
void DecodeBmp(ByteSource& source, BmpTarget& target, BmpDecodeOptions options = {});

// Where an encode takes a picture's rows from, each asked for once, bottom row first. Rows are
// the width pixels of row y (0 at the top), valid until the next call.
class BmpRowSource {
 public:
  virtual ~BmpRowSource() = default;
  virtual const std::uint8_t* IndexRow(int y) = 0;
  virtual const std::uint32_t* ColourRow(int y) = 0;  // the alpha byte is ignored
};

// Writes a picture of format as a BMP file: a 40-byte header, the palette (its size as colours
// used), uncompressed rows bottom up at format.bits_per_pixel. A picture of no pixels writes
// nothing. The depth must be 1, 4, 8 or 24 and the palette fit it (std::invalid_argument
// otherwise, before anything is written); what the sink throws passes through, with part of the
// file written.
void EncodeBmp(const BmpFormat& format, BmpRowSource& rows, ByteSink& sink);

// A 24-bit picture held as the very file EncodeBmp writes for it, its pixels set run by run in
// any order: for pixels that come top down, as a container's do, the file is ready when the last
// one is set, with no picture in between. The padding at each row's end is zero from the start;
// a pixel not yet set is undefined.
class Bmp24File {
 public:
  // width and height are more than 0, and width x height within kMaxPicturePixels (the caller
  // checks). Throws Error(kOutOfResources) when there is no memory.
  Bmp24File(int width, int height);

  int Width() const { return width_; }
  int Height() const { return height_; }
  // Row y (0 at the top), columns x .. x + count - 1, all within the picture, as colours
  // 0x00BBGGRR (the top byte is ignored) and back.
  void SetRow(int x, int y, const std::uint32_t* colours, int count);
  void GetRow(int x, int y, std::uint32_t* colours, int count) const;
  // The whole file.
  std::span<const std::uint8_t> Bytes() const { return {bytes_.get(), size_}; }

 private:
  std::uint8_t* Pixel(int x, int y) const;

  int width_;
  int height_;
  std::size_t stride_;
  std::size_t size_;
  PixelBuffer<std::uint8_t> bytes_;
};

}  // namespace quenbrel
