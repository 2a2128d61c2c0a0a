// The pictures that compose and replace put into a container: read in any format the imaging
// library knows, or as a BMP by the working bitmap's own loader, then taken through the steps the
// options ask for.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "container/container.h"
#include "bitmap/bitmap.h"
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

// Reads the picture of slot (0..3) from path and takes it through steps; the result is opaque. A
// BMP file, and a file of no known format, goes through bitmap's loader with its errors and
// limits (bitmap is left holding it as loaded); its alpha channel, where it declares one, counts
// only when steps.Given(), and is read in the same pass. Other formats are decoded by the imaging
// library. Whatever the format, the file is opened and read once. Every error is thrown as
// "slot N (<path>): <the window's text of the error>".
Picture ReadSlotPicture(int slot, const std::string& path, const PictureSteps& steps,
                                 TBitmap& bitmap);

// For a compose without options: loads the picture of slot from path into bitmap. A BMP file, and
// a file of no known format, is loaded exactly as the window loads it; other formats as
// ReadSlotPicture reads them. Errors are named as ReadSlotPicture names them.
void LoadSlotPicture(int slot, const std::string& path, TBitmap& bitmap);

// Makes bitmap a true-colour copy of picture.
void PutInBitmap(const Picture& picture, TBitmap& bitmap);

// The size of each slot's picture in a container about to be written; nothing for a slot without
// one.
using SlotSizes = std::array<std::optional<PictureSize>, kSlotCount>;

// Throws, naming each slot and its size, when a slot in checked has a picture whose size is not
// expect.
void CheckExpectedSize(const SlotSizes& checked, const PictureSize& expect);

// The warnings for the slots whose picture differs in size from slot 1's: one line each, without
// the program's name.
std::vector<std::string> SizeWarnings(const SlotSizes& sizes);

}  // namespace quenbrel::imaging
