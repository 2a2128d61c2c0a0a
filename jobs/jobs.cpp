#include "jobs/jobs.h"

#include <cstdint>
#include <optional>

#include "imaging/png_write.h"
#include "files/files.h"
#include "files/paths.h"

namespace quenbrel {
namespace {

// Restores the default cursor however a job ends.
class BusyCursor {
 public:
  explicit BusyCursor(JobHost& host) : host_(host) { host_.BeginBusy(); }
  ~BusyCursor() { host_.EndBusy(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;

 private:
  JobHost& host_;
};

// The bitmap does not change while the writer reads it, so its view is taken once.
class BitmapSource final : public PixelSource {
 public:
  explicit BitmapSource(const TBitmap& bitmap) : bitmap_(bitmap), view_(bitmap.View()) {}
  void Get(std::int32_t x, std::int32_t y, std::uint32_t* colours, std::int32_t count) override {
    bitmap_.GetRow(x, y, colours, count);
  }
  // True-colour words are the colours with the top byte set, which the writer ignores.
  const std::uint32_t* Row(std::int32_t x, std::int32_t y, std::int32_t count) override {
    if (!view_.true_colour || view_.pixels == nullptr || x < 0 || y < 0 || count < 0 ||
        y >= view_.height || x > view_.width - count) {
      return nullptr;
    }
    return reinterpret_cast<const std::uint32_t*>(view_.pixels + y * view_.stride) + x;
  }

 private:
  const TBitmap& bitmap_;
  const BitmapView view_;
};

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

// The decompose's own outputs: a link or a FIFO at the name is replaced, never followed.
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

int HeadlessHost::ShowSlot(int slot) {
  if (slot < 0 || slot >= kSlotCount) return 0;
  if (!FileExists(slot_files_[slot])) return 0;
  bitmap_.LoadFromFile(slot_files_[slot]);
  return 1;
}

void HeadlessHost::ShowDecomposedSlot(int slot) {
  if (slot < 0 || slot >= kSlotCount || slot_files_[slot].empty()) return;
  // The saved file holds exactly the bitmap's true-colour pixels; only an empty picture, saved
  // as a zero-byte file, would come back different: as 0 x 0.
  if (bitmap_.Width() == 0 || bitmap_.Height() == 0) {
    bitmap_.SetWidth(0);
    bitmap_.SetHeight(0);
  }
}

void HeadlessHost::SetSlotFile(int slot, const std::string& path) { slot_files_.at(slot) = path; }

void Compose(JobHost& host, const std::string& path) {
  ContainerWriter writer;
  writer.Create(path);
  const BusyCursor busy(host);
  writer.WritePreamble();
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const int present = host.ShowSlot(slot);
    host.ProcessMessages();
    // Read after the pump: the bitmap is the one the record describes.
    const TBitmap& bitmap = host.WorkingBitmap();
    const int width = bitmap.Width();
    const int height = bitmap.Height();
    writer.WriteImageRecord(slot, width, height, present);
    if (present == 1) {
      BitmapSource source(bitmap);
      writer.WritePixelData(width, height, source);
    }
  }
  // Success is reported only once the container is in place.
  writer.Close();
  host.ShowMessage(kComposeDone);
}

std::string DecomposedFilePath(const std::string& folder, int slot, PictureFile type) {
  return folder + IntToStr(slot + 1) + (type == PictureFile::kPng ? ".png" : ".bmp");
}

void Decompose(JobHost& host, const std::string& path, const std::string& folder,
               PictureFile type) {
  // Made before the reader and so ended after it: however the run ends, the container is closed
  // first and the cursor reset after that. It starts once the container is open.
  std::optional<BusyCursor> busy;
  ContainerReader reader;
  reader.Open(path);
  busy.emplace(host);
  reader.SkipPreamble();
  for (int slot = 0; slot < kSlotCount; ++slot) {
    host.ProcessMessages();
    if (reader.AtEnd()) break;
    const ImageRecord record = reader.ReadImageRecord();

    TBitmap& bitmap = host.WorkingBitmap();
    // Every decoded colour must survive the save, whatever picture was loaded before.
    bitmap.ConvertToTrueColour();
    ResizeTo(bitmap, record.Width, record.Height);

    const bool accepted = RecordAccepted(record);
    std::string file;
    if (accepted) {
      BitmapSink sink(bitmap);
      reader.ReadPixelData(record, sink);
      file = DecomposedFilePath(folder, slot, type);
      host.SetSlotFile(slot, file);
      // The names are the program's own: a link planted there is replaced, never written through.
      if (type == PictureFile::kPng) {
        SavePng(bitmap, file);
      } else {
        bitmap.SaveToFile(file, Links::kReplace);
      }
    } else {
      host.SetSlotFile(slot, std::string());
    }
    host.ShowDecomposedSlot(slot);
    host.RecordDone(slot, record, accepted, file);
  }
  host.ShowMessage(kDecomposeDone);
  reader.Close();
}

}  // namespace quenbrel
