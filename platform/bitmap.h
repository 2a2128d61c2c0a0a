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
  // Stores colour at (x, y), converted to the pixel format; ignored outside the picture.
  void SetPixel(int x, int y, std::uint32_t colour);

  // Row runs: columns x .. x + count - 1 of row y. GetRow gives 0 for positions outside the
  // picture; SetRow ignores them.
  void GetRow(int x, int y, std::uint32_t* colours, int count) const;
  void SetRow(int x, int y, const std::uint32_t* colours, int count);

  // Switches a palette picture to 32-bit colour (saved as 24 bits per pixel), keeping its look.
  void ConvertToTrueColour();
  bool IsTrueColour() const;

  // Loads a Windows BMP file. A zero-byte file is an empty 0 x 0 picture. Errors:
  // "Bitmap image is not valid", "Stream read error", "Cannot open file "<path>". <reason>",
  // "Out of system resources".
  void LoadFromFile(const std::string& path);
  // Saves as a Windows BMP file in the current pixel format, replacing a file of that name. An
  // empty picture saves as a zero-byte file. Errors: "Cannot create file "<path>". <reason>",
  // "Stream write error".
  void SaveToFile(const std::string& path) const;

  // The picture for painting (a null image when empty).
  const QImage& Image() const { return image_; }

  // Called after every change of size or pixels, so that a view can schedule a repaint.
  void SetOnChange(std::function<void()> on_change) { on_change_ = std::move(on_change); }

 private:
  void Changed() const;

  QImage image_;
  int width_ = 0;
  int height_ = 0;
  std::function<void()> on_change_;
};

}  // namespace quenbrel
