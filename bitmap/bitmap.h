// The working bitmap: the one picture behind the preview, in a pixel buffer of its own.
//
// Colours cross this interface as 0x00BBGGRR (red in the low byte). A picture is empty when its
// width or height is 0; an empty picture still reports the width and height it was given.
// Every failure is thrown as quenbrel::Error with the text the user sees, and leaves the bitmap
// exactly as it was.
//
// Pixels are kept rows top first, each row right after the one before:
// - true colour: one 32-bit word per pixel, 0xFFBBGGRR (the colour value with the top byte set),
//   which in memory on a little-endian machine are the bytes R, G, B, 0xFF;
// - a palette picture (1, 4 or 8 bits per pixel in its file): one byte per pixel, an index into
//   the palette; an index beyond the palette shows black.
// View() lends these bytes to a painter without a copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bytes/byte_stream.h"
#include "bytes/errors.h"
#include "bytes/picture_limit.h"
#include "bytes/pixel_memory.h"

namespace quenbrel {

class BmpTarget;  // bitmap/bmp.h

// A look at the pixels as they are kept, valid until the bitmap next changes.
struct BitmapView {
  const std::uint8_t* pixels = nullptr;  // the top row; null for an empty picture
  std::size_t stride = 0;                // bytes from one row to the next
  int width = 0;
  int height = 0;
  bool true_colour = true;                 // words 0xFFBBGGRR, else byte indices into palette
  std::span<const std::uint32_t> palette;  // at most 256 colour values
};

class TBitmap {
 public:
  // The largest picture the program holds, and what it says of a larger one.
  static constexpr std::int64_t kMaxPixels = kMaxPicturePixels;
  // Throws kOutOfResources when a picture of width x height would have more than kMaxPixels
  // pixels; a negative size counts as 0.
  static void CheckSize(std::int64_t width, std::int64_t height);

  int Width() const { return width_; }
  int Height() const { return height_; }
  // Take the new size, keeping the part of the picture that still fits at the top-left corner
  // and the pixel format; new area is white. A negative size counts as 0.
  void SetWidth(int width);
  void SetHeight(int height);

  // Colour at column x, row y (row 0 at the top); 0 outside the picture.
  std::uint32_t Pixel(int x, int y) const;
  // Stores colour at (x, y); ignored outside the picture. A palette picture is first switched to
  // true colour (ConvertToTrueColour), so that the colour is stored exactly rather than as the
  // nearest palette entry.
  void SetPixel(int x, int y, std::uint32_t colour);

  // Row runs: columns x .. x + count - 1 of row y. GetRow gives 0 for positions outside the
  // picture; SetRow ignores them and, like SetPixel, switches a palette picture to true colour
  // when it stores anything.
  void GetRow(int x, int y, std::uint32_t* colours, int count) const;
  void SetRow(int x, int y, const std::uint32_t* colours, int count);

  // Switches a palette picture to true colour (saved as 24 bits per pixel), keeping its look.
  void ConvertToTrueColour();
  bool IsTrueColour() const { return bits_per_pixel_ > 8; }
  // The pixel format as a BMP file stores it: 1, 4 or 8 for a palette picture, 24 for true
  // colour. A new bitmap is true colour; a load takes the file's (16- and 32-bit files become
  // true colour, and a palette too large for the file's depth takes the next depth that holds
  // it); a resize keeps it.
  int BitsPerPixel() const { return bits_per_pixel_; }

  // Loads a Windows BMP file (bitmap/bmp.h): 1-, 4- and 8-bit palette files (also RLE4 and
  // RLE8), 16-, 24- and 32-bit files (plain or bit fields), with the OS/2 (12-byte) and Windows
  // 40-, 64-, 108- and 124-byte headers, bottom-up or top-down. A zero-byte file is an empty 0 x 0
  // true-colour picture. The file is read once, front to back, and every pixel comes from the
  // bytes that read returned. Errors (and, for a file opened by its path, "Cannot open file
  // "<path>". <reason>" from files/files.h when it is opened by its path):
  //   "Stream read error"           the file ends inside its headers, its palette or its pixel
  //                                 data, or cannot be read
  //   "Bitmap image is not valid"   no "BM" signature, or a header that cannot be decoded
  //   kOutOfResources               more than kMaxPixels pixels, or no memory for the picture
  // Pixels that an RLE file skips are palette entry 0; a file whose pixel data is cut short is
  // refused rather than half read.
  //
  // Loads the BMP file that starts at source's read position, reading the source once up to the
  // end of the pixel data. When alpha is given, it is replaced along with the picture: for a
  // file that declares an alpha channel (BmpDecodeOptions::read_alpha) with the alpha of every
  // pixel, rows top first, read in the same pass; else with nothing.
  void Load(ByteSource& source, std::vector<std::uint8_t>* alpha = nullptr);
  // Loads a BMP file held in memory, as Load does. The bytes are only read.
  void LoadFromBytes(std::span<const std::uint8_t> bytes);

  // Writes the picture as a Windows BMP file (40-byte header, bottom-up, uncompressed) at
  // BitsPerPixel() to sink; an empty picture is a zero-byte file. What the sink throws passes
  // through.
  void SaveTo(ByteSink& sink) const;

  BitmapView View() const;

  // Called after every change of size or pixels, so that a view can schedule a repaint.
  void SetOnChange(std::function<void()> on_change) { on_change_ = std::move(on_change); }

 private:
  class Loader;  // the decoder's target

  void Changed() const;
  void Resize(int width, int height);

  PixelBuffer<std::uint32_t> words_;    // true colour pixels, or null
  PixelBuffer<std::uint8_t> indices_;   // palette pixels, or null
  std::vector<std::uint32_t> palette_;  // kept while the picture is empty
  int width_ = 0;
  int height_ = 0;
  int bits_per_pixel_ = 24;
  std::function<void()> on_change_;
};

}  // namespace quenbrel
