// The reader, driven as a decompose drives it, over a table of files: which records come out,
// which pixels reach the sink, and which error ends the run; the same bytes read from memory
// give the same.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "bytes/byte_stream.h"
#include "container/container.h"
#include "io/by_path.h"
#include "tests/support/bytes.h"
#include "tests/support/files.h"

namespace quenbrel {
namespace {

using test::Bytes;

struct Pixel {
  int slot;
  std::int32_t x, y;
  std::uint32_t colour;
  friend bool operator==(const Pixel&, const Pixel&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Pixel& p) {
    return out << "slot " << p.slot << " (" << p.x << ", " << p.y << ") 0x" << std::hex << p.colour
               << std::dec;
  }
};

// Everything a run of the reader shows, in a form that compares as a whole.
struct Outcome {
  std::vector<ImageRecord> records;
  // ReadPixelData's result; -1 for a record not accepted, -2 where ReadPixelData threw.
  std::vector<std::int32_t> counts;
  std::vector<Pixel> pixels;
  int error = 0;  // the IoError's code, 0 when the run ended without one
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

std::ostream& operator<<(std::ostream& out, const ImageRecord& r) {
  return out << "{" << r.Parity << ", " << r.Width << ", " << r.Height << ", " << r.DataSize << ", "
             << r.Present << "}";
}

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  out << "records:";
  for (const auto& r : o.records) out << " " << r;
  out << "; counts:";
  for (auto c : o.counts) out << " " << c;
  out << "; pixels:";
  for (const auto& p : o.pixels) out << " [" << p << "]";
  return out << "; error " << o.error;
}

class RecordingSink : public PixelSink {
 public:
  RecordingSink(int slot, const ImageRecord& record, std::vector<Pixel>& pixels)
      : slot_(slot), width_(std::abs(std::int64_t{record.Width})), pixels_(pixels) {}
  void Put(std::int32_t x, std::int32_t y, const std::uint32_t* colours,
           std::int32_t count) override {
    // A run never leaves its row.
    EXPECT_GT(count, 0);
    EXPECT_LE(x + std::int64_t{count}, width_);
    for (std::int32_t i = 0; i < count; ++i) pixels_.push_back({slot_, x + i, y, colours[i]});
  }

 private:
  int slot_;
  std::int64_t width_;
  std::vector<Pixel>& pixels_;
};

// The decompose's calls: preamble, then up to four records, each read while the file has more,
// on the reader that open opens.
Outcome ReadContainer(const std::function<void(ContainerFileReader&)>& open) {
  Outcome outcome;
  ContainerFileReader reader;
  try {
    open(reader);
    reader.SkipPreamble();
    for (int slot = 0; slot < kSlotCount; ++slot) {
      if (reader.AtEnd()) break;
      const ImageRecord record = reader.ReadImageRecord();
      outcome.records.push_back(record);
      if (RecordAccepted(record)) {
        outcome.counts.push_back(-2);  // replaced below unless ReadPixelData throws
        RecordingSink sink(slot, record, outcome.pixels);
        outcome.counts.back() = reader.ReadPixelData(record, sink);
      } else {
        outcome.counts.push_back(-1);
      }
    }
    reader.Close();
  } catch (const IoError& e) {
    outcome.error = e.Code();
    EXPECT_STREQ(e.what(), IoErrorMessage(e.Code()).c_str());
  }
  return outcome;
}

Outcome ReadContainer(const std::string& path) {
  return ReadContainer([&path](ContainerFileReader& reader) { reader.Open(path); });
}

constexpr ImageRecord kEmpty1{2, 2, 1, 4, 0};
constexpr ImageRecord kEmpty2{1, 2, 1, 4, 0};
constexpr ImageRecord kEmpty3{2, 2, 1, 4, 0};

std::string Prefix(const std::string& bytes, std::size_t size) {
  return std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
}

struct ReaderCase {
  const char* name;
  std::string file;
  Outcome expected;
};

std::vector<ReaderCase> ReaderCases() {
  const ImageRecord example0{1, 2, 1, 4, 1};
  const Outcome example{{example0, kEmpty1, kEmpty2, kEmpty3},
                        {2, -1, -1, -1},
                        {{0, 0, 0, 0x000000F8}, {0, 1, 0, 0x00F80000}},
                        0};
  std::string zeroed = test::WorkedExample();
  std::fill(zeroed.begin(), zeroed.begin() + kPreambleSize, 0);
  const ImageRecord three_by_two{1, 3, 2, 12, 1};
  const ImageRecord one_by_two{1, 1, 2, 5, 1};

  return {
      {"WorkedExample", test::WorkedExample(), example},
      {"ZeroedPreambleReadsTheSame", zeroed, example},
      {"EmptyFile", {}, {{}, {}, {}, kReadBeyondEndOfFile}},
      {"ShorterThanPreamble",
       Prefix(test::WorkedExample(), 83),
       {{}, {}, {}, kReadBeyondEndOfFile}},
      {"ExactlyThePreamble", Bytes().Preamble().str(), {}},
      {"RecordCutAfterTwoBytes",
       Prefix(test::WorkedExample(), 86),
       {{}, {}, {}, kReadBeyondEndOfFile}},
      {"RecordCutAfterNineteenBytes",
       Prefix(test::WorkedExample(), 108 + 19),
       {{example0}, {2}, {{0, 0, 0, 0x000000F8}, {0, 1, 0, 0x00F80000}}, kReadBeyondEndOfFile}},
      {"PresentFlagTwo",
       Bytes().Preamble().Record({1, 1, 1, 2, 2}).U16(0x07E0).str(),
       {{{1, 1, 1, 2, 2}}, {1}, {{0, 0, 0, 0x0000FC00}}, 0}},
      {"PresentFlagMinusOne",
       Bytes().Preamble().Record({1, 1, 1, 2, -1}).U16(0x001F).str(),
       {{{1, 1, 1, 2, -1}}, {1}, {{0, 0, 0, 0x00F80000}}, 0}},
      {"PresentFlagZeroReadsNoPixels",
       Bytes().Preamble().Record({1, 1, 1, 2, 0}).Record({2, 1, 1, 2, 1}).U16(0xF800).str(),
       {{{1, 1, 1, 2, 0}, {2, 1, 1, 2, 1}}, {-1, 1}, {{1, 0, 0, 0x000000F8}}, 0}},
      {"DataSizeFiveForOneByTwo",
       Bytes().Preamble().Record(one_by_two).U16(0xF800).U16(0x07E0).str(),
       {{one_by_two}, {2}, {{0, 0, 0, 0x000000F8}, {0, 0, 1, 0x0000FC00}}, 0}},
      // The 8 bytes of pixel data behind a record that is not accepted and the 12 after them are
      // the next record: here an accepted 1 x 1 one, followed by its pixel.
      {"MismatchedRecordsPixelsAreTheNextRecord",
       Bytes()
           .Preamble()
           .Record({1, 2, 2, 6, 1})
           .I32(2)
           .I32(1)  // the 8 bytes of "pixel data"
           .I32(1)
           .I32(2)
           .I32(1)  // and the 12 after them
           .U16(0x001F)
           .str(),
       {{{1, 2, 2, 6, 1}, {2, 1, 1, 2, 1}}, {-1, 1}, {{1, 0, 0, 0x00F80000}}, 0}},
      {"CutThreeByTwoGivesTheFirstPixelsThenEnds",
       Bytes().Preamble().Record(three_by_two).U16(0xF800).U16(0x001F).str(),
       {{three_by_two}, {2}, {{0, 0, 0, 0x000000F8}, {0, 1, 0, 0x00F80000}}, 0}},
      {"OddTailFailsAtTheIncompletePixel",
       Bytes().Preamble().Record(three_by_two).U16(0xF800).U16(0x001F).Raw("\xE0").str(),
       {{three_by_two},
        {-2},
        {{0, 0, 0, 0x000000F8}, {0, 1, 0, 0x00F80000}},
        kReadBeyondEndOfFile}},
      {"WidthZeroReadsNothing",
       Bytes()
           .Preamble()
           .Record({1, 0, 5, 0, 1})
           .Record({2, 0, 5, 1, 1})
           .Record({1, 1, 1, 2, 1})
           .U16(0xFFFF)
           .str(),
       {{{1, 0, 5, 0, 1}, {2, 0, 5, 1, 1}, {1, 1, 1, 2, 1}},
        {0, 0, 1},
        {{2, 0, 0, 0x00F8FCF8}},
        0}},
      {"BytesAfterRecordThreeAreNotRead",
       Bytes()
           .Raw(test::WorkedExample())
           .Raw({0x01})  // would be an error if it were read as a record
           .str(),
       example},
      {"NegativeWidthReadsNothing",
       Bytes().Preamble().Record({1, -1, 3, -6, 1}).Record({2, 1, 1, 2, 1}).U16(0xF800).str(),
       {{{1, -1, 3, -6, 1}, {2, 1, 1, 2, 1}}, {0, 1}, {{1, 0, 0, 0x000000F8}}, 0}},
      // Both negative: the count is positive, the columns run 0..1 and the rows 0, -1.
      {"BothNegativeRunsUpward",
       Bytes()
           .Preamble()
           .Record({1, -2, -2, 8, 1})
           .U16(0xF800)
           .U16(0x07E0)
           .U16(0x001F)
           .U16(0xFFFF)
           .str(),
       {{{1, -2, -2, 8, 1}},
        {4},
        {{0, 0, 0, 0x000000F8},
         {0, 1, 0, 0x0000FC00},
         {0, 0, -1, 0x00F80000},
         {0, 1, -1, 0x00F8FCF8}},
        0}},
      {"ProductWrappingToZeroReadsNothing",
       Bytes().Preamble().Record({1, 65536, 65536, 0, 1}).Record({2, 1, 1, 2, 1}).U16(0).str(),
       {{{1, 65536, 65536, 0, 1}, {2, 1, 1, 2, 1}}, {0, 1}, {{1, 0, 0, 0}}, 0}},
      {"ProductWrappingNegativeReadsNothing",
       Bytes().Preamble().Record({1, 65537, 65535, -2, 1}).Record({2, 1, 1, 2, 1}).U16(0).str(),
       {{{1, 65537, 65535, -2, 1}, {2, 1, 1, 2, 1}}, {0, 1}, {{1, 0, 0, 0}}, 0}},
      {"ProductWrappingToTwoReadsTwo",
       Bytes().Preamble().Record({1, 3, 1431655766, 4, 1}).U16(0xF800).U16(0x001F).str(),
       {{{1, 3, 1431655766, 4, 1}}, {2}, {{0, 0, 0, 0x000000F8}, {0, 1, 0, 0x00F80000}}, 0}},
      // A record that claims a billion pixels costs nothing beyond the bytes that are there.
      {"HugeClaimCutShort",
       Bytes().Preamble().Record({1, 1, 1000000000, 2000000000, 1}).U16(0xF800).U16(0x001F).str(),
       {{{1, 1, 1000000000, 2000000000, 1}},
        {2},
        {{0, 0, 0, 0x000000F8}, {0, 0, 1, 0x00F80000}},
        0}},
      {"WideClaimCutShort",
       Bytes().Preamble().Record({1, 1073741823, 1, 2147483646, 1}).U16(0xF800).str(),
       {{{1, 1073741823, 1, 2147483646, 1}}, {1}, {{0, 0, 0, 0x000000F8}}, 0}},
  };
}

void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

class ReaderTable : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderTable, GivesTheRecordsPixelsAndError) {
  const test::TempDir folder;
  const std::string path = folder.File("StartUpRes.dll");
  test::WriteBytes(path, GetParam().file);
  EXPECT_EQ(ReadContainer(path), GetParam().expected);
}

// The same bytes from memory: the same records, pixels and error, and the source read exactly as
// far as the reader took them.
TEST_P(ReaderTable, FromMemoryGivesWhatTheFileGives) {
  MemorySource source(test::ByteSpan(GetParam().file));
  EXPECT_EQ(ReadContainer([&source](ContainerFileReader& reader) { reader.Open(source); }),
            GetParam().expected);
  const Outcome& expected = GetParam().expected;
  if (expected.error == 0) {
    std::size_t taken = static_cast<std::size_t>(kPreambleSize) +
                        expected.records.size() * static_cast<std::size_t>(kRecordSize);
    for (const std::int32_t count : expected.counts) {
      taken += 2 * static_cast<std::size_t>(std::max(count, 0));
    }
    EXPECT_EQ(source.Position(), taken) << "bytes taken beyond the records and their pixels";
  }
}

INSTANTIATE_TEST_SUITE_P(Files, ReaderTable, ::testing::ValuesIn(ReaderCases()),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

// Walking the same bytes with the inspecting steps (ReadRecordPart, SkipPixelData), from the file
// and from memory, meets the same records at the same places as the decoding walk above, and
// ends where it ends.
TEST_P(ReaderTable, SkippingWalksTheSameRecords) {
  const test::TempDir folder;
  const std::string path = folder.File("StartUpRes.dll");
  test::WriteBytes(path, GetParam().file);
  const Outcome& decoded = GetParam().expected;
  MemorySource memory(test::ByteSpan(GetParam().file));
  for (const bool from_memory : {false, true}) {
    SCOPED_TRACE(from_memory ? "from memory" : "from the file");
    ContainerFileReader reader;
    if (from_memory) {
      reader.Open(memory);
    } else {
      reader.Open(path);
    }
    const Preamble preamble = reader.ReadPreamble();
    EXPECT_EQ(reader.Position(), preamble.bytes);
    std::vector<ImageRecord> records;
    int error = preamble.bytes < kPreambleSize ? kReadBeyondEndOfFile : 0;
    for (int slot = 0; slot < kSlotCount && error == 0 && !reader.AtEnd(); ++slot) {
      SCOPED_TRACE(slot);
      const std::int64_t offset = reader.Position();
      const RecordPart part = reader.ReadRecordPart();
      EXPECT_EQ(part.offset, offset);
      EXPECT_EQ(reader.Position(), offset + part.bytes);
      if (!part.Complete()) {
        error = kReadBeyondEndOfFile;
        break;
      }
      records.push_back(part.record);
      if (!RecordAccepted(part.record)) continue;
      const std::int64_t skipped = reader.SkipPixelData(part.record);
      EXPECT_LE(skipped, RecordPixelBytes(part.record));
      EXPECT_EQ(reader.Position(), offset + kRecordSize + skipped);
      const std::int32_t read = decoded.counts.at(records.size() - 1);
      if (skipped % 2 == 1) {
        EXPECT_EQ(read, -2) << "an odd tail is where ReadPixelData throws";
        error = kReadBeyondEndOfFile;
      } else {
        EXPECT_EQ(skipped, 2 * std::int64_t{read});
      }
    }
    EXPECT_EQ(records, decoded.records);
    EXPECT_EQ(error, decoded.error);

    const std::int64_t stopped = reader.Position();
    EXPECT_EQ(reader.SkipToEnd(), static_cast<std::int64_t>(GetParam().file.size()) - stopped);
    EXPECT_EQ(reader.Position(), static_cast<std::int64_t>(GetParam().file.size()));
    EXPECT_TRUE(reader.AtEnd());
    reader.Close();
  }
}

// The preamble as far as a file holds it: the header word once its 4 bytes are there, and each
// placeholder record the file reaches, the last one possibly cut.
TEST(ContainerReader, ReadPreambleGivesWhatTheFileHolds) {
  std::string full = Bytes().Preamble().Zeros(6).str();
  full[4] = 9;  // placeholder 0's parity, so that its fields are seen to come from the file
  const struct {
    std::size_t size;
    bool header;
    std::vector<int> parts;  // bytes of each placeholder record there
  } cases[] = {
      {0, false, {}},
      {3, false, {}},
      {4, true, {}},
      {5, true, {1}},
      {24, true, {20}},
      {25, true, {20, 1}},
      {83, true, {20, 20, 20, 19}},
      {84, true, {20, 20, 20, 20}},
      {90, true, {20, 20, 20, 20}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const test::TempDir folder;
    const std::string path = folder.File("c.dll");
    test::WriteBytes(path, Prefix(full, c.size));

    ContainerFileReader reader;
    reader.Open(path);
    const Preamble preamble = reader.ReadPreamble();
    EXPECT_EQ(preamble.bytes, std::min(static_cast<int>(c.size), kPreambleSize));
    EXPECT_EQ(preamble.header_word, c.header ? std::optional(kHeaderWord) : std::nullopt);
    ASSERT_EQ(preamble.placeholders.size(), c.parts.size());
    for (std::size_t i = 0; i < c.parts.size(); ++i) {
      const RecordPart& part = preamble.placeholders[i];
      EXPECT_EQ(part.offset, 4 + 20 * static_cast<std::int64_t>(i));
      EXPECT_EQ(part.bytes, c.parts[i]);
      const ImageRecord expected = part.Complete()
                                       ? ImageRecord{i == 0 ? 9 : RecordParity(static_cast<int>(i)),
                                                     kPlaceholderWidth, kPlaceholderHeight, 0, 0}
                                       : ImageRecord{};
      EXPECT_EQ(part.record, expected);
    }
    EXPECT_EQ(reader.Position(), preamble.bytes);
    EXPECT_EQ(reader.AtEnd(), c.size <= kPreambleSize) << "nothing read beyond the preamble";
  }
}

// Stepping over pixel data costs no memory for what a record claims, only time for the bytes
// that are there, and stops at the claim even when more bytes follow.
TEST(ContainerReader, SkipPixelDataStopsAtTheClaimOrTheEnd) {
  const test::TempDir folder;
  const struct {
    const char* name;
    ImageRecord record;
    std::size_t bytes_after;  // pixel bytes in the file after the record
    std::int64_t skipped;
  } cases[] = {
      {"ExactlyThere", {1, 3, 2, 12, 1}, 12, 12},
      {"MoreThanClaimed", {1, 3, 2, 12, 1}, 15, 12},
      {"CutShort", {1, 3, 2, 12, 1}, 5, 5},
      {"ABillionPixelsClaimed", {1, 1, 1000000000, 2000000000, 1}, 7, 7},
      {"LargerThanTheFileBuffer", {1, 100000, 1, 200000, 1}, 200001, 200000},
      {"WrappingNegative", {1, 65537, 65535, -2, 1}, 10, 0},
      {"WrappingToZero", {1, 65536, 65536, 0, 1}, 10, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.File(std::string(c.name) + ".dll");
    test::WriteBytes(path, Bytes().Preamble().Record(c.record).Zeros(c.bytes_after).str());
    ContainerFileReader reader;
    reader.Open(path);
    reader.SkipPreamble();
    EXPECT_EQ(reader.ReadImageRecord(), c.record);
    EXPECT_EQ(reader.SkipPixelData(c.record), c.skipped);
    EXPECT_EQ(reader.Position(), kPreambleSize + kRecordSize + c.skipped);
    EXPECT_EQ(reader.SkipToEnd(), static_cast<std::int64_t>(c.bytes_after) - c.skipped);
  }
}

TEST(ContainerRecord, PixelCountWrapsAndPixelBytesNeverDo) {
  const struct {
    ImageRecord record;
    std::int32_t count;
    std::int64_t bytes;
  } cases[] = {
      {{1, 3, 2, 0, 1}, 6, 12},
      {{1, -2, -2, 0, 1}, 4, 8},
      {{1, -1, 3, 0, 1}, -3, 0},
      {{1, 65536, 65536, 0, 1}, 0, 0},
      {{1, 65537, 65535, 0, 1}, -1, 0},
      {{1, 32768, 32768, 0, 1}, 1073741824, 2147483648},
      {{1, 65535, 32768, 0, 1}, 2147450880, 4294901760},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record.Width);
    EXPECT_EQ(RecordPixelCount(c.record), c.count);
    EXPECT_EQ(RecordPixelBytes(c.record), c.bytes);
  }
}

// A large picture, wider than one run and larger than the file buffer, comes back pixel for
// pixel, in rows, in file order.
TEST(ContainerReader, LargePictureComesBackInFileOrder) {
  const test::TempDir folder;
  const std::string path = folder.File("big.dll");
  constexpr std::int32_t kWidth = 20000, kHeight = 7;
  Bytes bytes;
  bytes.Preamble().Record({1, kWidth, kHeight, kWidth * kHeight * 2, 1});
  for (std::int32_t n = 0; n < kWidth * kHeight; ++n) {
    bytes.U16(static_cast<std::uint16_t>(n * 2654435761u >> 16));
  }
  test::WriteBytes(path, bytes.str());

  const Outcome outcome = ReadContainer(path);
  ASSERT_EQ(outcome.error, 0);
  ASSERT_EQ(outcome.counts, std::vector<std::int32_t>{kWidth * kHeight});
  ASSERT_EQ(outcome.pixels.size(), std::size_t{kWidth * kHeight});
  for (std::int32_t n = 0; n < kWidth * kHeight; ++n) {
    const Pixel expected{0, n % kWidth, n / kWidth,
                         DecodeRgb565(static_cast<std::uint16_t>(n * 2654435761u >> 16))};
    ASSERT_EQ(outcome.pixels[static_cast<std::size_t>(n)], expected);
  }
}

// The end of the file is where it is when asked, also when another program appends meanwhile.
#ifndef _WIN32  // Windows: no one writes a file that is being read (FILE_SHARE_READ)
TEST(ContainerReader, AtEndFollowsTheFileAsItGrows) {
  const test::TempDir folder;
  const std::string path = folder.File("growing.dll");
  test::WriteBytes(path, Bytes().Preamble().str());

  ContainerFileReader reader;
  reader.Open(path);
  reader.SkipPreamble();
  EXPECT_TRUE(reader.AtEnd());

  const std::string record = Bytes().Record({1, 1, 1, 2, 1}).U16(0x07E0).str();
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, record.data(), record.size()), static_cast<ssize_t>(record.size()));
  ::close(fd);

  ASSERT_FALSE(reader.AtEnd());
  EXPECT_EQ(reader.ReadImageRecord(), (ImageRecord{1, 1, 1, 2, 1}));
  std::vector<Pixel> pixels;
  RecordingSink sink(0, {1, 1, 1, 2, 1}, pixels);
  EXPECT_EQ(reader.ReadPixelData({1, 1, 1, 2, 1}, sink), 1);
  EXPECT_EQ(pixels, (std::vector<Pixel>{{0, 0, 0, 0x0000FC00}}));
  EXPECT_TRUE(reader.AtEnd());
  reader.Close();
}
#endif

struct OpenFailure {
  const char* name;
  std::string (*path)(const test::TempDir&);
  int code;
};

void PrintTo(const OpenFailure& c, std::ostream* os) { *os << c.name; }

class ReaderOpenFailure : public ::testing::TestWithParam<OpenFailure> {};

TEST_P(ReaderOpenFailure, ThrowsTheMappedError) {
  const test::TempDir folder;
  test::WriteBytes(folder.File("file"), Bytes().Preamble().str());
  std::filesystem::create_directory(folder.File("folder"));
  ContainerFileReader reader;
  try {
    reader.Open(GetParam().path(folder));
    FAIL() << "Open succeeded";
  } catch (const IoError& e) {
    EXPECT_EQ(e.Code(), GetParam().code);
    EXPECT_EQ(e.what(), IoErrorMessage(GetParam().code));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ReaderOpenFailure,
    ::testing::Values(
        OpenFailure{"MissingFile", [](const test::TempDir& f) { return f.File("missing.dll"); }, 2},
        OpenFailure{"MissingFolder",
                    [](const test::TempDir& f) { return f.File("missing/StartUpRes.dll"); },
                    test::kMissingFolderCode},
        OpenFailure{"FolderAsTheFile", [](const test::TempDir& f) { return f.File("folder"); }, 5},
        OpenFailure{"FileUsedAsFolder",
                    [](const test::TempDir& f) { return f.File("file/StartUpRes.dll"); }, 3},
        OpenFailure{"EmptyPath", [](const test::TempDir&) { return std::string(); }, 2}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

}  // namespace
}  // namespace quenbrel
