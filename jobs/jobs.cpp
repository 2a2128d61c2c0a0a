#include "jobs/jobs.h"

#include <algorithm>
#include <cstdint>

#include "files/files.h"
#include "files/paths.h"
#include "imaging/png_write.h"

namespace quenbrel {
namespace {

class BitmapSink final : public PixelSink {
 public:
  explicit BitmapSink(TBitmap& bitmap) : bitmap_(bitmap) {}
  void Put(std::int32_t x, std::int32_t y, const std::uint32_t* colours,
           std::int32_t count) override {
    bitmap_.SetRow(x, y, colours, count);
  }

 private:
  TBitmap& bitmap_;
};

// Width then height, as the record gives them; the result is the same in either order, so take
// the one whose intermediate picture is smaller. That way a resize that fits never fails
// because its intermediate step would not, and a size that cannot fit is refused before either
// step, so that a record of a few bytes never costs a large intermediate picture on its way to
// failing.
void ResizeTo(TBitmap& bitmap, std::int32_t width, std::int32_t height) {
  TBitmap::CheckSize(width, height);
  const std::int64_t width_first = std::int64_t{width} * bitmap.Height();
  const std::int64_t height_first = std::int64_t{bitmap.Width()} * height;
  if (width_first <= height_first) {
    bitmap.SetWidth(width);
    bitmap.SetHeight(height);
  } else {
    bitmap.SetHeight(height);
    bitmap.SetWidth(width);
  }
}

void SavePng(const TBitmap& bitmap, const std::string& path) {
  if (bitmap.Width() <= 0 || bitmap.Height() <= 0) {
    OutputFile empty;
    empty.Create(path, Links::kReplace);
    empty.Commit();
    return;
  }
  imaging::WritePng(
      path, bitmap.Width(), bitmap.Height(),
      [&bitmap](int y, std::uint32_t* colours) { bitmap.GetRow(0, y, colours, bitmap.Width()); },
      Links::kReplace);
}

}  // namespace

void BitmapPixels::Get(std::int32_t x, std::int32_t y, std::uint32_t* colours,
                       std::int32_t count) {
  bitmap_.GetRow(x, y, colours, count);
}

// True-colour words are the colours with the top byte set, which the writer ignores.
const std::uint32_t* BitmapPixels::Row(std::int32_t x, std::int32_t y, std::int32_t count) {
  if (!view_.true_colour || view_.pixels == nullptr || x < 0 || y < 0 || count < 0 ||
      y >= view_.height || x > view_.width - count) {
    return nullptr;
  }
  return reinterpret_cast<const std::uint32_t*>(view_.pixels + y * view_.stride) + x;
}

void PicturePixels::Get(std::int32_t x, std::int32_t y, std::uint32_t* colours,
                        std::int32_t count) {
  std::copy_n(picture_.Row(y) + x, count, colours);
}

void WriteSlot(ContainerWriter& writer, int slot, const SlotPicture& picture) {
  writer.WriteImageRecord(slot, picture.width, picture.height, picture.Present() ? 1 : 0);
  if (picture.rgb565 != nullptr) {
    writer.WriteRgb565(picture.width, picture.height, picture.rgb565->pixels.get());
  } else if (picture.pixels != nullptr) {
    writer.WritePixelData(picture.width, picture.height, *picture.pixels);
  }
}

void Compose(ContainerWriter& writer, const std::array<SlotPicture, kSlotCount>& slots) {
  writer.WritePreamble();
  SlotPicture before;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const SlotPicture& picture = slots[static_cast<std::size_t>(slot)];
    if (picture.Present()) before = picture;
    WriteSlot(writer, slot, picture.Present() ? picture : SlotPicture{before.width, before.height});
  }
}

std::string DecomposedFilePath(const std::string& folder, int slot, PictureFile type) {
  return folder + IntToStr(slot + 1) + (type == PictureFile::kPng ? ".png" : ".bmp");
}

std::optional<DecomposedSlot> ReadSlot(ContainerReader& reader, int slot, TBitmap& bitmap) {
  if (reader.AtEnd()) return std::nullopt;
  DecomposedSlot read{.slot = slot, .record = reader.ReadImageRecord()};
  // Every decoded colour must survive the save, whatever picture was loaded before.
  bitmap.ConvertToTrueColour();
  ResizeTo(bitmap, read.record.Width, read.record.Height);
  read.accepted = RecordAccepted(read.record);
  if (read.accepted) {
    BitmapSink sink(bitmap);
    reader.ReadPixelData(read.record, sink);
  }
  return read;
}

void AsSaved(TBitmap& bitmap) {
  if (bitmap.Width() == 0 || bitmap.Height() == 0) {
    bitmap.SetWidth(0);
    bitmap.SetHeight(0);
  }
}

void SaveDecomposedPicture(TBitmap& bitmap, const std::string& path, PictureFile type) {
  if (type == PictureFile::kPng) {
    SavePng(bitmap, path);
  } else {
    bitmap.SaveToFile(path, Links::kReplace);
  }
  AsSaved(bitmap);
}

void Decompose(ContainerReader& reader, TBitmap& bitmap,
               const std::function<void(const DecomposedSlot&)>& keep) {
  reader.SkipPreamble();
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const std::optional<DecomposedSlot> read = ReadSlot(reader, slot, bitmap);
    if (!read) break;
    keep(*read);
    if (read->accepted) AsSaved(bitmap);
  }
}

}  // namespace quenbrel
