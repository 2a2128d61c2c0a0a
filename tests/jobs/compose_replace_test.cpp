// Compose and replace as functions over bytes in memory, as a front end without files runs them.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "container/info.h"
#include "bytes/byte_stream.h"
#include "jobs/jobs.h"
#include "jobs/replace.h"
#include "io/by_path.h"

namespace quenbrel {
namespace {

using imaging::Picture;

// Gives each pixel a value made from the seed and its index, masked to 24 bits so the top byte is
// always zero; for seed 1, pixel 0 is 0x9E3779B1 & 0xFFFFFF = 0x3779B1.
Picture Pattern(int width, int height, std::uint32_t seed) {
  Picture picture = Picture::Filled(width, height, 0);
  for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
    picture.pixels[i] = static_cast<std::uint32_t>(seed * 2654435761u + i * 40503u) & 0x00FFFFFFu;
  }
  return picture;
}

// The container compose writes for the pictures, a slot without one where there is none.
std::vector<std::uint8_t> Composed(const std::array<const Picture*, kSlotCount>& pictures) {
  // The slots hold pointers into these PicturePixels, so this array must outlive the Compose call
  // below.
  std::array<std::optional<PicturePixels>, kSlotCount> pixels;
  std::array<SlotPicture, kSlotCount> slots;
  for (std::size_t slot = 0; slot < kSlotCount; ++slot) {
    // A null picture leaves the slot default-built, which Compose writes as a slot with no
    // picture.
    if (pictures[slot] == nullptr) continue;
    slots[slot] = {pictures[slot]->width, pictures[slot]->height,
                   &pixels[slot].emplace(*pictures[slot])};
  }
  MemorySink sink;
  ContainerFileWriter writer;
  writer.Create(sink);
  Compose(writer, slots);
  writer.Close();
  return sink.Take();
}

TEST(ComposeInMemory, EmptySlotsTakeTheSizeOfThePictureBefore) {
  const Picture a = Pattern(3, 2, 1);
  const std::vector<std::uint8_t> bytes = Composed({&a, nullptr, nullptr, nullptr});
  // The only pixel bytes are the 3 x 2 picture's 6 pixels at 2 bytes each; the empty slots add
  // none.
  ASSERT_EQ(bytes.size(), 164u + 2 * 6);
  MemorySource source(bytes);
  const ContainerInfo info = InspectContainer(source);
  EXPECT_TRUE(info.faults.empty());
  ASSERT_EQ(info.images.size(), 4u);
  for (int slot = 1; slot < 4; ++slot) {
    const ImageRecord& record = info.images[static_cast<std::size_t>(slot)].record;
    // Each empty slot repeats the 3 x 2 size and 12-byte size of slot 0, with a 0 last field.
    EXPECT_EQ(record, (ImageRecord{RecordParity(slot), 3, 2, 12, 0})) << slot;
  }
}

TEST(ReplaceInMemory, GivesWhatComposeOfTheResultingPicturesGives) {
  const Picture a = Pattern(4, 3, 1), b = Pattern(5, 2, 2), d = Pattern(6, 4, 3),
                n = Pattern(3, 5, 4);
  const std::vector<std::uint8_t> old = Composed({&a, &b, nullptr, &d});
  MemorySource inspected(old);
  const ContainerInfo info = InspectContainer(inspected);

  SlotChanges changes;
  changes[1] = {SlotChange::kPicture, n};
  changes[3] = {SlotChange::kNoPicture, {}};
  // A fresh source, since InspectContainer has already read through the first one.
  MemorySource source(old);
  ContainerFileReader reader;
  reader.Open(source);
  MemorySink sink;
  ContainerFileWriter writer;
  writer.Create(sink);
  // Slot 0 is kept, slot 1 takes n, slot 2 stays empty and slot 3 loses d, which is the container
  // the expectation composes.
  ReplaceSlots(reader, info, changes, writer);
  writer.Close();
  EXPECT_EQ(sink.Take(), Composed({&a, &n, nullptr, nullptr}));
}

}  // namespace
}  // namespace quenbrel
