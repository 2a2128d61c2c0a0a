// A compose without options decodes a BMP file straight into RGB565; the container must be the
// one the window writes of the same file (the working bitmap loaded from it, written through
// BitmapPixels), byte for byte, and a file the window refuses must be refused with its error, for
// every BMP variant the tests build and every file of the public BMP suite.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bytes/errors.h"
#include "files/files.h"
#include "io/by_path.h"
#include "jobs/jobs.h"
#include "tests/support/bmp_file.h"
#include "tests/support/bytes.h"
#include "tests/support/files.h"

namespace quenbrel {
namespace {

namespace fs = std::filesystem;

// A container with the picture in slot 1 and no other, or the error that stopped it.
struct Outcome {
  std::vector<std::uint8_t> container;
  std::string error;

  friend bool operator==(const Outcome&, const Outcome&) = default;
};

void PrintTo(const Outcome& outcome, std::ostream* os) {
  *os << (outcome.error.empty() ? std::to_string(outcome.container.size()) + " bytes"
                                : outcome.error);
}

std::vector<std::uint8_t> Composed(const SlotPicture& slot) {
  MemorySink sink;
  ContainerFileWriter writer;
  writer.Create(sink);
  Compose(writer, {slot, {}, {}, {}});
  writer.Close();
  return sink.Take();
}

Outcome AsTheWindowWritesIt(const std::string& path) {
  TBitmap bitmap;
  try {
    LoadBitmapFile(bitmap, path);
  } catch (const Error& e) {
    return {{}, "slot 1 (" + path + "): " + ErrorBoxText(e.what())};
  }
  BitmapPixels pixels(bitmap);
  return {Composed({bitmap.Width(), bitmap.Height(), &pixels}), ""};
}

Outcome StraightToRgb565(const std::string& path) {
  TBitmap untouched;
  std::optional<imaging::Rgb565Picture> picture;
  try {
    picture = imaging::LoadSlotPicture(0, path, untouched);
  } catch (const Error& e) {
    return {{}, e.what()};
  }
  EXPECT_TRUE(picture) << "not decoded straight into RGB565";
  EXPECT_EQ(untouched.Width(), 0);
  if (!picture) return {};
  return {Composed({picture->width, picture->height, nullptr, &*picture}), ""};
}

void ExpectTheWindowsContainer(const std::string& path) {
  const Outcome window = AsTheWindowWritesIt(path);
  EXPECT_EQ(StraightToRgb565(path), window);
}

// RLE8, 5 x 4, three colours: a delta skips to the middle of the second row from the bottom,
// pixels there include index 7, beyond the palette, and the picture ends early, so that two rows
// are never handed over and must show index 0.
std::string SparseRle8() {
  test::Bytes rle;
  rle.U8(0).U8(2).U8(1).U8(1);  // right 1, up 1
  rle.U8(2).U8(1);              // two pixels of index 1
  rle.U8(1).U8(7);              // one of index 7, beyond the palette
  rle.U8(0).U8(1);              // the end of the picture
  return test::BmpFile({40, 5, 4, 8, 1, {0x00336699, 0x00FFFFFF, 0x000000FF}, 3}, rle.str());
}

TEST(ComposeBmpStraightToRgb565, EveryVariantGivesTheWindowsContainer) {
  const test::TempDir folder;
  const struct {
    int width;
    int height;
  } sizes[] = {{7, 5},
               {1, 1},
               {33, 2},
               {4, 0},
               {0, 3},
               // Rows read at their offsets many at a time, in more than one read, and rows wider
               // than one read.
               {300, 1200},
               {270000, 2}};
  for (const test::Variant variant : test::kAllVariants) {
    for (const auto& size : sizes) {
      SCOPED_TRACE(testing::Message()
                   << test::Name(variant) << " " << size.width << " x " << size.height);
      const std::string path = folder.File("picture.bmp");
      test::WriteBytes(path, test::Build(variant, size.width, size.height));
      ExpectTheWindowsContainer(path);
    }
  }
}

TEST(ComposeBmpStraightToRgb565, OddFilesGiveTheWindowsContainerOrError) {
  const test::TempDir folder;
  const std::string whole = test::Build(test::Variant::kRgb24, 7, 5);
  const struct {
    const char* name;
    std::string bytes;
  } files[] = {
      {"sparse-rle.bmp", SparseRle8()},
      {"empty.bmp", ""},
      {"cut.bmp", whole.substr(0, whole.size() / 2)},
      {"not-a-bmp.bmp", "this is no picture"},
      {"huge.bmp", test::BmpFile(40000, 40000, 24, {}, "")},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.name);
    const std::string path = folder.File(file.name);
    test::WriteBytes(path, file.bytes);
    ExpectTheWindowsContainer(path);
  }
  SCOPED_TRACE("missing");
  ExpectTheWindowsContainer(folder.File("missing.bmp"));
}

// The rows of a BMP file are read while the container is written: a file cut after its headers
// were read fails the compose with the error its load gives, and the old container stays.
TEST(ComposeBmpStraightToRgb565, AFileCutAfterItsHeadersFailsTheWriteAndKeepsTheOldContainer) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows lets no other program cut a file while it is read";
#endif
  const test::TempDir folder;
  // 200 x 200 at 24 bits, more than the first read of the file takes.
  const std::string bmp = test::Build(test::Variant::kRgb24, 200, 200);
  const std::string path = folder.File("picture.bmp");
  const std::string cut = bmp.substr(0, 1000);
  test::WriteBytes(path, cut);
  const std::string expected = AsTheWindowWritesIt(path).error;
  ASSERT_FALSE(expected.empty());

  test::WriteBytes(path, bmp);
  const std::string container = folder.File("StartUpRes.dll");
  test::WriteBytes(container, "old");
  TBitmap untouched;
  const std::optional<imaging::Rgb565Picture> picture =
      imaging::LoadSlotPicture(0, path, untouched);
  ASSERT_TRUE(picture);
  fs::resize_file(path, cut.size());
  std::string error;
  try {
    ContainerFileWriter writer;
    writer.Create(container);
    Compose(writer, {SlotPicture{picture->width, picture->height, nullptr, &*picture}, {}, {}, {}});
    writer.Close();
  } catch (const Error& e) {
    error = e.what();
  }
  EXPECT_EQ(error, expected);
  EXPECT_EQ(test::ReadBytes(container), "old");
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"StartUpRes.dll", "picture.bmp"}));
}

TEST(ComposeBmpStraightToRgb565, EverySuiteFileGivesTheWindowsContainerOrError) {
  const fs::path suite = QUENBREL_BMPSUITE_DIR;
  if (!fs::is_directory(suite / "g")) GTEST_SKIP() << "no BMP suite at " << suite;
  for (const char* kind : {"g", "q", "b"}) {
    for (const auto& entry : fs::directory_iterator(suite / kind)) {
      if (entry.path().extension() != ".bmp") continue;
      SCOPED_TRACE(entry.path().string());
      ExpectTheWindowsContainer(entry.path().string());
    }
  }
}

}  // namespace
}  // namespace quenbrel
