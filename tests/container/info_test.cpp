// Inspecting a container: the faults that keep a replace from keeping its pictures, the warnings
// for fields that compose never writes, where a decompose would stop; the same from a file and
// from memory, and a file's pixel bytes stepped over without being read.
#include "container/info.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <string>
#include <vector>

#include "bytes/byte_stream.h"
#include "files/files.h"
#include "io/by_path.h"
#include "tests/support/bytes.h"
#include "tests/support/files.h"

namespace quenbrel {
namespace {

using test::Bytes;

constexpr char kShort[] = "Read beyond end of file";

struct InspectCase {
  const char* name;
  std::string container;
  std::vector<std::string> faults;
  std::vector<std::string> warnings;
  std::string decompose_error;
  std::size_t images;
  int pictures;
};

void PrintTo(const InspectCase& c, std::ostream* os) { *os << c.name; }

std::vector<InspectCase> InspectCases() {
  const std::string composed = test::WorkedExample();  // one 2 x 1 picture, three empty slots
  const std::string pre = Bytes().Preamble().str();
  const std::string empty_slots =
      Bytes().Record({2, 2, 1, 4, 0}).Record({1, 2, 1, 4, 0}).Record({2, 2, 1, 4, 0}).str();
  return {
      {"AsComposeWritesIt", composed, {}, {}, "", 4, 1},
      {"FieldsComposeNeverWritesAreNoFaults",
       Bytes()
           .I32(7)
           .Raw(pre.substr(4))
           .Record({1, 2, 1, 4, 1})
           .U16(0)
           .U16(0)
           .Record({2, 5, 5, 50, 0})
           .Raw(empty_slots.substr(20))
           .str(),
       {},
       {"header word 7, compose writes 8",
        "image record 2: no picture with size 5 x 5, compose gives it the size of the picture "
        "before it, 2 x 1"},
       "",
       4,
       1},
      {"InsideThePreamble",
       pre.substr(0, 50),
       {"the file ends inside the preamble, at 50 of 84 bytes"},
       {"the file ends inside the preamble, at 50 of 84 bytes"},
       kShort,
       0,
       0},
      {"InsideARecord",
       composed.substr(0, 108 + 8),
       {"image record 2: record cut short, 8 of 20 bytes"},
       {},
       kShort,
       2,
       1},
      {"ThreeImageRecords",
       composed.substr(0, composed.size() - 20),
       {"the file holds 3 image records, compose writes 4"},
       {"the file holds 3 image records, compose writes 4"},
       "",
       3,
       1},
      // Its pixel bytes, not taken by a reader, would be read as the next record.
      {"APictureNotAccepted",
       Bytes().Raw(pre).Record({1, 2, 1, 6, 1}).Raw(empty_slots).str(),
       {"image record 1: data size 6 / 2 is 3, not width x height 2"},
       {"image record 1: data size 6, compose writes 4 for 2 x 1"},
       "",
       4,
       0},
      {"TooLargeForTheWorkingBitmap",
       Bytes().Raw(pre).Record({1, 16385, 16384, 536903680, 1}).str(),
       {"image record 1: 16385 x 16384 is too large for the working bitmap"},
       {"image record 1: 16385 x 16384 is too large for the working bitmap"},
       "Out of system resources",
       1,
       0},
      // Half a pixel at the end, where a reader fails.
      {"PixelDataCutShort",
       Bytes().Raw(pre).Record({1, 2, 1, 4, 1}).Raw("abc").str(),
       {"image record 1: pixel data cut short, 3 of 4 bytes"},
       {"image record 1: pixel data cut short, 3 of 4 bytes"},
       kShort,
       1,
       0},
      {"BytesAfterRecord4",
       composed + "xyz",
       {"3 bytes after the four image records, compose writes none"},
       {"3 bytes after the four image records, compose writes none"},
       "",
       4,
       1},
  };
}

class Inspect : public ::testing::TestWithParam<InspectCase> {};

TEST_P(Inspect, GivesTheFaultsWarningsAndWhereADecomposeStops) {
  const InspectCase& c = GetParam();
  MemorySource source(test::ByteSpan(c.container));
  const ContainerInfo info = InspectContainer(source);
  EXPECT_EQ(info.faults, c.faults);
  EXPECT_EQ(info.warnings, c.warnings);
  EXPECT_EQ(info.decompose_error, c.decompose_error);
  EXPECT_EQ(info.images.size(), c.images);
  EXPECT_EQ(info.pictures, c.pictures);
  EXPECT_EQ(info.size, static_cast<std::int64_t>(c.container.size()));
  EXPECT_EQ(info.path, "");
  EXPECT_TRUE(source.AtEnd());
}

// The file gives exactly what its bytes in memory give, its path apart.
TEST_P(Inspect, AFileGivesWhatItsBytesGive) {
  const InspectCase& c = GetParam();
  const test::TempDir folder;
  const std::string path = folder.File("StartUpRes.dll");
  test::WriteBytes(path, c.container);
  MemorySource source(test::ByteSpan(c.container));
  ContainerInfo expected = InspectContainer(source);
  expected.path = path;
  EXPECT_TRUE(InspectContainer(path) == expected);
}

INSTANTIATE_TEST_SUITE_P(Containers, Inspect, ::testing::ValuesIn(InspectCases()),
                         [](const auto& p) { return std::string(p.param.name); });

#ifndef _WIN32  // the read hook and a sparse file: POSIX
class CountedReads {
 public:
  CountedReads() {
    SetInputReadHookForTesting([this](int, int) { ++count; });
  }
  ~CountedReads() { SetInputReadHookForTesting({}); }
  CountedReads(const CountedReads&) = delete;
  CountedReads& operator=(const CountedReads&) = delete;
  int count = 0;
};

// The largest picture a decompose takes, 16384 x 16384, all 512 MiB of its pixel bytes there (a
// hole in a sparse file): stepped over by moving the offset, where reading them would take 8192
// reads of the file buffer.
TEST(InspectContainer, StepsOverAFilesPixelBytesWithoutReadingThem) {
  const test::TempDir folder;
  const std::string path = folder.File("StartUpRes.dll");
  constexpr std::int32_t kSide = 16384;
  const std::int32_t data_size = RecordDataSize(kSide, kSide);
  const std::int64_t pixel_bytes = std::int64_t{2} * kSide * kSide;
  const std::string head = Bytes().Preamble().Record({1, kSide, kSide, data_size, 1}).str();
  const std::string tail = Bytes()
                               .Record({2, kSide, kSide, data_size, 0})
                               .Record({1, kSide, kSide, data_size, 0})
                               .Record({2, kSide, kSide, data_size, 0})
                               .str();
  test::WriteBytes(path, head);
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const auto tail_at = static_cast<off_t>(head.size() + static_cast<std::size_t>(pixel_bytes));
  ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), tail_at), static_cast<ssize_t>(tail.size()));
  ::close(fd);

  ContainerInfo info;
  int reads = 0;
  {
    const CountedReads counted;
    info = InspectContainer(path);
    reads = counted.count;
  }
  ASSERT_EQ(info.images.size(), 4u);
  EXPECT_EQ(info.images[0].pixel_bytes_available, pixel_bytes);
  EXPECT_EQ(info.images[1].offset, tail_at);
  EXPECT_EQ(info.faults, std::vector<std::string>{});
  EXPECT_EQ(info.warnings, std::vector<std::string>{});
  EXPECT_EQ(info.pictures, 1);
  EXPECT_EQ(info.size, tail_at + static_cast<off_t>(tail.size()));
  // The preamble's buffer, the last records' and the reads that find the end.
  EXPECT_LE(reads, 4);
}

#endif

}  // namespace
}  // namespace quenbrel
