// The working bitmap: the one picture behind the preview, over a QImage.
//
// Colours cross this interface as 0x00BBGGRR (red in the low byte). A picture is empty when its
// width or height is 0; an empty picture still reports the width and height it was given.
// Every failure is thrown as quenbrel::Error with the text the user sees, and leaves the bitmap
// exactly as it was.
#pragma once

#include <QImage>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/errors.h"

namespace quenbrel {

class TBitmap {
 public:
  // Pictures larger than this many pixels are refused with "Out of system resources".
  static constexpr std::int64_t kMaxPixels = std::int64_t{1} << 28;

  TBitmap() = default;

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

  // Switches a palette picture to 32-bit colour (saved as 24 bits per pixel), keeping its look.
  void ConvertToTrueColour();
  bool IsTrueColour() const { return bits_per_pixel_ > 8; }
  // The pixel format as a BMP file stores it: 1, 4 or 8 for a palette picture, 24 for true
  // colour. A new bitmap is true colour; a load takes the file's (16- and 32-bit files become
  // true colour); a resize keeps it.
  int BitsPerPixel() const { return bits_per_pixel_; }

  // Loads a Windows BMP file: 1-, 4- and 8-bit palette files (also RLE4 and RLE8), 16-, 24- and
  // 32-bit files, with the OS/2 (12-byte) and Windows 40-, 64-, 108- and 124-byte headers,
  // bottom-up or top-down. A zero-byte file is an empty 0 x 0 true-colour picture. Errors, with
  // <path> made absolute:
  //   "Cannot open file "<path>". <reason>"  the file cannot be opened for reading (or is a folder)
  //   "Stream read error"           the file ends inside its headers, its palette or its pixel data
  //   "Bitmap image is not valid"   no "BM" signature, or a header or body that cannot be decoded
  //   "Out of system resources"     more than kMaxPixels pixels
  // Every pixel of a loaded picture comes from the file: pixels that an RLE file skips are palette
  // entry 0, and a file whose pixel data is cut short is refused rather than half read.
  void LoadFromFile(const std::string& path);
  // Saves as a Windows BMP file (40-byte header, bottom-up, uncompressed) at BitsPerPixel(),
  // replacing a file of that name. An empty picture saves as a zero-byte file. Errors:
  // "Cannot create file "<path>". <reason>", "Stream write error" (the partial file stays).
  void SaveToFile(const std::string& path) const;

  // The picture for painting: Format_RGB32 for true colour, Format_Indexed8 for a palette picture;
  // a null image when empty.
  const QImage& Image() const { return image_; }

  // Called after every change of size or pixels, so that a view can schedule a repaint.
  void SetOnChange(std::function<void()> on_change) { on_change_ = std::move(on_change); }

 private:
  void Changed() const;
  void Resize(int width, int height);

  QImage image_;
  int width_ = 0;
  int height_ = 0;
  int bits_per_pixel_ = 24;
  QList<QRgb> palette_;  // the palette picture's colours, kept while the picture is empty
  std::function<void()> on_change_;
};

}  // namespace quenbrel
