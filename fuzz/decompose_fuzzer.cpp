// Decompose on any container bytes, through the same job the command line runs. A run either
// completes or stops with a short read or a picture too large for the working bitmap; records
// come in slot order, each leaves the picture with the size it gives, and every saved file and
// the error are those of the window's way, record by record into the working bitmap.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bytes/byte_stream.h"
#include "bytes/little_endian.h"
#include "fuzz/fuzz_support.h"
#include "jobs/jobs.h"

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

// The window's way: every record into the working bitmap (ReadSlot), each accepted picture saved.
// Gives the saved files' bytes and then the error's text, "" for none.
std::vector<std::string> ThroughTheWorkingBitmap(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> saved;
  TBitmap bitmap;
  try {
    MemorySource source({data, size});
    ContainerReader reader;
    reader.Open(source);
    reader.SkipPreamble();
    for (int slot = 0; slot < kSlotCount; ++slot) {
      const std::optional<DecomposedSlot> read = ReadSlot(reader, slot, bitmap);
      if (!read) break;
      if (!read->accepted) continue;
      MemorySink file;
      bitmap.SaveTo(file);
      saved.emplace_back(file.Bytes().begin(), file.Bytes().end());
      AsSaved(bitmap);
    }
  } catch (const Error& error) {
    saved.emplace_back(error.what());
    return saved;
  }
  saved.emplace_back();
  return saved;
}

}  // namespace
}  // namespace quenbrel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quenbrel;
  using namespace quenbrel::fuzz;
  if (LargePicture(data, size)) return -1;  // not added to the corpus
  DecomposedPicture picture;
  std::vector<std::string> saved;
  int records = 0;
  try {
    MemorySource source({data, size});
    ContainerReader reader;
    reader.Open(source);
    Decompose(reader, picture, [&](const DecomposedSlot& read) {
      Check(read.slot == records++, "records reported out of order");
      Check(read.accepted == RecordAccepted(read.record), "a record taken against its fields");
      Check(picture.Width() == std::max(read.record.Width, 0) &&
                picture.Height() == std::max(read.record.Height, 0),
            "the picture does not have the record's size");
      // What the file front ends save, into memory: the saved picture loads back at its size.
      if (!read.accepted) return;
      MemorySink file;
      picture.WriteTo(file, PictureFile::kBmp);
      saved.emplace_back(file.Bytes().begin(), file.Bytes().end());
      TBitmap loaded;
      loaded.LoadFromBytes(file.Bytes());
      Check(loaded.Width() == picture.Width() && loaded.Height() == picture.Height(),
            "the saved picture loads back at another size");
    });
    saved.emplace_back();
  } catch (const Error& error) {
    const std::string text = error.what();
    Check(text == "Read beyond end of file" || text == "Out of system resources", text);
    saved.push_back(text);
  }
  Check(records <= kSlotCount, "more than four records");
  Check(saved == ThroughTheWorkingBitmap(data, size),
        "the files or the error differ from the working bitmap's");
  return 0;
}
