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
#include "platform/paths.h"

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

}  // namespace
}  // namespace quenbrel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quenbrel;
  using namespace quenbrel::fuzz;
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
