// The public BMP suite, every file pinned to its outcome: good files load and look like their
// reference pictures within 1 per channel, questionable and bad files load or are refused with
// the error the user sees. A refused file leaves the bitmap as it was; whatever loads is a whole
// picture that saves and loads back the same.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "tests/support/bitmap_load.h"
#include "tests/support/test_support.h"
#include "io/by_path.h"

namespace quenbrel {
namespace {

namespace fs = std::filesystem;

// The suite's root comes from the build as QUENBREL_BMPSUITE_DIR, and every test here skips,
// rather than fails, when its g folder is missing.
const fs::path kSuite = QUENBREL_BMPSUITE_DIR;

using test::kNotValid;
using test::kOutOfResources;
using test::kReadError;
using test::Pixels;

// One file of the suite and what loading it must give; a case with a non-empty error never reaches
// the size, round-trip or reference checks.
struct SuiteCase {
  const char* file;       // folder/name
  const char* reference;  // the picture in html/ it must match, or ""
  const char* error;      // the error it is refused with, or "" when it loads
  // Most loaded files are 127 by 64, so only files of another size spell theirs out, as
  // g/pal8nonsquare.bmp does with 127 by 32.
  int width = 127;        // when it loads
  int height = 64;
};

// Lets googletest name a failing case by its file instead of dumping the struct's bytes.
void PrintTo(const SuiteCase& c, std::ostream* os) { *os << c.file; }

// Files in g, q and b are pinned alike. Several encodings of one picture share a reference, so
// g/pal8.bmp, g/pal8os2.bmp and g/pal8rle.bmp must all decode to pal8.png.
const SuiteCase kSuiteCases[] = {
    {"g/pal1.bmp", "pal1.png", ""},
    {"g/pal1bg.bmp", "", ""},
    {"g/pal1wb.bmp", "", ""},
    {"g/pal4.bmp", "pal4.png", ""},
    {"g/pal4rle.bmp", "", ""},
    {"g/pal8-0.bmp", "pal8.png", ""},
    {"g/pal8.bmp", "pal8.png", ""},
    {"g/pal8nonsquare.bmp", "", "", 127, 32},
    {"g/pal8os2.bmp", "pal8.png", ""},
    {"g/pal8rle.bmp", "pal8.png", ""},
    {"g/pal8topdown.bmp", "", ""},
    {"g/pal8v4.bmp", "", ""},
    {"g/pal8v5.bmp", "", ""},
    {"g/pal8w124.bmp", "pal8w124.png", "", 124, 61},
    {"g/pal8w125.bmp", "pal8w125.png", "", 125, 62},
    {"g/pal8w126.bmp", "pal8w126.png", "", 126, 63},
    {"g/rgb16-565.bmp", "rgb16-565.png", ""},
    {"g/rgb16-565pal.bmp", "", ""},
    {"g/rgb16.bmp", "rgb16.png", ""},
    {"g/rgb24.bmp", "rgb24.png", ""},
    {"g/rgb24pal.bmp", "rgb24.png", ""},
    {"g/rgb32.bmp", "rgb24.png", ""},
    {"g/rgb32bf.bmp", "", ""},
    {"q/pal1p1.bmp", "", ""},
    {"q/pal2.bmp", "", kNotValid},
    {"q/pal4rletrns.bmp", "", ""},
    {"q/pal8offs.bmp", "", ""},
    {"q/pal8os2sp.bmp", "", kReadError},
    {"q/pal8os2v2-16.bmp", "", kNotValid},
    {"q/pal8os2v2.bmp", "", ""},
    {"q/pal8oversizepal.bmp", "", kNotValid},
    {"q/pal8rletrns.bmp", "", ""},
    {"q/rgb16-231.bmp", "", ""},
    {"q/rgb24jpeg.bmp", "", kNotValid},
    {"q/rgb24largepal.bmp", "", ""},
    {"q/rgb24lprof.bmp", "", ""},
    {"q/rgb24png.bmp", "", kNotValid},
    {"q/rgb24prof.bmp", "", ""},
    {"q/rgb32-111110.bmp", "", ""},
    {"q/rgb32bf-xbgr.bmp", "", ""},
    {"q/rgb32fakealpha.bmp", "", ""},
    {"q/rgb32h52.bmp", "", kNotValid},
    {"q/rgba16-4444.bmp", "", ""},
    {"q/rgba32.bmp", "", ""},
    {"q/rgba32abf.bmp", "", kNotValid},
    {"q/rgba32h56.bmp", "", kNotValid},
    {"b/badbitcount.bmp", "", kNotValid},
    {"b/badbitssize.bmp", "", ""},
    {"b/baddens1.bmp", "", ""},
    {"b/baddens2.bmp", "", ""},
    {"b/badfilesize.bmp", "", ""},
    {"b/badheadersize.bmp", "", kNotValid},
    {"b/badpalettesize.bmp", "", kNotValid},
    {"b/badplanes.bmp", "", kNotValid},
    {"b/badrle.bmp", "", ""},
    {"b/badwidth.bmp", "", kNotValid},
    {"b/pal8badindex.bmp", "", ""},
    {"b/reallybig.bmp", "", kOutOfResources},
    {"b/rletopdown.bmp", "", kNotValid},
    {"b/shortfile.bmp", "", kReadError},
};

// Only g is probed; q, b and html are expected to sit beside it.
bool SuitePresent() { return fs::is_directory(kSuite / "g"); }

// The largest difference in one colour channel between the bitmap and the reference picture.
int WorstChannel(const TBitmap& bitmap, const QImage& expected) {
  // Walks the reference's size only, so the caller checks both sizes first. The bitmap's pixel
  // keeps red in the low byte, green next and blue above, and its top byte is ignored; for example
  // a pixel 0x00FF8040 against a reference of red 0x41, green 0x80 and blue 0xFF gives 1.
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
  return worst;
}

class SuiteFile : public test::BitmapLoadTest, public ::testing::WithParamInterface<SuiteCase> {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp, so the base fixture's setup never runs when the suite is
    // missing.
    if (!SuitePresent()) GTEST_SKIP() << "no BMP suite at " << kSuite;
    BitmapLoadTest::SetUp();
  }
};

TEST_P(SuiteFile, HasItsPinnedOutcome) {
  const SuiteCase& c = GetParam();
  // LoadFile gives the error text, empty on success, and it must equal the pinned text exactly.
  const std::string error = LoadFile((kSuite / c.file).string());
  ASSERT_EQ(error, c.error);
  // The same bytes decoded from memory come to the same end.
  TBitmap from_bytes;
  const std::string bytes = test::ReadBytes((kSuite / c.file).string());
  std::string bytes_error;
  // The memory path reports failure by throwing, so its text is caught and compared with the file
  // path's.
  try {
    from_bytes.LoadFromBytes({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  } catch (const Error& e) {
    bytes_error = e.what();
  }
  EXPECT_EQ(bytes_error, error);
  // A refused file must leave bitmap_ as it was before the load.
  if (!error.empty()) {
    ExpectUnchanged();
    return;
  }
  ASSERT_EQ(bitmap_.Width(), c.width);
  ASSERT_EQ(bitmap_.Height(), c.height);
  // The file and memory decodes must agree pixel for pixel, not only in size.
  EXPECT_EQ(Pixels(from_bytes), Pixels(bitmap_));

  // Saving and loading back into a fresh bitmap must keep the size and every pixel.
  const std::string copy = dir_.File("copy.bmp");
  SaveBitmapFile(bitmap_, copy);
  TBitmap again;
  LoadBitmapFile(again, copy);
  EXPECT_EQ(again.Width(), bitmap_.Width());
  EXPECT_EQ(again.Height(), bitmap_.Height());
  EXPECT_EQ(Pixels(again), Pixels(bitmap_));

  // Files with no reference stop after the round trip.
  if (*c.reference == '\0') return;
  // The reference is converted to RGB32 so qRed, qGreen and qBlue read it alike whatever its
  // stored format, and isNull catches a missing or unreadable picture.
  const QImage expected = QImage(QString::fromStdString((kSuite / "html" / c.reference).string()))
                              .convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(expected.isNull()) << c.reference;
  ASSERT_EQ(expected.width(), c.width);
  ASSERT_EQ(expected.height(), c.height);
  EXPECT_LE(WorstChannel(bitmap_, expected), 1) << "against " << c.reference;
}

// Test names may hold only letters, digits and underscores, so every other character of the file
// becomes '_', as g/pal8-0.bmp turns into g_pal8_0_bmp.
INSTANTIATE_TEST_SUITE_P(Bmpsuite, SuiteFile, ::testing::ValuesIn(kSuiteCases),
                         [](const auto& test) {
                           std::string name = test.param.file;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// A file the table does not pin would go untested.
TEST(Bmpsuite, EveryFileIsPinned) {
  if (!SuitePresent()) GTEST_SKIP() << "no BMP suite at " << kSuite;
  // Comparing two sets catches both a suite file the table lacks and a table entry with no file;
  // only .bmp files directly in g, q and b count.
  std::set<std::string> pinned;
  for (const SuiteCase& c : kSuiteCases) pinned.insert(c.file);
  std::set<std::string> found;
  for (const char* folder : {"g", "q", "b"}) {
    for (const auto& entry : fs::directory_iterator(kSuite / folder)) {
      if (entry.path().extension() == ".bmp") {
        found.insert(std::string(folder) + "/" + entry.path().filename().string());
      }
    }
  }
  EXPECT_EQ(found, pinned);
}

}  // namespace
}  // namespace quenbrel
