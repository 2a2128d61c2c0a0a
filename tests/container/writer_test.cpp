// The writer's bytes: the worked example, pixel order, records of empty slots, a round trip
// through the reader, misuse, and the errors of files that cannot be written.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bytes/byte_stream.h"
#include "container/container.h"
#include "io/by_path.h"
#include "tests/support/bytes.h"
#include "tests/support/files.h"

namespace quenbrel {
namespace {

using test::Bytes;

// Serves a width x height picture held row by row, and notes every position asked for.
class PictureSource : public PixelSource {
 public:
  // Keeps the colours row by row, so the colour of (x, y) sits at index y x width + x; the vector
  // is moved in.
  PictureSource(std::int32_t width, std::vector<std::uint32_t> colours)
      : width_(width), colours_(std::move(colours)) {}
  // Serves count colours of row y starting at column x. The checks flag a run of zero pixels or
  // one that crosses the row's end, and at() throws for a position beyond the colours held. Each
  // position is noted in asked before its colour is looked up.
  void Get(std::int32_t x, std::int32_t y, std::uint32_t* colours, std::int32_t count) override {
    EXPECT_GT(count, 0);
    EXPECT_LE(x + count, width_) << "a run left its row";
    for (std::int32_t i = 0; i < count; ++i) {
      asked.emplace_back(x + i, y);
      colours[i] = colours_.at(static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                               static_cast<std::size_t>(x + i));
    }
  }
  // Every (x, y) served, in the order the writer asked; tests compare it with the order pixels
  // take in the file, or check that it stays empty.
  std::vector<std::pair<std::int32_t, std::int32_t>> asked;

 private:
  // Row length, used both to index colours_ and to bound each run.
  std::int32_t width_;
  std::vector<std::uint32_t> colours_;
};

// Builds the container as a caller must: preamble, then each position's record, with pixel data
// right after a present one. The folder listing shows that no temporary file stays beside the
// target after Close.
TEST(ContainerWriter, WorkedExampleByteForByte) {
  const test::TempDir folder;
  const std::string path = folder.File("StartUpRes.dll");
  PictureSource source(2, {0x000000FF, 0x00FF0000});
  ContainerFileWriter writer;
  writer.Create(path);
  writer.WritePreamble();
  // Arguments are position, width, height and present; only position 0 is present, so only it is
  // followed by WritePixelData.
  writer.WriteImageRecord(0, 2, 1, 1);
  writer.WritePixelData(2, 1, source);
  // Empty slots still carry the picture's size, 2 x 1.
  for (int position = 1; position < kSlotCount; ++position) {
    writer.WriteImageRecord(position, 2, 1, 0);
  }
  writer.Close();
  EXPECT_EQ(test::ReadBytes(path), test::WorkedExample());
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"StartUpRes.dll"});
}

// A 3 x 2 picture shows that the writer asks for pixels row by row, left to right, and packs each
// colour into RGB565.
TEST(ContainerWriter, AsksForThreeByTwoInFileOrder) {
  const test::TempDir folder;
  const std::string path = folder.File("StartUpRes.dll");
  PictureSource source(3, {0x000000FF, 0x0000FF00, 0x00FF0000, 0x00FFFFFF, 0, 0x00336699});
  ContainerFileWriter writer;
  writer.Create(path);
  writer.WritePreamble();
  writer.WriteImageRecord(0, 3, 2, 1);
  writer.WritePixelData(3, 2, source);
  for (int position = 1; position < kSlotCount; ++position) {
    writer.WriteImageRecord(position, 3, 2, 0);
  }
  writer.Close();

  // Row-major order: all of row 0, then all of row 1.
  EXPECT_EQ(source.asked, (std::vector<std::pair<std::int32_t, std::int32_t>>{
                              {0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}));
  Bytes expected;
  // The first record field goes 1, 2, 1, 2 with position, and the data size is width x height x 2
  // = 12.
  expected.Preamble().Record({1, 3, 2, 12, 1});
  // Colours hold red in the low byte. For 0x00336699, red 0x99>>3 = 19, green 0x66>>2 = 25 and
  // blue 0x33>>3 = 6 give (19<<11)|(25<<5)|6 = 0x9B26. 0x000000FF alone gives 0xF800.
  for (std::uint16_t p : {0xF800, 0x07E0, 0x001F, 0xFFFF, 0x0000, 0x9B26}) expected.U16(p);
  expected.Record({2, 3, 2, 12, 0}).Record({1, 3, 2, 12, 0}).Record({2, 3, 2, 12, 0});
  EXPECT_EQ(test::ReadBytes(path), expected.str());
}

// Records carry what the caller passes, present or not, with the data size in 32 bits; pixel
// data follows only present records and only when width x height is positive.
TEST(ContainerWriter, RecordsCarryTheCallersValues) {
  const test::TempDir folder;
  const std::string path = folder.File("StartUpRes.dll");
  // An empty source: any Get call would note a position before at() throws, so asked staying empty
  // shows that no pixel was requested.
  PictureSource none(1, {});
  ContainerFileWriter writer;
  writer.Create(path);
  writer.WritePreamble();
  // 46341 x 46341 x 2 = 4294976562 wraps in 32 bits to 9266, which the record keeps; the slot is
  // absent, so no pixel data follows.
  writer.WriteImageRecord(0, 46341, 46341, 0);
  // Width 0 gives data size 0, and WritePixelData adds no bytes although present is 1.
  writer.WriteImageRecord(1, 0, 5, 1);
  writer.WritePixelData(0, 5, none);
  // Negative width: the size -1 x 3 x 2 = -6 is stored as it comes, and nothing is taken from the
  // source.
  writer.WriteImageRecord(2, -1, 3, 1);
  writer.WritePixelData(-1, 3, none);
  // 65536 x 65536 x 2 = 2^33, which is 0 in 32 bits.
  writer.WriteImageRecord(3, 65536, 65536, 1);
  writer.WritePixelData(65536, 65536, none);
  writer.Close();

  EXPECT_TRUE(none.asked.empty());
  EXPECT_EQ(test::ReadBytes(path), Bytes()
                                       .Preamble()
                                       .Record({1, 46341, 46341, 9266, 0})
                                       .Record({2, 0, 5, 0, 1})
                                       .Record({1, -1, 3, -6, 1})
                                       .Record({2, 65536, 65536, 0, 1})
                                       .str());
}

// Takes the reader's decoded runs into a width x height row-major array; at() throws on a run that
// reaches past it.
class CollectingSink : public PixelSink {
 public:
  explicit CollectingSink(std::int32_t width, std::int32_t height)
      : width_(width),
        colours(static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {}
  void Put(std::int32_t x, std::int32_t y, const std::uint32_t* run, std::int32_t count) override {
    for (std::int32_t i = 0; i < count; ++i) {
      colours.at(static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                 static_cast<std::size_t>(x + i)) = run[i];
    }
  }

 private:
  std::int32_t width_;

 public:
  std::vector<std::uint32_t> colours;
};

// Four pictures of different sizes, one wider than a run and all larger than the file buffer
// together, come back at RGB565 precision in a file of 164 + 2 x pixels bytes.
TEST(ContainerWriter, RoundTripThroughTheReader) {
  const test::TempDir folder;
  const std::string path = folder.File("StartUpRes.dll");
  const std::pair<std::int32_t, std::int32_t> sizes[] = {{800, 480}, {1, 1}, {0, 0}, {9001, 3}};
  // Slot 2 is the only absent slot, and its 0 x 0 size gives it no pixels either way.
  const std::int32_t present[] = {1, 1, 0, 1};
  std::vector<std::vector<std::uint32_t>> pictures;
  // Counts the pixels that reach the file: 800 x 480 + 1 + 9001 x 3 = 411004, so the file must be
  // 164 + 822008 = 822172 bytes.
  std::int64_t pixels = 0;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const auto [w, h] = sizes[slot];
    std::vector<std::uint32_t> picture(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (std::size_t n = 0; n < picture.size(); ++n) {
      // A multiplicative spread of each index, scaled by slot + 1 so the pictures vary between
      // slots.
      picture[n] =
          static_cast<std::uint32_t>((n + 1u) * 2654435761u * static_cast<unsigned>(slot + 1));
    }
    pictures.push_back(std::move(picture));
    if (present[slot]) pixels += std::int64_t{w} * h;
  }

  ContainerFileWriter writer;
  writer.Create(path);
  writer.WritePreamble();
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const auto [w, h] = sizes[slot];
    writer.WriteImageRecord(slot, w, h, present[slot]);
    if (present[slot]) {
      // A new source per slot; WritePixelData asks it only for that slot's w x h pixels.
      PictureSource source(w, pictures[static_cast<std::size_t>(slot)]);
      writer.WritePixelData(w, h, source);
    }
  }
  writer.Close();
  EXPECT_EQ(std::filesystem::file_size(path), static_cast<std::uintmax_t>(164 + 2 * pixels));

  ContainerFileReader reader;
  reader.Open(path);
  reader.SkipPreamble();
  for (int slot = 0; slot < kSlotCount; ++slot) {
    SCOPED_TRACE(slot);
    ASSERT_FALSE(reader.AtEnd());
    const auto [w, h] = sizes[slot];
    // The record read must match what was written: the first field from RecordParity, data size w
    // x h x 2, and present as passed.
    const ImageRecord record = reader.ReadImageRecord();
    EXPECT_EQ(record, (ImageRecord{RecordParity(slot), w, h, w * h * 2, present[slot]}));
    // Only records the reader accepts are followed by pixel bytes to read; the others go straight
    // on to the next record.
    if (!RecordAccepted(record)) continue;
    CollectingSink sink(w, h);
    // ReadPixelData returns the number of pixels it handed to the sink.
    EXPECT_EQ(reader.ReadPixelData(record, sink), w * h);
    for (std::size_t n = 0; n < sink.colours.size(); ++n) {
      // RGB565 drops low bits of each channel, so the expected colour is the original passed
      // through encode and then decode.
      ASSERT_EQ(sink.colours[n],
                DecodeRgb565(EncodeRgb565(pictures[static_cast<std::size_t>(slot)][n])))
          << n;
    }
  }
  // All four records and their pixels are consumed exactly, with no bytes left over.
  EXPECT_TRUE(reader.AtEnd());
  reader.Close();
}

TEST(ContainerWriter, OperationsOutOfOrderAreRefused) {
  const test::TempDir folder;
  const std::string path = folder.File("StartUpRes.dll");
  // A target with known bytes shows that a container never finished leaves it unchanged.
  test::WriteBytes(path, {'o', 'l', 'd'});
  PictureSource source(1, {0});
  {
    ContainerFileWriter writer;
    EXPECT_THROW(writer.WritePreamble(), std::logic_error);  // not created
    writer.Create(path);
    EXPECT_THROW(writer.WriteImageRecord(0, 1, 1, 0), std::logic_error);  // before the preamble
    writer.WritePreamble();
    EXPECT_THROW(writer.WritePreamble(), std::logic_error);
    EXPECT_THROW(writer.WriteImageRecord(1, 1, 1, 0), std::logic_error);  // position 0 is next
    EXPECT_THROW(writer.WriteImageRecord(0, 1, 1, 2), std::logic_error);  // present is 0 or 1
    writer.WriteImageRecord(0, 1, 1, 1);
    EXPECT_THROW(writer.WriteImageRecord(1, 1, 1, 0), std::logic_error);  // pixels are due
    EXPECT_THROW(writer.WritePixelData(1, 2, source), std::logic_error);  // not the record's size
    const std::uint16_t pixel = 0;
    EXPECT_THROW(writer.WriteRgb565(2, 1, &pixel), std::logic_error);  // not the record's size
    writer.WriteRgb565(1, 1, &pixel);
    EXPECT_THROW(writer.WriteRgb565(1, 1, &pixel), std::logic_error);  // no record before it
    // Close with three records still missing leaves the old bytes at the name and nothing beside
    // them, as the checks below show.
    writer.Close();
  }
  EXPECT_EQ(test::ReadBytes(path), (std::string{'o', 'l', 'd'}));
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"StartUpRes.dll"});
}

// Pixels handed over ready in RGB565 are the bytes WritePixelData makes of their colours: low
// byte first, rows in turn, nothing for a picture of no pixels.
TEST(ContainerWriter, Rgb565ValuesGiveTheBytesOfTheirColours) {
  const struct {
    std::int32_t width;
    std::int32_t height;
  } sizes[] = {{2, 1}, {9001, 5}, {0, 3}, {4, 0}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
    // A zero width or height gives count 0, so the container is then only the 164 bytes of header
    // and records.
    const auto count = static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height);
    std::vector<std::uint32_t> colours(count);
    std::vector<std::uint16_t> values(count);
    for (std::size_t n = 0; n < count; ++n) {
      colours[n] = static_cast<std::uint32_t>(n * 2654435761u);
      values[n] = EncodeRgb565(colours[n]);
    }
    // Writes all four slots as present at the given size, each followed by whatever write_pixels
    // adds, and returns the bytes held in memory.
    const auto compose = [&](const std::function<void(ContainerFileWriter&)>& write_pixels) {
      MemorySink sink;
      ContainerFileWriter writer;
      writer.Create(sink);
      writer.WritePreamble();
      for (int position = 0; position < kSlotCount; ++position) {
        writer.WriteImageRecord(position, size.width, size.height, 1);
        write_pixels(writer);
      }
      writer.Close();
      return sink.Take();
    };
    // One source serves all four slots, since each slot asks for the same positions.
    PictureSource source(size.width, colours);
    const auto from_colours = compose([&](ContainerFileWriter& writer) {
      writer.WritePixelData(size.width, size.height, source);
    });
    const auto from_values = compose([&](ContainerFileWriter& writer) {
      writer.WriteRgb565(size.width, size.height, values.data());
    });
    // Four slots of count pixels at two bytes each, after the 164 other bytes; 9001 x 5, for
    // example, gives 164 + 360040.
    EXPECT_EQ(from_values.size(), 164 + 4 * 2 * count);
    EXPECT_EQ(from_values, from_colours);
  }
}

// A container of fields a compose never writes, one picture larger than the file buffer.
std::string OddContainer() {
  Bytes bytes;
  // Header word 7 rather than the 8 that Preamble writes, then four placeholder records.
  bytes.I32(7);
  // Fields 9 - i, i, -i, 3 x i and i for i from 0 to 3.
  for (int i = 0; i < kSlotCount; ++i) bytes.Record({9 - i, i, -i, 3 * i, i});
  // Slot 0 is 300 x 200 with data size 120000 = 300 x 200 x 2, followed by that many pixel bytes.
  bytes.Record({2, 300, 200, 120000, 1});
  // 60000 16-bit values, which are the 120000 bytes the record announces.
  for (int i = 0; i < 300 * 200; ++i) bytes.U16(static_cast<std::uint16_t>(i * 7919));
  // Slot 1 is absent, with size 4 x 4 but data size 99. Slot 2 has negative sizes and present 3,
  // and four more bytes follow it.
  bytes.Record({5, 4, 4, 99, 0}).Record({1, -1, -2, 4, 3}).I32(0x01020304);
  // Slot 3 is 1 x 1 and present; its single pixel is the last two bytes of the file.
  bytes.Record({2, 1, 1, 2, 1}).U16(0xBEEF);
  return bytes.str();
}

// Copies source into path as a replace that keeps every slot does.
void CopyContainer(const std::string& source, const std::string& path) {
  // Reading and writing run in step: each record read is written at once, and when it is accepted
  // its pixel bytes are copied before the next record is read.
  ContainerFileReader reader;
  reader.Open(source);
  ContainerFileWriter writer;
  writer.Create(path);
  // Passes the preamble that was read through whole, header word included, instead of writing a
  // fresh one.
  writer.WritePreamble(reader.ReadPreamble());
  for (int position = 0; position < kSlotCount; ++position) {
    const ImageRecord record = reader.ReadImageRecord();
    writer.WriteRecord(record);
    if (RecordAccepted(record)) writer.CopyPixelData(reader, record);
  }
  writer.Close();
}

TEST(ContainerWriter, KeepsTheFieldsAndPixelBytesOfAnotherContainer) {
  const test::TempDir folder;
  const std::string odd = OddContainer();
  test::WriteBytes(folder.File("odd.dll"), odd);
  CopyContainer(folder.File("odd.dll"), folder.File("copy.dll"));
  // Every field and pixel byte comes back unchanged, header word 7 and present 3 included.
  EXPECT_EQ(test::ReadBytes(folder.File("copy.dll")), odd);

  // Pixel data cut short: the copy fails and the target stays.
  test::WriteBytes(folder.File("cut.dll"), odd.substr(0, odd.size() - 1));
  try {
    // The cut falls in slot 3's single pixel, so the last CopyPixelData reaches the end of the
    // source.
    CopyContainer(folder.File("cut.dll"), folder.File("copy.dll"));
    ADD_FAILURE() << "copied";
  } catch (const IoError& e) {
    EXPECT_EQ(e.Code(), kReadBeyondEndOfFile);
  }
  // copy.dll still holds the earlier full copy, and the listing shows that no temporary file
  // stayed behind.
  EXPECT_EQ(test::ReadBytes(folder.File("copy.dll")), odd);
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"copy.dll", "cut.dll", "odd.dll"}));
}

TEST(ContainerWriter, KeptPartsOutOfOrderAreRefused) {
  const test::TempDir folder;
  test::WriteBytes(folder.File("odd.dll"), OddContainer());
  ContainerFileReader reader;
  reader.Open(folder.File("odd.dll"));
  ContainerFileWriter writer;
  writer.Create(folder.File("out.dll"));
  // cut starts as a copy of the preamble read; only its bytes field is set one below
  // kPreambleSize, and WritePreamble refuses that.
  Preamble cut = reader.ReadPreamble();
  const Preamble whole = cut;
  cut.bytes = kPreambleSize - 1;
  EXPECT_THROW(writer.WritePreamble(cut), std::logic_error);
  writer.WritePreamble(whole);
  const ImageRecord record = reader.ReadImageRecord();
  EXPECT_THROW(writer.CopyPixelData(reader, record), std::logic_error);  // before its record
  writer.WriteRecord(record);
  PictureSource source(300, std::vector<std::uint32_t>(300 * 200));
  // Once a kept record is written, only CopyPixelData may follow it; even a WritePixelData of the
  // record's own 300 x 200 size is refused.
  EXPECT_THROW(writer.WritePixelData(300, 200, source), std::logic_error);  // bytes are due
  EXPECT_THROW(writer.WriteRecord(record), std::logic_error);
  EXPECT_THROW(writer.WriteImageRecord(1, 1, 1, 0), std::logic_error);
  // Close with the container unfinished leaves no out.dll.
  writer.Close();
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"odd.dll"});
}

// Every way of writing, run once into a file and once into memory, gives the same bytes; into
// memory, Close leaves what was written whether the container is complete or not.
TEST(ContainerWriter, IntoMemoryGivesTheBytesAFileGets) {
  const std::string odd = OddContainer();
  const struct {
    const char* name;
    std::function<void(ContainerFileWriter&)> write;
    std::string expected;  // empty where the bytes are only compared
  } cases[] = {
      {"WorkedExample",
       [](ContainerFileWriter& writer) {
         PictureSource source(2, {0x000000FF, 0x00FF0000});
         writer.WritePreamble();
         writer.WriteImageRecord(0, 2, 1, 1);
         writer.WritePixelData(2, 1, source);
         for (int position = 1; position < kSlotCount; ++position) {
           writer.WriteImageRecord(position, 2, 1, 0);
         }
       },
       test::WorkedExample()},
      {"WiderThanARunAndLargerThanTheFileBuffer",
       [](ContainerFileWriter& writer) {
         std::vector<std::uint32_t> colours(9001 * 5);
         for (std::size_t n = 0; n < colours.size(); ++n) {
           colours[n] = static_cast<std::uint32_t>(n * 2654435761u);
         }
         PictureSource source(9001, colours);
         writer.WritePreamble();
         for (int position = 0; position < kSlotCount; ++position) {
           writer.WriteImageRecord(position, 9001, 5, 1);
           writer.WritePixelData(9001, 5, source);
         }
       },
       ""},
      {"KeptPartsOfAnotherContainer",
       [&odd](ContainerFileWriter& writer) {
         // Reads the odd container from memory, so the same bytes feed both the run into a file
         // and the run into memory.
         MemorySource bytes(test::ByteSpan(odd));
         ContainerFileReader reader;
         reader.Open(bytes);
         writer.WritePreamble(reader.ReadPreamble());
         for (int position = 0; position < kSlotCount; ++position) {
           const ImageRecord record = reader.ReadImageRecord();
           writer.WriteRecord(record);
           if (RecordAccepted(record)) writer.CopyPixelData(reader, record);
         }
       },
       odd},
  };
  // Each case runs twice with a fresh writer, once into a file and once into a MemorySink; the
  // file's bytes are what the memory must equal.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test::TempDir folder;
    const std::string path = folder.File("StartUpRes.dll");
    ContainerFileWriter to_file;
    to_file.Create(path);
    c.write(to_file);
    to_file.Close();

    MemorySink sink;
    ContainerFileWriter to_memory;
    to_memory.Create(sink);
    c.write(to_memory);
    to_memory.Close();
    const std::string file_bytes = test::ReadBytes(path);
    EXPECT_EQ(std::string(sink.Bytes().begin(), sink.Bytes().end()), file_bytes);
    if (!c.expected.empty()) {
      EXPECT_EQ(file_bytes, c.expected);
    }
  }
}

TEST(ContainerWriter, IntoMemoryAnUnfinishedOrFailedContainerStaysAsFarAsWritten) {
  MemorySink sink;
  ContainerFileWriter writer;
  writer.Create(sink);
  // A second Create on a writer that is already open is refused.
  EXPECT_THROW(writer.Create(sink), std::logic_error);
  writer.WritePreamble();
  writer.WriteImageRecord(0, 1, 1, 0);
  // Close on an unfinished container keeps the bytes written so far in the sink: the preamble and
  // one record with data size 2.
  writer.Close();
  EXPECT_EQ(std::string(sink.Bytes().begin(), sink.Bytes().end()),
            Bytes().Preamble().Record({1, 1, 1, 2, 0}).str());
  EXPECT_THROW(writer.WriteImageRecord(1, 1, 1, 0), std::logic_error) << "closed";

  // Pixel bytes to copy that the source lacks: error 100, after which the writer refuses more.
  const std::string cut = Bytes().Preamble().Record({1, 2, 1, 4, 1}).U16(0xF800).str();
  MemorySource source(test::ByteSpan(cut));
  ContainerFileReader reader;
  reader.Open(source);
  MemorySink second;
  // After Close the same writer can be created again, here into a second sink.
  writer.Create(second);
  writer.WritePreamble(reader.ReadPreamble());
  const ImageRecord record = reader.ReadImageRecord();
  writer.WriteRecord(record);
  try {
    // The record promises 4 bytes but the source holds only 2, so the copy runs past the end.
    writer.CopyPixelData(reader, record);
    ADD_FAILURE() << "copied";
  } catch (const IoError& e) {
    EXPECT_EQ(e.Code(), kReadBeyondEndOfFile);
  }
  // After the failure every further write is refused, yet Close still succeeds.
  EXPECT_THROW(writer.WriteImageRecord(1, 1, 1, 0), std::logic_error);
  EXPECT_NO_THROW(writer.Close());
  // The sink holds exactly the source, including the one pixel copied before the end was reached.
  EXPECT_EQ(std::string(second.Bytes().begin(), second.Bytes().end()), cut);
}

// One failing path: the label gtest shows, a builder of the path inside the folder, and the
// IoError code that Create must throw.
struct CreateFailure {
  const char* name;
  std::string (*path)(const test::TempDir&);
  int code;
};

// Makes gtest print a case by its name instead of its raw bytes.
void PrintTo(const CreateFailure& c, std::ostream* os) { *os << c.name; }

class WriterCreateFailure : public ::testing::TestWithParam<CreateFailure> {};

// A file and a folder are made first so that paths can run into each of them; neither may change.
TEST_P(WriterCreateFailure, ThrowsTheErrorOfADirectOpen) {
  const test::TempDir folder;
  test::WriteBytes(folder.File("file"), {1, 2, 3});
  std::filesystem::create_directory(folder.File("folder"));
  const auto before = folder.Entries();
  ContainerFileWriter writer;
  try {
    // Only Create is called, so the error must come from opening the path itself.
    writer.Create(GetParam().path(folder));
    FAIL() << "Create succeeded";
  } catch (const IoError& e) {
    EXPECT_EQ(e.Code(), GetParam().code);
    // The message must be the text IoErrorMessage gives for the expected code.
    EXPECT_EQ(e.what(), IoErrorMessage(GetParam().code));
  }
  EXPECT_EQ(folder.Entries(), before);
  EXPECT_EQ(test::ReadBytes(folder.File("file")), (std::string{1, 2, 3}));
}

// The last argument names each instance by its name field.
INSTANTIATE_TEST_SUITE_P(
    Paths, WriterCreateFailure,
    ::testing::Values(
        CreateFailure{"MissingFolder",
                      [](const test::TempDir& f) { return f.File("missing/StartUpRes.dll"); },
                      test::kMissingFolderCode},
        CreateFailure{"FolderAsTheFile", [](const test::TempDir& f) { return f.File("folder"); },
                      5},
        CreateFailure{"FolderWithSlash", [](const test::TempDir& f) { return f.File("folder/"); },
                      5},
        CreateFailure{"FileUsedAsFolder",
                      [](const test::TempDir& f) { return f.File("file/StartUpRes.dll"); }, 3},
        CreateFailure{"NameTooLong",
                      [](const test::TempDir& f) { return f.File(std::string(300, 'a')); }, 3},
        CreateFailure{"EmptyPath", [](const test::TempDir&) { return std::string(); }, 2}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

// A device is written in place, and a full disk shows in the operation that wrote the bytes.
TEST(ContainerWriter, DevFullFailsWithDiskFull) {
  // Skips where the system has no /dev/full.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  ContainerFileWriter writer;
  // Create on a device succeeds; the device is written in place, not replaced.
  writer.Create("/dev/full");
  try {
    // The preamble is the first write, and its failure carries kDiskFull.
    writer.WritePreamble();
    FAIL() << "WritePreamble succeeded on /dev/full";
  } catch (const IoError& e) {
    EXPECT_EQ(e.Code(), kDiskFull);
    EXPECT_STREQ(e.what(), "Disk full");
  }
  // Close after the failed write throws nothing, and the device is still there afterwards.
  EXPECT_NO_THROW(writer.Close());
  EXPECT_TRUE(std::filesystem::exists("/dev/full"));
}

}  // namespace
}  // namespace quenbrel
