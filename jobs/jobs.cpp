#include "jobs/jobs.h"

#include <algorithm>
#include <cstdint>
#include <vector>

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

// Takes a record's pixels into the file it is saved as, counting them.
class FileSink final : public PixelSink {
 public:
  explicit FileSink(Bmp24File& file) : file_(file) {}
  void Put(std::int32_t x, std::int32_t y, const std::uint32_t* colours,
           std::int32_t count) override {
    file_.SetRow(x, y, colours, count);
    pixels_ += count;
  }
  std::int64_t Pixels() const { return pixels_; }

 private:
  Bmp24File& file_;
  std::int64_t pixels_ = 0;
};

// ReadSlot after the record: the bitmap takes the record's size and then its pixels.
void ReadRecordInto(ContainerReader& reader, DecomposedSlot& read, TBitmap& bitmap) {
  // Every decoded colour must survive the save, whatever picture was loaded before.
  bitmap.ConvertToTrueColour();
  ResizeTo(bitmap, read.record.Width, read.record.Height);
  read.accepted = RecordAccepted(read.record);
  if (read.accepted) {
    BitmapSink sink(bitmap);
    reader.ReadPixelData(read.record, sink);
  }
}

}  // namespace

void BitmapPixels::Get(std::int32_t x, std::int32_t y, std::uint32_t* colours, std::int32_t count) {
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
  Compose(writer, [&slots](int slot) { return slots[static_cast<std::size_t>(slot)]; });
}

void Compose(ContainerWriter& writer, const std::function<SlotPicture(int slot)>& picture_of) {
  writer.WritePreamble();
  SlotPicture before;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const SlotPicture picture = picture_of(slot);
    if (picture.Present()) before = picture;
    WriteSlot(writer, slot, picture.Present() ? picture : SlotPicture{before.width, before.height});
  }
}

std::string DecomposedFilePath(const std::string& folder, int slot, PictureFile type) {
  return folder + std::to_string(slot + 1) + (type == PictureFile::kPng ? ".png" : ".bmp");
}

std::optional<DecomposedSlot> ReadSlot(ContainerReader& reader, int slot, TBitmap& bitmap) {
  if (reader.AtEnd()) return std::nullopt;
  DecomposedSlot read{.slot = slot, .record = reader.ReadImageRecord()};
  ReadRecordInto(reader, read, bitmap);
  return read;
}

void AsSaved(TBitmap& bitmap) {
  if (bitmap.Width() == 0 || bitmap.Height() == 0) {
    bitmap.SetWidth(0);
    bitmap.SetHeight(0);
  }
}

void WriteDecomposedPicture(const TBitmap& bitmap, ByteSink& sink, PictureFile type) {
  if (type == PictureFile::kBmp) {
    bitmap.SaveTo(sink);
  } else if (bitmap.Width() > 0 && bitmap.Height() > 0) {
    imaging::WritePng(sink, bitmap.Width(), bitmap.Height(), [&bitmap](int y, std::uint32_t* row) {
      bitmap.GetRow(0, y, row, bitmap.Width());
    });
  }
}

std::optional<DecomposedSlot> DecomposedPicture::Read(ContainerReader& reader, int slot) {
  if (reader.AtEnd()) return std::nullopt;
  DecomposedSlot read{.slot = slot, .record = reader.ReadImageRecord()};
  const ImageRecord& record = read.record;
  read.accepted = RecordAccepted(record);
  if (read.accepted && record.Width > 0 && record.Height > 0 &&
      reader.ExpectedRemaining() >= RecordPixelBytes(record)) {
    ReadStraight(reader, record);
  } else if (file_ && !read.accepted) {
    // ResizeTo, on paper: what is kept of the file is what lies within every size since.
    TBitmap::CheckSize(record.Width, record.Height);
    size_ = {std::max(record.Width, 0), std::max(record.Height, 0)};
    kept_ = {std::min(kept_.width, size_.width), std::min(kept_.height, size_.height)};
  } else {
    ReadRecordInto(reader, read, Bitmap());
  }
  return read;
}

void DecomposedPicture::ReadStraight(ContainerReader& reader, const ImageRecord& record) {
  if (File() && file_->Width() == record.Width && file_->Height() == record.Height) {
    // The picture before has the record's size: where the record's pixels end early, its pixels
    // are what ReadSlot keeps, so the record's pixels go over them in place.
    FileSink sink(*file_);
    reader.ReadPixelData(record, sink);
    return;
  }
  // What ReadSlot does to the bitmap before it can fail, for a failure to leave.
  if (!file_) bitmap_.ConvertToTrueColour();
  TBitmap::CheckSize(record.Width, record.Height);
  Bmp24File file(record.Width, record.Height);
  FileSink sink(file);
  // Where the file turns out shorter than it was (it changed meanwhile), the bitmap is what
  // ReadSlot leaves: the picture before, resized, then the pixels that came.
  const auto replay = [&] {
    TBitmap& bitmap = Bitmap();
    ResizeTo(bitmap, record.Width, record.Height);
    std::vector<std::uint32_t> colours(static_cast<std::size_t>(record.Width));
    for (std::int64_t pixel = 0; pixel < sink.Pixels();) {
      const auto y = static_cast<int>(pixel / record.Width);
      const auto x = static_cast<int>(pixel % record.Width);
      const auto count =
          static_cast<int>(std::min<std::int64_t>(record.Width - x, sink.Pixels() - pixel));
      file.GetRow(x, y, colours.data(), count);
      bitmap.SetRow(x, y, colours.data(), count);
      pixel += count;
    }
  };
  try {
    reader.ReadPixelData(record, sink);
  } catch (...) {
    replay();
    throw;
  }
  if (sink.Pixels() < RecordPixelCount(record)) {
    replay();
    return;
  }
  file_.emplace(std::move(file));
  size_ = kept_ = {record.Width, record.Height};
  bitmap_ = TBitmap();  // its memory is not needed while the file holds the picture
}

const Bmp24File* DecomposedPicture::File() const {
  return file_ && kept_ == size_ && size_ == Size{file_->Width(), file_->Height()} ? &*file_
                                                                                   : nullptr;
}

TBitmap& DecomposedPicture::Bitmap() {
  if (file_) {
    bitmap_.LoadFromBytes(file_->Bytes());
    file_.reset();
    ResizeTo(bitmap_, kept_.width, kept_.height);
    ResizeTo(bitmap_, size_.width, size_.height);
  }
  return bitmap_;
}

void DecomposedPicture::AsSaved() {
  if (!file_) {
    quenbrel::AsSaved(bitmap_);
  } else if (size_.width == 0 || size_.height == 0) {
    size_ = kept_ = {};
  }
}

void DecomposedPicture::WriteTo(ByteSink& sink, PictureFile type) {
  if (const Bmp24File* file = File(); file && type == PictureFile::kBmp) {
    sink.Write(file->Bytes().data(), file->Bytes().size());
  } else {
    WriteDecomposedPicture(Bitmap(), sink, type);
  }
}

void Decompose(ContainerReader& reader, DecomposedPicture& picture,
               const std::function<void(const DecomposedSlot&)>& keep) {
  reader.SkipPreamble();
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const std::optional<DecomposedSlot> read = picture.Read(reader, slot);
    if (!read) break;
    keep(*read);
    if (read->accepted) picture.AsSaved();
  }
}

}  // namespace quenbrel
