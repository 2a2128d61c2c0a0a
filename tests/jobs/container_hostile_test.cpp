// Containers that lie in their record fields, and containers cut at every byte, decomposed end to
// end into a temporary folder. Each case is pinned to how the run ends (its error text, or none)
// and to what every slot ends up with: the picture of the file it points at, cleared, or
// untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "bytes/byte_stream.h"
#include "io/by_path.h"
#include "jobs/jobs.h"
#include "tests/support/bmp_file.h"
#include "tests/support/bytes.h"
#include "tests/support/files.h"

namespace quenbrel {
namespace {

using test::Bytes;

constexpr char kShortRead[] = "Read beyond end of file";
constexpr char kOutOfResources[] = "Out of system resources";
constexpr char kUntouched[] = "untouched";
constexpr char kCleared[] = "cleared";

std::string Pixels(int count) {
  Bytes bytes;
  for (int i = 0; i < count; ++i) bytes.U16(static_cast<std::uint16_t>(0x1234 + 0x0F0F * i));
  return bytes.str();
}

// Decomposes bytes; gives the error text ("" when the run completed) and, per slot, "untouched"
// for a record never reached, "cleared" for one not accepted, or the "WxH" of the picture that
// the slot's file loads as.
struct Outcome {
  std::string error;
  std::vector<std::string> states = std::vector<std::string>(kSlotCount, kUntouched);
  std::vector<std::string> files = std::vector<std::string>(kSlotCount);
  DecomposedPicture picture;
};

void Decomposed(const test::TempDir& dir, const std::string& bytes, Outcome& run) {
  const std::string container = dir.File(kContainerName);
  const std::string folder = dir.Folder() + "out/";
  std::filesystem::create_directories(folder);
  test::WriteBytes(container, bytes);
  try {
    ContainerFileReader reader;
    reader.Open(container);
    Decompose(reader, run.picture, [&](const DecomposedSlot& read) {
      const auto at = static_cast<std::size_t>(read.slot);
      run.states[at] = kCleared;
      if (!read.accepted) return;
      run.files[at] = DecomposedFilePath(folder, read.slot);
      SaveDecomposedPicture(run.picture, run.files[at], PictureFile::kBmp);
    });
  } catch (const Error& error) {
    run.error = error.what();
  }
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const auto at = static_cast<std::size_t>(slot);
    const std::string file = DecomposedFilePath(folder, slot);
    if (run.files[at].empty()) {
      EXPECT_FALSE(std::filesystem::exists(file)) << "slot " << slot;
    } else {
      EXPECT_EQ(run.files[at], file);
      TBitmap picture;
      LoadBitmapFile(picture, file);
      run.states[at] = std::to_string(picture.Width()) + "x" + std::to_string(picture.Height());
    }
  }
}

struct RecordCase {
  const char* name;
  std::string records;  // what follows the preamble
  const char* error;
  std::vector<std::string> states;
};

void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

class HostileRecord : public ::testing::TestWithParam<RecordCase> {};

TEST_P(HostileRecord, DecomposesAsPinned) {
  const RecordCase& c = GetParam();
  test::TempDir dir;
  Outcome run;
  Decomposed(dir, Bytes().Preamble().str() + c.records, run);
  EXPECT_EQ(run.error, c.error);
  EXPECT_EQ(run.states, c.states);
}

std::string Record(std::int32_t width, std::int32_t height, std::int32_t data_size,
                   std::int32_t present, int parity = 1) {
  return Bytes().Record(parity, width, height, data_size, present).str();
}

const std::string kOneByOne = Record(1, 1, 2, 1, 2) + Pixels(1);

// An empty picture is saved as a zero-byte file, which loads as 0 x 0.
const RecordCase kRecordCases[] = {
    {"WidthZero", Record(0, 5, 0, 1), "", {"0x0", kUntouched, kUntouched, kUntouched}},
    {"WidthZeroOddSize",
     Record(0, 5, 1, 1) + kOneByOne,
     "",
     {"0x0", "1x1", kUntouched, kUntouched}},
    {"HeightZero", Record(5, 0, 0, 1) + kOneByOne, "", {"0x0", "1x1", kUntouched, kUntouched}},
    {"NegativeWidth", Record(-1, 3, -6, 1) + kOneByOne, "", {"0x0", "1x1", kUntouched, kUntouched}},
    {"NegativeHeight",
     Record(3, -1, -6, 1) + kOneByOne,
     "",
     {"0x0", "1x1", kUntouched, kUntouched}},
    // Both negative: six pixels at rows 0, -1, -2 that no picture holds; they are read all the
    // same, and the next record follows them.
    {"BothNegative",
     Record(-2, -3, 12, 1) + Pixels(6) + kOneByOne,
     "",
     {"0x0", "1x1", kUntouched, kUntouched}},
    {"HeightIntMin",
     Record(1, INT_MIN, 0, 1) + kOneByOne,
     "",
     {kCleared, "1x1", kUntouched, kUntouched}},
    {"HeightIntMinWidthZero",
     Record(0, INT_MIN, 0, 1) + kOneByOne,
     "",
     {"0x0", "1x1", kUntouched, kUntouched}},
    {"WidthIntMinHeightMinusOne",
     Record(INT_MIN, -1, 0, 1) + kOneByOne,
     "",
     {kCleared, "1x1", kUntouched, kUntouched}},
    {"BothIntMin",
     Record(INT_MIN, INT_MIN, 0, 1) + kOneByOne,
     "",
     {"0x0", "1x1", kUntouched, kUntouched}},
    {"MaxWidthOneRowRejected",
     Record(INT_MAX, 0, 7, 1) + kOneByOne,
     "",
     {kCleared, "1x1", kUntouched, kUntouched}},
    // Products that overflow 32 bits: accepted by the size test, refused by the working bitmap
    // before any pixel is read or any picture made.
    {"ProductWrapsToZero",
     Record(65536, 65536, 0, 1),
     kOutOfResources,
     {kUntouched, kUntouched, kUntouched, kUntouched}},
    {"ProductWrapsToMinusOne",
     Record(65537, 65535, -2, 1),
     kOutOfResources,
     {kUntouched, kUntouched, kUntouched, kUntouched}},
    {"ProductWrapsNegative",
     Record(46341, 46341, -4294934, 1) + Pixels(4),
     kOutOfResources,
     {kUntouched, kUntouched, kUntouched, kUntouched}},
    {"DataSizeMaxAccepted",
     Record(32767, 32769, INT_MAX, 1),
     kOutOfResources,
     {kUntouched, kUntouched, kUntouched, kUntouched}},
    {"DataSizeIntMinAccepted",
     Record(-32768, 32768, INT_MIN, 1) + kOneByOne,
     "",
     {"0x0", "1x1", kUntouched, kUntouched}},
    {"OneRowBeyondTheLimit",
     Record(16384, 16385, 2 * 16384 * 16385, 1) + Pixels(2),
     kOutOfResources,
     {kUntouched, kUntouched, kUntouched, kUntouched}},
    // Every record resizes the working bitmap, accepted or not.
    {"BeyondTheLimitNotPresent",
     kOneByOne + Record(16384, 16385, 0, 0),
     kOutOfResources,
     {"1x1", kUntouched, kUntouched, kUntouched}},
    {"TallAfterWideWithinTheLimit",
     Record(1 << 14, 1, 1 << 15, 1) + Pixels(1 << 14) + Record(1, 1 << 14, 1 << 15, 1) +
         Pixels(1 << 14),
     "",
     {"16384x1", "1x16384", kUntouched, kUntouched}},
    // The size test and the present flag.
    {"PresentMinusOne",
     Record(1, 1, 2, -1) + Pixels(1),
     "",
     {"1x1", kUntouched, kUntouched, kUntouched}},
    {"PresentZeroReadsNoPixels",
     Record(2, 1, 4, 0) + kOneByOne,
     "",
     {kCleared, "1x1", kUntouched, kUntouched}},
    {"SizeMismatchReadsThePixelsAsTheNextRecord",
     Record(2, 2, 6, 1) + Record(1, 1, 2, 1, 2) + Pixels(1),
     "",
     {kCleared, "1x1", kUntouched, kUntouched}},
    {"FiveRecordsReadFour",
     kOneByOne + kOneByOne + kOneByOne + kOneByOne + Record(9, 9, 0, 1),
     "",
     {"1x1", "1x1", "1x1", "1x1"}},
    // Cut files.
    {"CutInsideARecord",
     kOneByOne + Record(1, 1, 2, 1).substr(0, 7),
     kShortRead,
     {"1x1", kUntouched, kUntouched, kUntouched}},
    {"CutInsideAPixel",
     kOneByOne + Record(3, 2, 12, 1) + Pixels(2) + "x",
     kShortRead,
     {"1x1", kUntouched, kUntouched, kUntouched}},
    {"CutBetweenPixels",
     Record(3, 2, 12, 1) + Pixels(2),
     "",
     {"3x2", kUntouched, kUntouched, kUntouched}},
};

INSTANTIATE_TEST_SUITE_P(Table, HostileRecord, ::testing::ValuesIn(kRecordCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(HostileContainer, AFewBytesMayStillAskForALargeWhitePicture) {
  test::TempDir dir;
  Outcome run;
  Decomposed(dir, Bytes().Preamble().str() + Record(1024, 1024, 2 << 20, 1) + Pixels(2), run);
  EXPECT_EQ(run.error, "");
  ASSERT_EQ(run.states[0], "1024x1024");
  TBitmap picture;
  LoadBitmapFile(picture, run.files[0]);
  EXPECT_EQ(picture.Pixel(0, 0), DecodeRgb565(0x1234));
  EXPECT_EQ(picture.Pixel(1, 0), DecodeRgb565(0x1234 + 0x0F0F));
  EXPECT_EQ(picture.Pixel(2, 0), 0x00FFFFFFu);
  EXPECT_EQ(picture.Pixel(1023, 1023), 0x00FFFFFFu);
}

TEST(HostileContainer, ARefusedRecordLeavesTheWorkingBitmapAsItWas) {
  test::TempDir dir;
  Outcome run;
  Decomposed(
      dir,
      Bytes().Preamble().str() + Record(3, 2, 12, 1) + Pixels(6) + Record(4202692, 131072, 0, 0),
      run);
  EXPECT_EQ(run.error, kOutOfResources);
  EXPECT_EQ(run.picture.Width(), 3);
  EXPECT_EQ(run.picture.Height(), 2);
}

// A small container cut after every byte: the run stops with a short read inside the preamble, a
// record or a pixel, and completes at a record's start or between pixels, with each slot
// decomposed as far as the bytes go.
TEST(HostileContainer, EveryCutEndsAsTheBytesAllow) {
  struct Part {
    std::string record;
    int width, height, pixels;  // pixels that follow; 0 for a record not accepted
  };
  const std::vector<Part> parts = {
      {Record(2, 1, 4, 1), 2, 1, 2},
      {Record(1, 2, 5, 1, 2), 1, 2, 2},
      {Record(2, 1, 4, 0), 2, 1, 0},
      {Record(1, 1, 2, 1, 2), 1, 1, 1},
  };
  std::string whole = Bytes().Preamble().str();
  for (const Part& part : parts) whole += part.record + Pixels(part.pixels);

  for (std::size_t size = 0; size <= whole.size(); ++size) {
    SCOPED_TRACE("first " + std::to_string(size) + " bytes");
    std::string error;
    std::vector<std::string> states(kSlotCount, kUntouched);
    std::size_t pos = kPreambleSize;
    if (size < pos) error = kShortRead;
    for (int slot = 0; slot < kSlotCount && error.empty() && pos < size; ++slot) {
      const Part& part = parts[static_cast<std::size_t>(slot)];
      if (size - pos < kRecordSize) {
        error = kShortRead;
        break;
      }
      pos += kRecordSize;
      const std::size_t left = std::min<std::size_t>(size - pos, 2 * part.pixels);
      if (left % 2 == 1) {
        error = kShortRead;
        break;
      }
      pos += left;
      states[static_cast<std::size_t>(slot)] =
          part.pixels == 0 ? kCleared
                           : std::to_string(part.width) + "x" + std::to_string(part.height);
    }
    test::TempDir dir;
    Outcome run;
    Decomposed(dir, whole.substr(0, size), run);
    EXPECT_EQ(run.error, error);
    EXPECT_EQ(run.states, states);
  }
}

std::string Reversed(std::string bytes) {
  std::reverse(bytes.begin(), bytes.end());
  return bytes;
}

// A source that promises the bytes of the whole container while it holds only the first of them,
// as a file does that is cut short while it is read.
class ShrunkSource final : public ByteSource {
 public:
  ShrunkSource(const std::string& held, std::size_t promised)
      : source_({reinterpret_cast<const std::uint8_t*>(held.data()), held.size()}),
        promised_(static_cast<std::int64_t>(promised)) {}
  std::span<const std::uint8_t> Peek(std::size_t min) override { return source_.Peek(min); }
  void Skip(std::size_t count) override {
    source_.Skip(count);
    promised_ -= static_cast<std::int64_t>(count);
  }
  std::int64_t ExpectedRemaining() const override { return promised_; }

 private:
  MemorySource source_;
  std::int64_t promised_;
};

// The same, read at offsets as well, as a file is: DecomposedPicture leaves the pixels there.
class ShrunkSourceAtOffsets final : public PositionedSource {
 public:
  ShrunkSourceAtOffsets(const std::string& held, std::size_t promised)
      : held_({reinterpret_cast<const std::uint8_t*>(held.data()), held.size()}),
        front_(held, promised) {}
  std::span<const std::uint8_t> Peek(std::size_t min) override { return front_.Peek(min); }
  void Skip(std::size_t count) override {
    front_.Skip(count);
    offset_ += static_cast<std::int64_t>(count);
  }
  std::int64_t ExpectedRemaining() const override { return front_.ExpectedRemaining(); }
  std::int64_t Offset() const override { return offset_; }
  std::size_t ReadAt(std::int64_t offset, void* data, std::size_t size) override {
    return held_.ReadAt(offset, data, size);
  }

 private:
  MemorySource held_;
  ShrunkSource front_;
  std::int64_t offset_ = 0;
};

// The saved files, the error and then the working bitmap as a BMP file, of a decompose of held,
// through DecomposedPicture (from a source read at offsets, or front to back only) or through
// ReadSlot and a bitmap.
enum class Way { kReadSlot, kStraight, kAtOffsets };

std::vector<std::string> DecomposedInMemory(const std::string& held, std::size_t promised,
                                            Way way) {
  const bool straight = way != Way::kReadSlot;
  std::vector<std::string> out;
  const auto bytes = [](const MemorySink& sink) {
    return std::string(sink.Bytes().begin(), sink.Bytes().end());
  };
  // The reader outlives the picture's use: a picture read at offsets stays in the source.
  ShrunkSource front(held, promised);
  ShrunkSourceAtOffsets at_offsets(held, promised);
  ContainerReader reader;
  DecomposedPicture picture;
  TBitmap bitmap;
  try {
    if (way == Way::kAtOffsets) {
      reader.Open(at_offsets);
    } else {
      reader.Open(front);
    }
    reader.SkipPreamble();
    for (int slot = 0; slot < kSlotCount; ++slot) {
      const auto read = straight ? picture.Read(reader, slot) : ReadSlot(reader, slot, bitmap);
      if (!read) break;
      if (!read->accepted) continue;
      MemorySink file;
      if (straight) {
        picture.WriteTo(file, PictureFile::kBmp);
      } else {
        bitmap.SaveTo(file);
        AsSaved(bitmap);
      }
      out.push_back(bytes(file));
    }
    out.emplace_back();
  } catch (const Error& error) {
    out.emplace_back(error.what());
  }
  MemorySink last;
  (straight ? picture.Bitmap() : bitmap).SaveTo(last);
  out.push_back(bytes(last));
  return out;
}

// A container whose file ends early, though it promised all its bytes when the read began: the
// picture cut short keeps what the resizes left of the one before, exactly as in the working
// bitmap, wherever the cut falls.
TEST(HostileContainer, AFileCutWhileReadGivesTheWorkingBitmapsFiles) {
  const std::string preamble = Bytes().Preamble().str();
  const struct {
    const char* name;
    std::string container;
  } cases[] = {
      {"two records without pixels between the pictures",
       preamble + Record(3, 2, 12, 1) + Pixels(6) + Record(1, 5, 10, 0) + Record(3, 1, 6, 0) +
           Record(4, 3, 24, 1) + Pixels(12)},
      {"pictures of one size", preamble + Record(3, 2, 12, 1) + Pixels(6) + Record(3, 2, 12, 1) +
                                   Reversed(Pixels(6)) + Record(3, 2, 12, 1) + Pixels(6)},
  };
  for (const auto& [name, whole] : cases) {
    for (std::size_t size = kPreambleSize; size <= whole.size(); ++size) {
      SCOPED_TRACE(std::string(name) + ", first " + std::to_string(size) + " bytes");
      const std::string held = whole.substr(0, size);
      const auto window = DecomposedInMemory(held, whole.size(), Way::kReadSlot);
      EXPECT_EQ(DecomposedInMemory(held, whole.size(), Way::kStraight), window);
      EXPECT_EQ(DecomposedInMemory(held, whole.size(), Way::kAtOffsets), window);
    }
  }
}

// Pictures larger than a read of the file, left in it and read when saved, bottom row first:
// the files are the working bitmap's, whatever the file's buffer held on the way.
TEST(HostileContainer, LargePicturesInAFileGiveTheWorkingBitmapsFiles) {
  const std::string container = Bytes().Preamble().str() + Record(300, 200, 120000, 1) +
                                Pixels(60000) + Record(5, 4, 40, 0) + Record(200, 300, 120000, 1) +
                                Reversed(Pixels(60000)) + Record(3, 2, 12, 1) + Pixels(6);
  const test::TempDir dir;
  const std::string path = dir.File(kContainerName);
  test::WriteBytes(path, container);
  std::vector<std::string> straight;
  std::vector<std::string> window;
  {
    ContainerFileReader reader;
    reader.Open(path);
    DecomposedPicture picture;
    Decompose(reader, picture, [&](const DecomposedSlot& read) {
      if (!read.accepted) return;
      const std::string file = DecomposedFilePath(dir.Folder(), read.slot);
      SaveDecomposedPicture(picture, file, PictureFile::kBmp);
      straight.push_back(test::ReadBytes(file));
    });
  }
  ContainerFileReader reader;
  reader.Open(path);
  reader.SkipPreamble();
  TBitmap bitmap;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const auto read = ReadSlot(reader, slot, bitmap);
    ASSERT_TRUE(read);
    if (!read->accepted) continue;
    MemorySink file;
    bitmap.SaveTo(file);
    window.emplace_back(file.Bytes().begin(), file.Bytes().end());
  }
  ASSERT_EQ(window.size(), 3u);
  EXPECT_EQ(straight, window);
}

// A picture left in the container file is read when it is saved: where the file was cut since
// its record was read, the save fails with the reader's error and leaves no file behind.
TEST(HostileContainer, AFileCutBeforeItsPictureIsSavedGivesAShortReadAndNoFile) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows lets no other program cut a file while it is read";
#endif
  // 200 x 200 pixels, more than the first read of the file takes.
  const std::string container =
      Bytes().Preamble().str() + Record(200, 200, 80000, 1) + Pixels(40000);
  const test::TempDir dir;
  const std::string path = dir.File(kContainerName);
  test::WriteBytes(path, container);
  ContainerFileReader reader;
  reader.Open(path);
  reader.SkipPreamble();
  DecomposedPicture picture;
  ASSERT_TRUE(picture.Read(reader, 0));
  std::filesystem::resize_file(path, 1000);
  const std::string saved = dir.File("1.bmp");
  std::string error;
  try {
    SaveDecomposedPicture(picture, saved, PictureFile::kBmp);
  } catch (const IoError& e) {
    error = e.what();
  }
  EXPECT_EQ(error, kShortRead);
  EXPECT_FALSE(std::filesystem::exists(saved));
}

}  // namespace
}  // namespace quenbrel
