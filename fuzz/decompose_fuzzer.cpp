// Decompose on any container bytes, through the same job the window and the command line run. A
// run either completes or stops with a short read or a picture too large for the working bitmap;
// records come in slot order, and each leaves the working bitmap with the size it gives.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "files/byte_stream.h"
#include "fuzz/fuzz_support.h"
#include "jobs/jobs.h"
#include "files/little_endian.h"

namespace quenbrel::fuzz {
namespace {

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
  TBitmap bitmap;
  int records = 0;
  try {
    MemorySource source({data, size});
    ContainerReader reader;
    reader.Open(source);
    Decompose(reader, bitmap, [&](const DecomposedSlot& read) {
      Check(read.slot == records++, "records reported out of order");
      Check(read.accepted == RecordAccepted(read.record), "a record taken against its fields");
      Check(bitmap.Width() == std::max(read.record.Width, 0) &&
                bitmap.Height() == std::max(read.record.Height, 0),
            "the working bitmap does not have the record's size");
      // What the file front ends save, into memory: the saved picture loads back as the bitmap.
      if (!read.accepted) return;
      MemorySink saved;
      bitmap.SaveTo(saved);
      TBitmap loaded;
      loaded.LoadFromBytes(saved.Bytes());
      AsSaved(bitmap);
      Check(loaded.Width() == bitmap.Width() && loaded.Height() == bitmap.Height(),
            "the saved picture loads back at another size");
    });
  } catch (const Error& error) {
    const std::string text = error.what();
    Check(text == "Read beyond end of file" || text == "Out of system resources", text);
  }
  Check(records <= kSlotCount, "more than four records");
  return 0;
}
