// The verdict on containers, each pinned to OK or NOT OK with its reasons and warnings: what one
// compose wrote, each fault of the structure, sizes, slot 1 without a picture, fields compose
// would not write, and a picture that a decompose and a compose cannot give back.
#include "jobs/verify.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "jobs/jobs.h"
#include "tests/support/bytes.h"
#include "io/by_path.h"

namespace quenbrel {
namespace {

using imaging::Picture;
using imaging::PictureSize;
using test::ByteSpan;
using test::Bytes;

// What compose writes for pictures of these sizes, a slot without one where there is none.
std::string Composed(const std::array<std::optional<PictureSize>, kSlotCount>& sizes) {
  // Three parallel arrays: each slot of slots holds a pointer into pixels, so all three must stay
  // alive until Compose has run, which they do because they live to the end of the function.
  std::array<Picture, kSlotCount> pictures;
  std::array<std::optional<PicturePixels>, kSlotCount> pixels;
  std::array<SlotPicture, kSlotCount> slots;
  for (std::size_t slot = 0; slot < kSlotCount; ++slot) {
    // A size of nullopt leaves the slot default-built, which is how a slot without a picture
    // reaches Compose.
    if (!sizes[slot]) continue;
    Picture& picture = pictures[slot] = Picture::Filled(sizes[slot]->width, sizes[slot]->height, 0);
    // Colours of every kind, each slot its own.
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
      // The pixel index and the slot number both feed the value, so neighbouring pixels differ and
      // two slots of one size still hold different pictures; the mask keeps the top byte zero.
      picture.pixels[i] = static_cast<std::uint32_t>(i * 40503u + slot * 977u) & 0x00FFFFFFu;
    }
    // Width and height come from the size, and the pixel pointer is to the PicturePixels just
    // built from this slot's picture.
    slots[slot] = {sizes[slot]->width, sizes[slot]->height, &pixels[slot].emplace(pictures[slot])};
  }
  // The writer must be created on the sink before Compose and closed after it, and only then are
  // the sink's bytes read.
  MemorySink sink;
  ContainerFileWriter writer;
  writer.Create(sink);
  Compose(writer, slots);
  writer.Close();
  const auto bytes = sink.Bytes();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

constexpr PictureSize k3x2{3, 2};
// Four 3 x 2 pictures, built once for the whole suite. Each image record is kRecordSize header
// bytes plus 12 pixel bytes (6 pixels at 2 bytes each), so record n starts at kPreambleSize + (n -
// 1) * (kRecordSize + 12). The cut-short cases below slice this string at those offsets.
const std::string kFour3x2 = Composed({k3x2, k3x2, k3x2, k3x2});

// Two bytes per pixel, as in the records' data sizes: PixelBytes(6) gives 12 bytes, the size a 3 x
// 2 record carries.
std::string PixelBytes(int count) {
  std::string bytes;
  for (int i = 0; i < 2 * count; ++i) bytes.push_back(static_cast<char>(i * 37 + 5));
  return bytes;
}

struct VerdictCase {
  const char* name;
  std::string container;
  // The screen size the pictures must have; nullopt means the size is not checked.
  std::optional<PictureSize> expect;
  // The verdict is OK exactly when this list is empty, which the test checks through Ok().
  std::vector<std::string> reasons;  // none: OK
  std::vector<std::string> warnings;
  // Cases whose file cannot be read through to the end set this to false.
  bool round_trip_checked = true;
};

// The case is printed by its name alone, not as its container bytes.
void PrintTo(const VerdictCase& c, std::ostream* os) { *os << c.name; }

std::vector<VerdictCase> VerdictCases() {
  // The preamble is the header word and four placeholder records: 4 + 4 * 20 = 84 bytes, the size
  // named when the preamble is cut at 50.
  const std::string pre = Bytes().Preamble().str();
  return {
      {"ComposeWroteFourPictures", kFour3x2, std::nullopt, {}, {}},
      {"ComposeWroteSlotsWithoutPictures", Composed({k3x2, std::nullopt, k3x2, std::nullopt}),
       std::nullopt, {}, {}},
      {"ExpectedSizeMet", kFour3x2, k3x2, {}, {}},
      {"ExpectedSizeNotMet",
       Composed({k3x2, std::nullopt, PictureSize{2, 2}, k3x2}),
       PictureSize{800, 480},
       {"Not the expected 800 x 480: slot 1 is 3 x 2, slot 3 is 2 x 2, slot 4 is 3 x 2"},
       {}},
      {"MixedSizes",
       Composed({k3x2, PictureSize{2, 2}, k3x2, PictureSize{3, 1}}),
       std::nullopt,
       {"slot 2 is 2 x 2, slot 1 is 3 x 2: a device shows pictures of one screen size",
        "slot 4 is 3 x 1, slot 1 is 3 x 2: a device shows pictures of one screen size"},
       {}},
      {"ThePreambleCutShort",
       pre.substr(0, 50),
       std::nullopt,
       {"the file ends inside the preamble, at 50 of 84 bytes", "slot 1 holds no picture"},
       {},
       false},
      {"FewerThanFourImageRecords",
       kFour3x2.substr(0, kPreambleSize + 2 * (kRecordSize + 12)),
       std::nullopt,
       {"the file holds 2 image records, compose writes 4"},
       {},
       false},
      {"ARecordCutShort",
       kFour3x2.substr(0, kPreambleSize + 2 * (kRecordSize + 12) + 6),
       std::nullopt,
       {"image record 3: record cut short, 6 of 20 bytes"},
       {},
       false},
      {"PixelDataCutShort",
       kFour3x2.substr(0, kFour3x2.size() - 4),
       std::nullopt,
       {"image record 4: pixel data cut short, 8 of 12 bytes"},
       {},
       false},
      {"BytesAfterTheFourthRecord",
       kFour3x2 + "xyz",
       std::nullopt,
       {"3 bytes after the four image records, compose writes none"},
       {},
       false},
      {"APictureWhoseDataSizeDoesNotMatch",
       Bytes()
           .Raw(kFour3x2.substr(0, kPreambleSize + kRecordSize + 12))
           .Record(2, 2, 2, 6, 1)
           .Raw(kFour3x2.substr(kPreambleSize + 2 * (kRecordSize + 12)))
           .str(),
       std::nullopt,
       {"image record 2: data size 6 / 2 is 3, not width x height 4"},
       {"image record 2: data size 6, compose writes 8 for 2 x 2"},
       false},
      {"APictureTooLargeForTheWorkingBitmap",
       Bytes().Raw(pre).Record(1, 100000, 100000, 0, 0).str(),
       std::nullopt,
       {"image record 1: 100000 x 100000 is too large for the working bitmap",
        "slot 1 holds no picture"},
       {},
       false},
      {"SlotOneWithoutAPicture",
       Bytes()
           .Raw(pre)
           .Record(1, 3, 2, 12, 0)
           .Raw(kFour3x2.substr(kPreambleSize + kRecordSize + 12))
           .str(),
       std::nullopt,
       {"slot 1 holds no picture"},
       {"image record 1: no picture, compose always writes slot 1 with one"}},
      // Fields in forms compose never writes, each named; the pictures are all there.
      {"OddFieldForms",
       Bytes()
           .I32(7)
           .Record(1, kPlaceholderWidth, kPlaceholderHeight, 0, 0)
           .Record(2, kPlaceholderWidth, 0, 0, 0)
           .Record(1, kPlaceholderWidth, kPlaceholderHeight, 5, 0)
           .Record(2, kPlaceholderWidth, kPlaceholderHeight, 0, 0)
           .Record(1, 3, 2, 13, 1)
           .Raw(PixelBytes(6))
           .Record(9, 3, 2, 12, 2)
           .Raw(PixelBytes(6))
           .Record(1, 5, 5, 50, 0)
           .Record(2, 3, 2, 12, 1)
           .Raw(PixelBytes(6))
           .str(),
       std::nullopt,
       {},
       {"header word 7, compose writes 8", "placeholder record 2: height 0, compose writes 4202692",
        "placeholder record 3: data size 5, compose writes 0",
        "image record 1: data size 13, compose writes 12 for 3 x 2",
        "image record 2: parity 9, compose writes 2",
        "image record 2: present flag 2, compose writes 1 or 0",
        "image record 3: no picture with size 5 x 5, compose gives it the size of the picture "
        "before it, 3 x 2"}},
      // Both sides negative: the reader takes 6 pixels, the working bitmap holds none of them.
      {"APictureADecomposeCannotGiveBack",
       Bytes()
           .Raw(pre)
           .Record(1, -2, -3, 12, 1)
           .Raw(PixelBytes(6))
           .Record(2, -2, -3, 12, 0)
           .Record(1, -2, -3, 12, 0)
           .Record(2, -2, -3, 12, 0)
           .str(),
       std::nullopt,
       {"slot 1: decompose and compose give back 0 pixel bytes, not the 12 the container holds"},
       {"image record 1: size -2 x -3, compose never writes a negative size",
        "image record 2: size -2 x -3, compose never writes a negative size",
        "image record 3: size -2 x -3, compose never writes a negative size",
        "image record 4: size -2 x -3, compose never writes a negative size"}},
  };
}

// Each VerdictCase runs as its own test, named after the case.
class Verify : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(Verify, GivesTheVerdictWithEveryReason) {
  const VerdictCase& c = GetParam();
  // Only the container and the expected size go in; each part of the verdict is then compared with
  // the case.
  const Verdict verdict = VerifyContainer(ByteSpan(c.container), c.expect);
  EXPECT_EQ(verdict.reasons, c.reasons);
  EXPECT_EQ(verdict.Ok(), c.reasons.empty());
  EXPECT_EQ(verdict.warnings, c.warnings);
  EXPECT_EQ(verdict.round_trip_checked, c.round_trip_checked);
  // The same verdict through a source, as a file gives it.
  MemorySource source(ByteSpan(c.container));
  const Verdict again = VerifyContainer(source, c.expect);
  EXPECT_EQ(again.reasons, verdict.reasons);
  EXPECT_EQ(again.digests, verdict.digests);
}

// Test names come from VerdictCase::name, so each name must stay unique and contain only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Containers, Verify, ::testing::ValuesIn(VerdictCases()),
                         [](const auto& p) { return std::string(p.param.name); });

// The digests are of the whole file and of the pixel bytes each accepted record has.
TEST(Verify, DigestsTheFileAndEachSlotsPixelBytes) {
  // Slot 2 has no picture and slot 3 is 0 x 5, a picture with no pixels, so the two kinds of empty
  // slot get different digests.
  const std::string container = Composed({k3x2, std::nullopt, PictureSize{0, 5}, k3x2});
  const Verdict verdict = VerifyContainer(ByteSpan(container), std::nullopt);
  ASSERT_TRUE(verdict.digests);
  EXPECT_EQ(verdict.digests->file, Sha256Of(ByteSpan(container)));
  // Slot 1's 12 pixel bytes start right after the preamble and the first record's header.
  const std::size_t first = kPreambleSize + kRecordSize;
  // Slot 4 is written last and carries 12 pixel bytes, so its pixels are the file's final 12
  // bytes.
  const std::size_t last = container.size() - 12;
  // One digest entry per slot, whether or not the slot holds a picture.
  ASSERT_EQ(verdict.digests->pixels.size(), 4u);
  EXPECT_EQ(verdict.digests->pixels[0], Sha256Of(ByteSpan(container.substr(first, 12))));
  // A slot without a picture has no digest at all.
  EXPECT_EQ(verdict.digests->pixels[1], std::nullopt) << "no picture";
  // A picture of no pixels is digested as an empty byte run.
  EXPECT_EQ(verdict.digests->pixels[2], Sha256Of({})) << "a picture of no pixels";
  EXPECT_EQ(verdict.digests->pixels[3], Sha256Of(ByteSpan(container.substr(last))));
}

}  // namespace
}  // namespace quenbrel
