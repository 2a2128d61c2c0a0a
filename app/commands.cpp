#include "app/commands.h"

#include <optional>

#include "container/container.h"
#include "io/by_path.h"
#include "jobs/jobs.h"

namespace quenbrel {
namespace {

// Restores the default cursor however a command ends.
class BusyCursor {
 public:
  explicit BusyCursor(FormHost& form) : form_(form) { form_.BeginBusy(); }
  ~BusyCursor() { form_.EndBusy(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;

 private:
  FormHost& form_;
};

}  // namespace

void ComposeCommand(FormHost& form, const std::string& path) {
  ContainerFileWriter writer;
  writer.Create(path);
  const BusyCursor busy(form);
  std::optional<BitmapPixels> pixels;
  Compose(writer, [&](int slot) {
    const int present = form.ShowSlot(slot);
    form.ProcessMessages();
    // Read after the pump: the bitmap is the one the record describes.
    const TBitmap& bitmap = form.WorkingBitmap();
    pixels.emplace(bitmap);
    return SlotPicture{bitmap.Width(), bitmap.Height(), present == 1 ? &*pixels : nullptr};
  });
  // Success is reported only once the container is in place.
  writer.Close();
  form.ShowMessage(kComposeDone);
}

void DecomposeCommand(FormHost& form, const std::string& path, const std::string& folder) {
  // Made before the reader and so ended after it: however the run ends, the container is closed
  // first and the cursor reset after that.
  std::optional<BusyCursor> busy;
  ContainerFileReader reader;
  reader.Open(path);
  busy.emplace(form);
  reader.SkipPreamble();
  for (int slot = 0; slot < kSlotCount; ++slot) {
    form.ProcessMessages();
    TBitmap& bitmap = form.WorkingBitmap();
    const std::optional<DecomposedSlot> read = ReadSlot(reader, slot, bitmap);
    if (!read) break;
    if (read->accepted) {
      const std::string file = DecomposedFilePath(folder, slot);
      form.SetSlotFile(slot, file);
      SaveDecomposedPicture(bitmap, file, PictureFile::kBmp);
    } else {
      form.SetSlotFile(slot, std::string());
    }
    form.ShowSlot(slot);
  }
  form.ShowMessage(kDecomposeDone);
  reader.Close();
}

}  // namespace quenbrel
