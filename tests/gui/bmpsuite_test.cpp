// The public BMP suite: good files load and look like their reference pictures, questionable
// and bad files load or fail with an error, and never crash or hand out unread pixels.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "platform/bitmap.h"
#include "tests/gui/test_support.h"

namespace quenbrel {
namespace {

namespace fs = std::filesystem;

// Root of the BMP suite, taken from the QUENBREL_BMPSUITE_DIR macro. The tests read its g, q, b
// and html folders.
const fs::path kSuite = QUENBREL_BMPSUITE_DIR;

// Returns the sorted names of the .bmp files directly inside one suite folder, so test order and
// names are stable. The error_code overload makes a missing folder give an empty list instead of
// throwing.
std::vector<std::string> FilesIn(const char* folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(kSuite / folder, error)) {
    if (entry.path().extension() == ".bmp") names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The good files, or one placeholder that skips when the suite is not there.
std::vector<std::string> GoodFiles() {
  std::vector<std::string> names = FilesIn("g");
  if (names.empty()) names.push_back("suite_absent");
  return names;
}

// Reads the pixels row by row, top row first, so two bitmaps of the same size compare as flat
// lists.
std::vector<std::uint32_t> Pixels(const TBitmap& bitmap) {
  std::vector<std::uint32_t> pixels;
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (int x = 0; x < bitmap.Width(); ++x) pixels.push_back(bitmap.Pixel(x, y));
  }
  return pixels;
}

// The reference picture of each good file that has one, by the suite's README.
std::string ReferenceOf(const std::string& name) {
  static const std::map<std::string, std::string> kReferences = {
      {"rgb24.bmp", "rgb24.png"},         {"rgb24pal.bmp", "rgb24.png"},
      {"rgb32.bmp", "rgb24.png"},         {"pal8.bmp", "pal8.png"},
      {"pal8rle.bmp", "pal8.png"},        {"pal8os2.bmp", "pal8.png"},
      {"pal8-0.bmp", "pal8.png"},         {"pal1.bmp", "pal1.png"},
      {"pal4.bmp", "pal4.png"},           {"rgb16.bmp", "rgb16.png"},
      {"rgb16-565.bmp", "rgb16-565.png"}, {"pal8w124.bmp", "pal8w124.png"},
      {"pal8w125.bmp", "pal8w125.png"},   {"pal8w126.bmp", "pal8w126.png"},
  };
  const auto found = kReferences.find(name);
  return found == kReferences.end() ? std::string() : found->second;
}

class GoodFile : public ::testing::TestWithParam<std::string> {};

TEST_P(GoodFile, LoadsAndMatchesItsReference) {
  if (!fs::is_directory(kSuite / "g")) GTEST_SKIP() << "no BMP suite at " << kSuite;
  TBitmap bitmap;
  ASSERT_NO_THROW(bitmap.LoadFromFile((kSuite / "g" / GetParam()).string()));
  EXPECT_GT(bitmap.Width(), 0);
  EXPECT_GT(bitmap.Height(), 0);
  const std::string reference = ReferenceOf(GetParam());
  // A good file with no listed reference only has to load to a nonempty picture.
  if (reference.empty()) return;
  // Converting to RGB32 gives every reference the same 0xFFRRGGBB layout, whatever format its PNG
  // uses.
  const QImage expected = QImage(QString::fromStdString((kSuite / "html" / reference).string()))
                              .convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(expected.isNull()) << reference;
  ASSERT_EQ(bitmap.Width(), expected.width());
  ASSERT_EQ(bitmap.Height(), expected.height());
  // worst holds the largest difference of any channel at any pixel. Pixel puts red in the low byte
  // and blue in bits 16 to 23, the reverse of QRgb, so each channel is taken out on its own before
  // comparing.
  int worst = 0;
  for (int y = 0; y < expected.height(); ++y) {
    for (int x = 0; x < expected.width(); ++x) {
      const std::uint32_t got = bitmap.Pixel(x, y);
      const QRgb want = expected.pixel(x, y);
      worst = std::max({worst, std::abs(static_cast<int>(got & 0xFF) - qRed(want)),
                        std::abs(static_cast<int>((got >> 8) & 0xFF) - qGreen(want)),
                        std::abs(static_cast<int>((got >> 16) & 0xFF) - qBlue(want))});
    }
  }
  // Any channel off by more than 1 at any pixel fails the file.
  EXPECT_LE(worst, 1) << GetParam() << " against " << reference;
}

// gtest names may hold only letters, digits and underscores, so every other character becomes '_':
// pal8-0.bmp runs as pal8_0_bmp.
INSTANTIATE_TEST_SUITE_P(Suite, GoodFile, ::testing::ValuesIn(GoodFiles()), [](const auto& test) {
  std::string name = test.param;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
});

TEST(BmpSuite, QuestionableAndBadFilesNeverCrash) {
  if (!fs::is_directory(kSuite / "b")) GTEST_SKIP() << "no BMP suite at " << kSuite;
  // Copies saved during the round trip go into this temporary folder under the suite file's name.
  const testing::TempDir dir;
  int files = 0;
  for (const char* folder : {"q", "b"}) {
    for (const std::string& name : FilesIn(folder)) {
      SCOPED_TRACE(std::string(folder) + "/" + name);
      ++files;
      TBitmap bitmap;
      // Either outcome is accepted for these files; only a crash or a partly filled bitmap fails.
      try {
        bitmap.LoadFromFile((kSuite / folder / name).string());
      } catch (const Error&) {
        EXPECT_EQ(bitmap.Width(), 0);  // a failed load changes nothing
        continue;
      }
      // Whatever loaded is a whole picture that saves and loads back the same.
      EXPECT_GT(bitmap.Width(), 0);
      EXPECT_GT(bitmap.Height(), 0);
      const std::string copy = dir.File(name);
      // Saving and loading back must give the same size and identical pixels, so whatever loaded
      // survives the writer and reader unchanged.
      bitmap.SaveToFile(copy);
      TBitmap again;
      again.LoadFromFile(copy);
      EXPECT_EQ(again.Width(), bitmap.Width());
      EXPECT_EQ(again.Height(), bitmap.Height());
      EXPECT_EQ(Pixels(again), Pixels(bitmap));
    }
  }
  // Fails if the q and b folders held no .bmp file, so an empty suite cannot pass by running
  // nothing.
  EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace quenbrel
