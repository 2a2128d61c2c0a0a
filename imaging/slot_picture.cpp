#include "imaging/slot_picture.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "imaging/decode.h"
#include "imaging/process.h"
#include "files/errors.h"
#include "files/files.h"

namespace quenbrel::imaging {
namespace {

bool GoesToTheLoader(PictureFormat format) {
  return format == PictureFormat::kBmp || format == PictureFormat::kUnknown;
}

std::string SizeText(const PictureSize& size) {
  return std::to_string(size.width) + " x " + std::to_string(size.height);
}

// The bitmap's picture, with alpha where it is given (a byte a pixel, rows top first), else
// opaque.
Picture PictureOfBitmap(const TBitmap& bitmap, const std::vector<std::uint8_t>& alpha) {
  Picture picture = Picture::Filled(bitmap.Width(), bitmap.Height(), 0);
  if (picture.Empty()) return picture;
  for (int y = 0; y < picture.height; ++y) {
    std::uint32_t* row = picture.Row(y);
    bitmap.GetRow(0, y, row, picture.width);
    const std::size_t start = static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width);
    for (int x = 0; x < picture.width; ++x) {
      row[x] |= alpha.empty() ? kOpaque : std::uint32_t{alpha[start + x]} << 24;
    }
  }
  return picture;
}

void TakeSteps(Picture& picture, const PictureSteps& steps) {
  const std::uint32_t background = steps.background.value_or(0);
  Composite(picture, background);
  if (steps.fit) {
    picture = Fit(picture, steps.fit->width, steps.fit->height, background);
  } else if (steps.fill) {
    picture = Fill(picture, steps.fill->width, steps.fill->height, background);
  }
  if (steps.dither) Dither(picture);
}

// The slot and its file, then the text the window's error box shows for error, whole.
Error SlotError(int slot, const std::string& path, const Error& error) {
  return Error("slot " + std::to_string(slot + 1) + " (" + path + "): " +
               ErrorBoxText(error.what()));
}

}  // namespace

Picture ReadSlotPicture(int slot, const std::string& path, const PictureSteps& steps,
                        TBitmap& bitmap) {
  Picture picture;
  try {
    // One open and one pass for every format: the BMP decoder reads on from where recognising
    // the format left the file, which is its start.
    InputFile file;
    file.Open(path);
    LoadedPicture loaded = ReadPicture(file);
    if (GoesToTheLoader(loaded.format)) {
      std::vector<std::uint8_t> alpha;
      bitmap.Load(file, steps.Given() ? &alpha : nullptr);
      picture = PictureOfBitmap(bitmap, alpha);
    } else {
      picture = std::move(loaded.picture);
    }
    file.Close();
  } catch (const Error& e) {
    throw SlotError(slot, path, e);
  }
  TakeSteps(picture, steps);
  return picture;
}

void LoadSlotPicture(int slot, const std::string& path, TBitmap& bitmap) {
  LoadedPicture loaded;
  try {
    try {
      loaded = ReadPicture(path);
    } catch (const IoError&) {
      // The loader meets the same fault and reports it in the window's words.
    }
    if (GoesToTheLoader(loaded.format)) {
      bitmap.LoadFromFile(path);
      return;
    }
  } catch (const Error& e) {
    throw SlotError(slot, path, e);
  }
  TakeSteps(loaded.picture, PictureSteps{});
  PutInBitmap(loaded.picture, bitmap);
}

void PutInBitmap(const Picture& picture, TBitmap& bitmap) {
  // Emptied first, so that no step of the resize holds more than the new picture.
  bitmap.SetWidth(0);
  bitmap.ConvertToTrueColour();
  bitmap.SetHeight(picture.height);
  bitmap.SetWidth(picture.width);
  if (picture.Empty()) return;
  std::vector<std::uint32_t> row(static_cast<std::size_t>(picture.width));
  for (int y = 0; y < picture.height; ++y) {
    std::transform(picture.Row(y), picture.Row(y) + picture.width, row.begin(),
                   [](std::uint32_t colour) { return colour & 0x00FFFFFFu; });
    bitmap.SetRow(0, y, row.data(), picture.width);
  }
}

void CheckExpectedSize(const SlotSizes& checked, const PictureSize& expect) {
  std::string wrong;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const auto& size = checked[static_cast<std::size_t>(slot)];
    if (!size || *size == expect) continue;
    wrong += (wrong.empty() ? "" : ", ") +
             ("slot " + std::to_string(slot + 1) + " is " + SizeText(*size));
  }
  if (!wrong.empty()) throw Error("Not the expected " + SizeText(expect) + ": " + wrong);
}

std::vector<std::string> SizeWarnings(const SlotSizes& sizes) {
  std::vector<std::string> warnings;
  if (!sizes[0]) return warnings;
  for (int slot = 1; slot < kSlotCount; ++slot) {
    const auto& size = sizes[static_cast<std::size_t>(slot)];
    if (!size || *size == *sizes[0]) continue;
    warnings.push_back("slot " + std::to_string(slot + 1) + " is " + SizeText(*size) +
                       ", slot 1 is " + SizeText(*sizes[0]) +
                       ": a device shows pictures of one screen size");
  }
  return warnings;
}

}  // namespace quenbrel::imaging
