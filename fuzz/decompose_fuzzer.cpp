// Decompose end to end on any container bytes, into a scratch folder, through the same sequence
// the window and the command line run. A run either completes or stops with a short read or a
// picture too large for the working bitmap; every slot it points at names its own BMP file, and
// after each record the working bitmap has the size the record gives.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_support.h"
#include "jobs/jobs.h"
#include "files/little_endian.h"
#include "files/paths.h"

namespace quenbrel::fuzz {
namespace {

class CheckingHost final : public HeadlessHost {
 public:
  void RecordDone(int slot, const ImageRecord& record, bool accepted,
                  const std::string& path) override {
    Check(slot == records_, "records reported out of order");
    ++records_;
    int width = std::max(record.Width, 0);
    int height = std::max(record.Height, 0);
    if (accepted) {
      Check(path == SlotFile(slot) && FileExists(path), "an accepted record without its file");
      // An empty picture is saved as a zero-byte file, which loads back as 0 x 0.
      if (width == 0 || height == 0) width = height = 0;
    } else {
      Check(path.empty() && SlotFile(slot).empty(), "a rejected record kept its slot");
    }
    Check(WorkingBitmap().Width() == width && WorkingBitmap().Height() == height,
          "the working bitmap does not have the record's size");
  }
  void ShowMessage(const std::string& text) override {
    Check(text == kDecomposeDone, "an unexpected message");
    ++messages_;
  }
  int Messages() const { return messages_; }

 private:
  int records_ = 0;
  int messages_ = 0;
};

// Every record read resizes the working bitmap, and an accepted one is saved at its full size
// however few of its pixels the file holds, so a few bytes can rightly cost a picture of
// kMaxPixels pixels, resized, saved and loaded. Inputs that would only measure that cost are
// left out above this many pixels; a record beyond kMaxPixels, which must be refused at once, is
// still fuzzed, and the tests cover the sizes in between.
constexpr std::int64_t kLargestPicture = std::int64_t{1} << 20;

// True when a record the run reads asks for a picture between kLargestPicture and kMaxPixels.
bool LargePicture(const std::uint8_t* data, std::size_t size) {
  std::size_t pos = kPreambleSize;
  for (int slot = 0; slot < kSlotCount && pos + kRecordSize <= size; ++slot) {
    const ImageRecord record{LoadI32le(data + pos), LoadI32le(data + pos + 4),
                             LoadI32le(data + pos + 8), LoadI32le(data + pos + 12),
                             LoadI32le(data + pos + 16)};
    pos += kRecordSize;
    const std::int64_t pixels =
        std::int64_t{std::max(record.Width, 0)} * std::max(record.Height, 0);
    if (pixels > TBitmap::kMaxPixels) return false;  // refused; the run ends here
    if (pixels > kLargestPicture) return true;
    if (!RecordAccepted(record)) continue;
    pos += std::min(static_cast<std::size_t>(RecordPixelBytes(record)), size - pos);
  }
  return false;
}

}  // namespace
}  // namespace quenbrel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quenbrel;
  using namespace quenbrel::fuzz;
  if (LargePicture(data, size)) return -1;  // not added to the corpus
  static const Scratch scratch;
  static const std::string folder = scratch.Folder("out");
  const std::string container = scratch.Write(kContainerName, data, size);

  CheckingHost host;
  bool completed = false;
  try {
    Decompose(host, container, folder);
    completed = true;
  } catch (const Error& error) {
    const std::string text = error.what();
    Check(text == "Read beyond end of file" || text == "Out of system resources", text);
  }
  Check(host.Messages() == (completed ? 1 : 0), "completion reported wrongly");
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const std::string& file = host.SlotFile(slot);
    Check(file.empty() || file == DecomposedFilePath(folder, slot), "a slot points elsewhere");
    Check(file.empty() || FileExists(file), "a slot points at a file that was not written");
    std::error_code ignored;
    std::filesystem::remove(DecomposedFilePath(folder, slot), ignored);
  }
  return 0;
}
