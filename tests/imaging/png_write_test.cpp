// Writing PNG files: what is written decodes to the same colours, and a failed write leaves the
// old file as it was.
#include "imaging/png_write.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "bytes/errors.h"
#include "imaging/decode.h"
#include "io/by_path.h"
#include "tests/imaging/fixtures.h"
#include "tests/support/files.h"

namespace quenbrel::imaging {
namespace {

// Decodes the file and checks it was read as a PNG. EXPECT lets the test go on to compare the
// pixels.
Picture ReadBack(const std::string& path) {
  const LoadedPicture loaded = ReadPicture(path);
  EXPECT_EQ(loaded.format, PictureFormat::kPng);
  return loaded.picture;
}

TEST(WritePng, WritesColoursThatDecodeTheSameAndDropsAlpha) {
  test::TempDir dir;
  Picture picture = test::Pattern(37, 23);
  // Alpha is zero here, and the expected picture below forces every pixel opaque.
  picture.At(3, 4) = 0x00123456;  // alpha is not written
  WritePng(dir.File("1.png"), picture);

  Picture expected = picture;
  for (auto& p : expected.pixels) p |= kOpaque;
  EXPECT_EQ(ReadBack(dir.File("1.png")), expected);
  // No temporary or second file is left beside the one written.
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"1.png"});
}

TEST(WritePng, AsksForEachRowOnceFromTheTop) {
  test::TempDir dir;
  std::vector<int> asked;
  WritePng(dir.File("rows.png"), 3, 4, [&asked](int y, std::uint32_t* colours) {
    asked.push_back(y);
    // With red in the low byte, (2, 3) gives 200 + 30 = 230 in red, while green and blue stay 0.
    for (int x = 0; x < 3; ++x) colours[x] = static_cast<std::uint32_t>(x * 100 + y * 10);
  });
  EXPECT_EQ(asked, (std::vector<int>{0, 1, 2, 3}));
  const Picture written = ReadBack(dir.File("rows.png"));
  EXPECT_EQ(written.At(2, 3), 230u | kOpaque);
}

TEST(WritePng, LeavesTheOldFileWhenWritingFails) {
  test::TempDir dir;
  const std::string path = dir.File("1.png");
  test::WriteBytes(path, "old");
  EXPECT_THROW(WritePng(path, 4, 4,
                        [](int y, std::uint32_t*) {
                          // Rows 0 and 1 are supplied before the source throws at row 2.
                          if (y == 2) throw std::runtime_error("source failed");
                        }),
               std::runtime_error);
  // The exception reaches the caller, and the old contents stay as they were.
  EXPECT_EQ(test::ReadBytes(path), "old");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"1.png"});

#ifndef _WIN32  // /dev/full
  try {
    // Writes to /dev/full fail for lack of space, which must surface as an IoError with kDiskFull.
    WritePng("/dev/full", test::Pattern(64, 64));
    ADD_FAILURE() << "written";
  } catch (const IoError& e) {
    EXPECT_EQ(e.Code(), kDiskFull);
  }
#endif
  // A missing directory throws IoError too.
  EXPECT_THROW(WritePng(dir.File("missing/1.png"), test::Pattern(2, 2)), IoError);
}

}  // namespace
}  // namespace quenbrel::imaging
