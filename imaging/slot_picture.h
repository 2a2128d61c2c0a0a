// The pictures that compose and replace put into a container: read in any format the imaging
// library knows, or as a BMP by the working bitmap's own loader (for a compose without options,
// by the same BMP codec straight into RGB565), then taken through the steps the options ask for.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bytes/pixel_memory.h"
#include "container/container.h"
#include "imaging/picture.h"

namespace quenbrel::imaging {

// The options for each picture, applied in this order: composite over background, fit or fill,
// dither; then expect is checked. A compose of BMP files with none of them (Given() false)
// writes exactly what the window writes.
struct PictureSteps {
  std::optional<PictureSize> fit;
  std::optional<PictureSize> fill;
  std::optional<std::uint32_t> background;  // 0x00BBGGRR; black when not given
  bool dither = false;
  std::optional<PictureSize> expect;  // the size every new picture must have

  bool Given() const { return fit || fill || background || dither || expect; }
  friend bool operator==(const PictureSteps&, const PictureSteps&) = default;
};

// Reads the picture of slot (0..3), the file name that starts at source's read position, and
// takes it through steps; the result is opaque. A BMP file, and a file of no known format, goes
// through bitmap's loader with its errors and limits (bitmap is left holding it as loaded); its
// alpha channel, where it declares one, counts only when steps.Given(), and is read in the same
// pass. Other formats are decoded by the imaging library. Whatever the format, the source is
// read once. Every error is thrown as SlotError names it.
Picture ReadSlotPicture(int slot, const std::string& name, ByteSource& source,
                        const PictureSteps& steps, TBitmap& bitmap);
// The same for a file held in memory.
Picture ReadSlotPicture(int slot, const std::string& name, std::span<const std::uint8_t> bytes,
                        const PictureSteps& steps, TBitmap& bitmap);

// An error of slot (0..3), whose file is name, as the command line says it: "slot N (<name>):
// <the window's text of the error>".
Error SlotError(int slot, const std::string& name, const Error& error);

// Takes a decoded picture through steps, as ReadSlotPicture does, for a picture decoded elsewhere
// (by the browser, say).
void TakeSteps(Picture& picture, const PictureSteps& steps);

// A picture as a container stores it: width x height RGB565 values, rows top first, as
// ContainerWriter::WriteRgb565 takes them. A picture of no pixels keeps its width and height and
// has no values.
struct Rgb565Picture {
  int width = 0;
  int height = 0;
  PixelBuffer<std::uint16_t> pixels;  // null when the picture has no pixels
};

// For a compose without options: loads the picture of slot, the file name that starts at
// source's read position, for the container, as the window would write it. A BMP file, and a file
// of no known format, is decoded exactly as the window loads it (TBitmap::Load: the same
// pictures, errors and limits) but straight into RGB565, which is returned, with no working
// bitmap of the whole picture; bitmap is left as it was. Other formats are read as
// ReadSlotPicture reads them, into bitmap, and nothing is returned. The source is read once.
// Errors are named as ReadSlotPicture names them.
std::optional<Rgb565Picture> LoadSlotPicture(int slot, const std::string& name, ByteSource& source,
                                             TBitmap& bitmap);
// The same for a file held in memory.
std::optional<Rgb565Picture> LoadSlotPicture(int slot, const std::string& name,
                                             std::span<const std::uint8_t> bytes, TBitmap& bitmap);

// The BMP file at source's read position decoded as LoadSlotPicture decodes one, straight into
// RGB565, with the errors of TBitmap::Load: what a compose without options stores of it.
Rgb565Picture DecodeBmpRgb565(ByteSource& source);

// Makes bitmap a true-colour copy of picture.
void PutInBitmap(const Picture& picture, TBitmap& bitmap);

// The size of each slot's picture in a container about to be written; nothing for a slot without
// one.
using SlotSizes = std::array<std::optional<PictureSize>, kSlotCount>;

// Names each slot in checked whose picture's size is not expect, with that size, in one line;
// empty when there is none.
std::string NotExpectedSize(const SlotSizes& checked, const PictureSize& expect);
// Throws NotExpectedSize when it is not empty.
void CheckExpectedSize(const SlotSizes& checked, const PictureSize& expect);

// The warnings for the slots whose picture differs in size from the first picture's (slot 1's,
// where it has one): one line each, without the program's name.
std::vector<std::string> SizeWarnings(const SlotSizes& sizes);

}  // namespace quenbrel::imaging
