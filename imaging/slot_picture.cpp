#include "imaging/slot_picture.h"

#include <algorithm>
#include <array>
#include <functional>
#include <utility>
#include <vector>

#include "bitmap/bmp.h"
#include "bytes/errors.h"
#include "bytes/pixel_memory.h"
#include "imaging/decode.h"
#include "imaging/process.h"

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

// The picture of the file that starts at source's read position: a BMP (or a file of no known
// format) by bitmap's loader, with its alpha where steps are given, else by the imaging library.
Picture ReadAnyPicture(ByteSource& source, const PictureSteps& steps, TBitmap& bitmap) {
  LoadedPicture loaded = ReadPicture(source);
  if (!GoesToTheLoader(loaded.format)) return std::move(loaded.picture);
  std::vector<std::uint8_t> alpha;
  bitmap.Load(source, steps.Given() ? &alpha : nullptr);
  return PictureOfBitmap(bitmap, alpha);
}

// A picture of another format than BMP, without options, as the working bitmap holds it.
std::nullopt_t InBitmap(Picture picture, TBitmap& bitmap) {
  TakeSteps(picture, PictureSteps{});
  PutInBitmap(picture, bitmap);
  return std::nullopt;
}

// The picture read, with its errors named after the slot and its file, taken through steps.
Picture SteppedSlotPicture(int slot, const std::string& name, const PictureSteps& steps,
                           const std::function<Picture()>& read) {
  Picture picture;
  try {
    picture = read();
  } catch (const Error& e) {
    throw SlotError(slot, name, e);
  }
  TakeSteps(picture, steps);
  return picture;
}

// Takes a BMP decode straight into RGB565: each row, once decoded into a row of scratch, is
// converted into the picture, so that no copy of the whole picture at 4 bytes a pixel is made.
// The values are those the writer makes of the working bitmap's colours: palette rows through
// the palette, an index beyond it black.
class Rgb565Target final : public BmpTarget {
 public:
  void Start(const BmpFormat& format) override {
    picture_.width = format.width;
    picture_.height = format.height;
    const std::int64_t pixels = std::int64_t{format.width} * format.height;
    if (pixels == 0) return;
    picture_.pixels = AllocatePixels<std::uint16_t>(pixels, false);
    if (!format.Indexed()) {
      colours_ = AllocatePixels<std::uint32_t>(format.width, false);
      return;
    }
    indices_ = AllocatePixels<std::uint8_t>(format.width, false);
    for (std::size_t i = 0; i < format.palette.size(); ++i) {
      palette_[i] = EncodeRgb565(format.palette[i]);
    }
    // Rows an RLE file leaves out are index 0.
    if (format.sparse) std::fill_n(picture_.pixels.get(), pixels, palette_[0]);
  }

  std::uint8_t* IndexRow(int /*y*/) override { return indices_.get(); }
  std::uint32_t* ColourRow(int /*y*/) override { return colours_.get(); }

  void RowDone(int y) override {
    if (!picture_.pixels) return;  // a row of no pixels
    const auto width = static_cast<std::size_t>(picture_.width);
    std::uint16_t* row = picture_.pixels.get() + static_cast<std::size_t>(y) * width;
    if (indices_) {
      std::transform(indices_.get(), indices_.get() + width, row,
                     [this](std::uint8_t index) { return palette_[index]; });
    } else {
      EncodeRgb565(colours_.get(), row, width);
    }
  }

  Rgb565Picture Take() { return std::move(picture_); }

 private:
  Rgb565Picture picture_;
  PixelBuffer<std::uint8_t> indices_;         // the decoder's row of a palette file
  PixelBuffer<std::uint32_t> colours_;        // the decoder's row of any other
  std::array<std::uint16_t, 256> palette_{};  // in RGB565; black beyond the file's palette
};

}  // namespace

Error SlotError(int slot, const std::string& name, const Error& error) {
  return Error("slot " + std::to_string(slot + 1) + " (" + name +
               "): " + ErrorBoxText(error.what()));
}

Picture ReadSlotPicture(int slot, const std::string& name, ByteSource& source,
                        const PictureSteps& steps, TBitmap& bitmap) {
  // One pass for every format: the BMP decoder reads on from where recognising the format left
  // the source, which is its start.
  return SteppedSlotPicture(slot, name, steps,
                            [&] { return ReadAnyPicture(source, steps, bitmap); });
}

Picture ReadSlotPicture(int slot, const std::string& name, std::span<const std::uint8_t> bytes,
                        const PictureSteps& steps, TBitmap& bitmap) {
  MemorySource source(bytes);
  return ReadSlotPicture(slot, name, source, steps, bitmap);
}

std::optional<Rgb565Picture> LoadSlotPicture(int slot, const std::string& name, ByteSource& source,
                                             TBitmap& bitmap) {
  LoadedPicture loaded;
  try {
    loaded = ReadPicture(source);
    if (GoesToTheLoader(loaded.format)) {
      Rgb565Target target;
      DecodeBmp(source, target);
      return target.Take();
    }
  } catch (const Error& e) {
    throw SlotError(slot, name, e);
  }
  return InBitmap(std::move(loaded.picture), bitmap);
}

std::optional<Rgb565Picture> LoadSlotPicture(int slot, const std::string& name,
                                             std::span<const std::uint8_t> bytes, TBitmap& bitmap) {
  MemorySource source(bytes);
  return LoadSlotPicture(slot, name, source, bitmap);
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

Rgb565Picture DecodeBmpRgb565(ByteSource& source) {
  Rgb565Target target;
  DecodeBmp(source, target);
  return target.Take();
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

std::string NotExpectedSize(const SlotSizes& checked, const PictureSize& expect) {
  std::string wrong;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const auto& size = checked[static_cast<std::size_t>(slot)];
    if (!size || *size == expect) continue;
    wrong += (wrong.empty() ? "" : ", ") +
             ("slot " + std::to_string(slot + 1) + " is " + SizeText(*size));
  }
  return wrong.empty() ? wrong : "Not the expected " + SizeText(expect) + ": " + wrong;
}

void CheckExpectedSize(const SlotSizes& checked, const PictureSize& expect) {
  const std::string wrong = NotExpectedSize(checked, expect);
  if (!wrong.empty()) throw Error(wrong);
}

std::vector<std::string> SizeWarnings(const SlotSizes& sizes) {
  std::vector<std::string> warnings;
  const auto first = std::find_if(sizes.begin(), sizes.end(), [](const auto& s) { return !!s; });
  if (first == sizes.end()) return warnings;
  const std::string first_name = "slot " + std::to_string(first - sizes.begin() + 1);
  for (auto size = first + 1; size != sizes.end(); ++size) {
    if (!*size || **size == **first) continue;
    warnings.push_back("slot " + std::to_string(size - sizes.begin() + 1) + " is " +
                       SizeText(**size) + ", " + first_name + " is " + SizeText(**first) +
                       ": a device shows pictures of one screen size");
  }
  return warnings;
}

}  // namespace quenbrel::imaging
