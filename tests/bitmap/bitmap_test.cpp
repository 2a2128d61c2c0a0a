/*
 * Checks TBitmap and its BMP file routines through their outward behaviour: the state of a new
 * picture, resizing that keeps the top-left corner and fills new area, a pixel-count limit of 2^28
 * enforced before anything changes, pixel and row access clipped at the edges, and change reports.
 * Loading is driven with many valid and damaged files written to a temporary folder, and each
 * failure must leave the previous picture untouched. Saving is checked for the format chosen,
 * exact file sizes and round trips. On POSIX it is also checked for error texts and for an old
 * file surviving a failed write.
 */
#include "bitmap/bitmap.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <csignal>
#include <filesystem>
#include <functional>

#include "files/files.h"
#include "tests/support/bitmap_load.h"
#include "io/by_path.h"
#include "tests/support/bmp_file.h"
#include "tests/support/bytes.h"
#include "tests/support/files.h"

namespace quenbrel {
namespace {

using test::Pixels;
using test::ErrorOf;
using test::TempDir;
using test::TestColour;

// The colour new area takes when a true-colour picture grows. Colours are 0x00BBGGRR, so the low
// byte is red.
constexpr std::uint32_t kWhite = 0x00FFFFFF;

// Each test gets a fresh temporary folder. Both helpers write to a fixed file name in it, so a
// later call overwrites the earlier file, and they return the loaded picture by value.
class BitmapTest : public ::testing::Test {
 protected:
  // A true-colour picture of width x height in TestColour.
  TBitmap Picture(int width, int height) {
    const std::string path = dir_.File("picture.bmp");
    test::WriteBytes(path, test::Bmp24(width, height, TestColour));
    TBitmap bitmap;
    LoadBitmapFile(bitmap, path);
    return bitmap;
  }
  TBitmap Load(const std::string& bytes) {
    const std::string path = dir_.File("load.bmp");
    test::WriteBytes(path, bytes);
    TBitmap bitmap;
    LoadBitmapFile(bitmap, path);
    return bitmap;
  }

  TempDir dir_;
};

TEST_F(BitmapTest, NewBitmapIsAnEmptyTrueColourPicture) {
  const TBitmap bitmap;
  EXPECT_EQ(bitmap.Width(), 0);
  EXPECT_EQ(bitmap.Height(), 0);
  EXPECT_TRUE(bitmap.IsTrueColour());
  EXPECT_EQ(bitmap.BitsPerPixel(), 24);
  EXPECT_EQ(bitmap.View().pixels, nullptr);
  // A pixel outside the picture, including any pixel of an empty one, reads as 0.
  EXPECT_EQ(bitmap.Pixel(0, 0), 0u);
}

struct ResizeCase {
  const char* name;
  int width, height;
  friend void PrintTo(const ResizeCase& c, std::ostream* out) { *out << c.name; }
};

class BitmapResize : public BitmapTest, public ::testing::WithParamInterface<ResizeCase> {};

TEST_P(BitmapResize, KeepsTheTopLeftAndFillsWhite) {
  const ResizeCase& c = GetParam();
  TBitmap bitmap = Picture(3, 2);
  bitmap.SetWidth(c.width);
  bitmap.SetHeight(c.height);
  // Negative sizes are stored as 0, so the "negative" case expects a 0 x 0 picture.
  const int width = std::max(c.width, 0);
  const int height = std::max(c.height, 0);
  EXPECT_EQ(bitmap.Width(), width);
  EXPECT_EQ(bitmap.Height(), height);
  // A pixel buffer exists only while both sides are positive.
  EXPECT_EQ(bitmap.View().pixels == nullptr, width == 0 || height == 0);
  EXPECT_TRUE(bitmap.IsTrueColour());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      SCOPED_TRACE(::testing::Message() << "x=" << x << " y=" << y);
      // Growing from 3 x 2 keeps the original colours where the sizes overlap and makes everything
      // else white. For example, "shorter_and_wider" at 4 x 1 keeps (0..2, 0) and makes (3, 0)
      // white.
      EXPECT_EQ(bitmap.Pixel(x, y), x < 3 && y < 2 ? TestColour(x, y) : kWhite);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, BitmapResize,
    ::testing::Values(ResizeCase{"same", 3, 2}, ResizeCase{"wider", 5, 2},
                      ResizeCase{"taller", 3, 4}, ResizeCase{"both_larger", 6, 5},
                      ResizeCase{"narrower", 2, 2}, ResizeCase{"shorter_and_wider", 4, 1},
                      ResizeCase{"zero_width", 0, 2}, ResizeCase{"zero_height", 3, 0},
                      ResizeCase{"negative", -4, -1}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(BitmapTest, EmptyPictureKeepsItsSizeAndGrowsWhite) {
  TBitmap bitmap = Picture(3, 2);
  // Height 0 drops every pixel but keeps the width. Growing back to 3 x 2 therefore gives six
  // white pixels rather than the old ones.
  bitmap.SetHeight(0);
  EXPECT_EQ(bitmap.Width(), 3);
  EXPECT_EQ(bitmap.Height(), 0);
  EXPECT_EQ(bitmap.Pixel(0, 0), 0u);
  bitmap.SetHeight(2);
  EXPECT_EQ(Pixels(bitmap), std::vector<std::uint32_t>(6, kWhite));
}

TEST_F(BitmapTest, ResizeOfAPalettePictureKeepsItsFormat) {
  const struct {
    const char* name;
    int bits;
    std::vector<std::uint32_t> palette;
    std::uint32_t new_area;  // the colour new pixels get
    int palette_after;
  } cases[] = {
      {"8-bit without white gets white added", 8, {0x000000FF, 0x0000FF00}, kWhite, 3},
      {"8-bit with white uses it", 8, {0x000000FF, kWhite, 0x0000FF00}, kWhite, 3},
      {"1-bit black and white", 1, {0x00000000, kWhite}, kWhite, 2},
      {"full 1-bit palette takes the nearest", 1, {0x00000000, 0x00E0E0F0}, 0x00E0E0F0, 2},
      {"4-bit", 4, {0x00112233, 0x00445566}, kWhite, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TBitmap bitmap = Load(
        test::BmpFile(2, 2, c.bits, c.palette,
                      test::RowsIndexed(2, 2, c.bits, [](int x, int y) { return (x + y) % 2; })));
    ASSERT_EQ(bitmap.BitsPerPixel(), c.bits);
    bitmap.SetWidth(3);
    bitmap.SetHeight(3);
    EXPECT_EQ(bitmap.BitsPerPixel(), c.bits);
    EXPECT_FALSE(bitmap.IsTrueColour());
    EXPECT_EQ(bitmap.View().palette.size(), static_cast<std::size_t>(c.palette_after));
    // The checkerboard index (x + y) % 2 makes (0, 0) entry 0 and (1, 0) entry 1, while (2, 0) and
    // (1, 2) lie in the added column and row.
    EXPECT_EQ(bitmap.Pixel(0, 0), c.palette[0]);
    EXPECT_EQ(bitmap.Pixel(1, 0), c.palette[1]);
    EXPECT_EQ(bitmap.Pixel(2, 0), c.new_area);
    EXPECT_EQ(bitmap.Pixel(1, 2), c.new_area);
  }
}

TEST_F(BitmapTest, APaletteLargerThanItsDepthIsSavedAtADepthThatHoldsIt) {
  // 20 colours in a 4-bit file, white among the last: new area takes an index beyond 15.
  std::vector<std::uint32_t> palette(20, 0x00102030);
  palette[18] = kWhite;
  TBitmap bitmap = Load(
      test::BmpFile(2, 1, 4, palette, test::RowsIndexed(2, 1, 4, [](int x, int) { return x; })));
  // 20 entries do not fit in 4 bits, so the loaded picture reports 8 bits per pixel.
  EXPECT_EQ(bitmap.BitsPerPixel(), 8);
  bitmap.SetWidth(3);
  const std::string path = dir_.File("saved.bmp");
  SaveBitmapFile(bitmap, path);
  TBitmap again;
  LoadBitmapFile(again, path);
  // The new third pixel refers to index 18, beyond 15. The save keeps it, so loading back gives
  // entries 0 and 1 followed by white.
  EXPECT_EQ(Pixels(again), (std::vector<std::uint32_t>{palette[0], palette[1], kWhite}));
}

TEST_F(BitmapTest, PicturesBeyondTheLimitAreRefusedAndNothingChanges) {
  TBitmap bitmap = Picture(2, 2);
  const auto before = Pixels(bitmap);
  int changes = 0;
  bitmap.SetOnChange([&] { ++changes; });
  // At height 2, kMaxPixels / 2 + 1 columns come to 2 pixels over the limit, and INT32_MAX rows of
  // width 2 are over it too. Both throw before any change, so size, pixels and the change count
  // stay as they were.
  EXPECT_EQ(ErrorOf([&] { bitmap.SetWidth(static_cast<int>(TBitmap::kMaxPixels / 2 + 1)); }),
            "Out of system resources");
  EXPECT_EQ(ErrorOf([&] { bitmap.SetHeight(INT32_MAX); }), "Out of system resources");
  EXPECT_EQ(bitmap.Width(), 2);
  EXPECT_EQ(bitmap.Height(), 2);
  EXPECT_EQ(Pixels(bitmap), before);
  EXPECT_EQ(changes, 0);

  // An empty picture may be of any width; the limit counts pixels.
  TBitmap empty;
  // A width on a picture of height 0 counts 0 pixels, so 2^20 columns pass. Then 2^20 x 257 = 2^28
  // + 2^20 is over the limit, while 256 rows would land exactly on it.
  empty.SetWidth(1 << 20);
  EXPECT_EQ(ErrorOf([&] { empty.SetHeight(257); }), "Out of system resources");
  EXPECT_EQ(empty.Width(), 1 << 20);
  EXPECT_EQ(empty.Height(), 0);
}

// CheckSize takes 64-bit sides, so products beyond the int range are counted exactly. 16384 x
// 16384 = 2^28 is the largest square that fits.
TEST(BitmapLimit, ExactlyTheLimitIsAPictureAndOnePixelMoreIsNot) {
  const struct {
    std::int64_t width, height;
    bool fits;
  } cases[] = {
      {1, std::int64_t{1} << 28, true},
      {std::int64_t{1} << 28, 1, true},
      {16384, 16384, true},
      {1, (std::int64_t{1} << 28) + 1, false},
      {16384, 16385, false},
      {(std::int64_t{1} << 28) + 1, 1, false},
      {-1, std::int64_t{1} << 40, true},  // a negative size is 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
    EXPECT_EQ(ErrorOf([&] { TBitmap::CheckSize(c.width, c.height); }),
              c.fits ? "" : kOutOfResources);
  }
}

TEST_F(BitmapTest, AResizeToExactlyTheLimitIsAccepted) {
  // A palette picture keeps a byte per pixel, so the largest picture costs 256 MiB here.
  TBitmap bitmap = Load(test::BmpFile(2, 1, 1, {0x00000000, kWhite}, {0, 0, 0, 0}));
  // 1 x 2^28 is exactly the limit, and the new rows are white. Widening to 2 would double the
  // count past the limit, so it is refused and the width stays 1.
  bitmap.SetWidth(1);
  bitmap.SetHeight(1 << 28);
  EXPECT_EQ(bitmap.Height(), 1 << 28);
  EXPECT_EQ(bitmap.Pixel(0, 0), 0u);
  EXPECT_EQ(bitmap.Pixel(0, (1 << 28) - 1), kWhite);
  EXPECT_EQ(ErrorOf([&] { bitmap.SetWidth(2); }), "Out of system resources");
  EXPECT_EQ(bitmap.Width(), 1);
}

TEST_F(BitmapTest, PixelsAreColourValuesAndOutsideIsIgnored) {
  TBitmap bitmap;
  bitmap.SetWidth(3);
  bitmap.SetHeight(2);
  bitmap.SetPixel(0, 0, 0x000000FF);  // red
  bitmap.SetPixel(2, 1, 0x00FF0000);  // blue
  bitmap.SetPixel(1, 0, 0xAB123456);  // the top byte is no colour
  bitmap.SetPixel(-1, 0, 0x00123456);
  bitmap.SetPixel(3, 0, 0x00123456);
  bitmap.SetPixel(0, 2, 0x00123456);
  EXPECT_EQ(bitmap.Pixel(0, 0), 0x000000FFu);
  // SetPixel outside the picture is ignored, so the three out-of-range stores leave no trace.
  EXPECT_EQ(bitmap.Pixel(2, 1), 0x00FF0000u);
  EXPECT_EQ(bitmap.Pixel(1, 0), 0x00123456u);
  // As a painter reads them: the bytes R, G, B, 0xFF of each pixel, rows one stride apart.
  const BitmapView view = bitmap.View();
  ASSERT_TRUE(view.true_colour);
  // Each pixel takes 4 bytes with no row padding, so the stride is 3 x 4 = 12. Pixel (2, 1) starts
  // at stride + 8 and reads as blue: 0, 0, 0xFF, then 0xFF.
  ASSERT_EQ(view.stride, 3u * 4);
  EXPECT_EQ(std::vector<std::uint8_t>(view.pixels, view.pixels + 4),
            (std::vector<std::uint8_t>{0xFF, 0, 0, 0xFF}));
  EXPECT_EQ(
      std::vector<std::uint8_t>(view.pixels + view.stride + 8, view.pixels + view.stride + 12),
      (std::vector<std::uint8_t>{0, 0, 0xFF, 0xFF}));
  EXPECT_EQ(bitmap.Pixel(-1, 0), 0u);
  EXPECT_EQ(bitmap.Pixel(3, 1), 0u);
  EXPECT_EQ(bitmap.Pixel(0, -1), 0u);
  // Pixels lists the rows from the top. The untouched pixels of a bitmap grown from empty are
  // white.
  EXPECT_EQ(Pixels(bitmap),
            (std::vector<std::uint32_t>{0x0000FF, 0x123456, kWhite, kWhite, kWhite, 0xFF0000}));
}

TEST_F(BitmapTest, RowsMatchSinglePixelsAndClipAtTheEdges) {
  TBitmap bitmap = Picture(4, 3);
  std::uint32_t row[8];
  // Reading 8 pixels from x = -2 puts 0 in the two places left of the picture and the two right of
  // it. A row below the picture (y = 3) reads as all 0.
  bitmap.GetRow(-2, 1, row, 8);
  EXPECT_EQ(row[0], 0u);
  EXPECT_EQ(row[1], 0u);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(row[x + 2], TestColour(x, 1));
  EXPECT_EQ(row[6], 0u);
  EXPECT_EQ(row[7], 0u);
  bitmap.GetRow(0, 3, row, 4);
  EXPECT_EQ(row[0], 0u);

  const std::uint32_t colours[6] = {1, 2, 3, 4, 5, 6};
  // Storing from x = -1 drops colours[0] and the colours past x = 3, so x 0..3 receive 2, 3, 4 and
  // 5.
  bitmap.SetRow(-1, 2, colours, 6);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(bitmap.Pixel(x, 2), colours[x + 1]);
  bitmap.SetRow(0, 5, colours, 6);  // below the picture: nothing
  EXPECT_EQ(bitmap.Pixel(0, 1), TestColour(0, 1));
}

TEST_F(BitmapTest, StoringIntoAPalettePictureSwitchesItToTrueColour) {
  TBitmap bitmap = Load(test::BmpFile(2, 1, 8, {0x00000000, 0x00FFFFFF},
                                      test::RowsIndexed(2, 1, 8, [](int x, int) { return x; })));
  ASSERT_EQ(bitmap.BitsPerPixel(), 8);
  // A store outside the picture leaves even the pixel format unchanged.
  bitmap.SetPixel(5, 5, 0x00123456);  // outside: no change at all
  EXPECT_EQ(bitmap.BitsPerPixel(), 8);
  bitmap.SetPixel(0, 0, 0x00123456);  // not in the palette: must come back exactly
  EXPECT_TRUE(bitmap.IsTrueColour());
  EXPECT_EQ(bitmap.BitsPerPixel(), 24);
  EXPECT_EQ(bitmap.Pixel(0, 0), 0x00123456u);
  // The conversion keeps the other pixels' colours: index 1 still reads white.
  EXPECT_EQ(bitmap.Pixel(1, 0), 0x00FFFFFFu);
}

// Setting the width, the height, a pixel and a row each report one change.
TEST_F(BitmapTest, EveryChangeIsReported) {
  TBitmap bitmap;
  int changes = 0;
  bitmap.SetOnChange([&] { ++changes; });
  bitmap.SetWidth(2);
  bitmap.SetHeight(2);
  bitmap.SetPixel(0, 0, 1);
  const std::uint32_t row[2] = {3, 4};
  bitmap.SetRow(0, 1, row, 2);
  EXPECT_EQ(changes, 4);
  bitmap.SetWidth(2);  // the same size
  EXPECT_EQ(changes, 4);
  const std::string path = dir_.File("a.bmp");
  test::WriteBytes(path, test::Bmp24(1, 1, TestColour));
  // A load reports a single change however many pixels it fills.
  LoadBitmapFile(bitmap, path);
  EXPECT_EQ(changes, 5);
}

// ---- loading

struct LoadCase {
  const char* name;
  // Builds the file content when the case runs, so each case writes its own bytes.
  std::function<std::string()> file;
  const char* error;  // empty: it loads
  int width = 0;
  int height = 0;
  friend void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.name; }
};

// Keeps at most keep bytes; a shorter input comes back whole.
std::string Cut(std::string bytes, std::size_t keep) {
  bytes.resize(std::min(bytes.size(), keep));
  return bytes;
}

// The offsets used below are the standard BMP header fields: 10 pixel offset, 14 info header size,
// 18 width, 22 height, 26 planes, 28 bit count, 30 compression, 46 colours used.
std::string Patched(std::string bytes, std::size_t offset, std::uint32_t value, int size = 4) {
  test::Patch(bytes, offset, value, size);
  return bytes;
}

std::string Text() { return "This is not a picture, only text.\n"; }

// An 8-bit picture with three palette entries, its pixels cycling through index (x + y) % 3.
std::string Pal8(int width, int height) {
  return test::BmpFile(
      width, height, 8, {0x000000FF, 0x0000FF00, 0x00FF0000},
      test::RowsIndexed(width, height, 8, [](int x, int y) { return (x + y) % 3; }));
}

std::string Pal1(int width, int height) {
  return test::BmpFile(
      width, height, 1, {0x00000000, 0x00FFFFFF},
      test::RowsIndexed(width, height, 1, [](int x, int y) { return (x + y) % 2; }));
}

// A 4 x 2 RLE8 picture: the bottom row a run of 4, the top row 1 pixel then the end.
std::string Rle8() {
  return test::BmpFile(4, 2, 8, {0x00000000, 0x000000FF, 0x0000FF00}, {4, 1, 0, 0, 1, 2, 0, 1}, 1);
}

// A file that ends before what its headers promise fails with a read error, while content that is
// read in full but inconsistent fails as not valid. A size beyond the pixel limit fails as out of
// resources, and a zero-byte file loads as 0 x 0.
const LoadCase kLoadCases[] = {
    {"zero_bytes", [] { return std::string(); }, "", 0, 0},
    {"true_colour", [] { return test::Bmp24(5, 3, TestColour); }, "", 5, 3},
    {"top_down",
     [] { return Patched(test::Bmp24(5, 3, TestColour), 22, static_cast<std::uint32_t>(-3)); }, "",
     5, 3},
    {"palette", [] { return Pal8(7, 2); }, "", 7, 2},
    {"rle8", [] { return Rle8(); }, "", 4, 2},
    {"text_file", Text, "Bitmap image is not valid"},
    {"short_text_file",
     [] {
       // Three bytes cannot fill the 14-byte file header, so the read error comes before any check
       // of content.
       return std::string{'h', 'i', '\n'};
     },
     "Stream read error"},
    {"signature_only",
     [] {
       return std::string{'B', 'M'};
     },
     "Stream read error"},
    {"ends_in_file_header", [] { return Cut(test::Bmp24(5, 3, TestColour), 13); },
     "Stream read error"},
    {"ends_before_info_header", [] { return Cut(test::Bmp24(5, 3, TestColour), 16); },
     "Stream read error"},
    {"ends_in_info_header", [] { return Cut(test::Bmp24(5, 3, TestColour), 30); },
     "Stream read error"},
    {"ends_after_headers", [] { return Cut(test::Bmp24(5, 3, TestColour), 54); },
     "Stream read error"},
    {"ends_in_palette", [] { return Cut(Pal8(7, 2), 60); }, "Stream read error"},
    {"true_colour_data_cut",
     [] {
       auto b = test::Bmp24(5, 3, TestColour);
       return Cut(b, b.size() - 1);
     },
     "Stream read error"},
    {"palette_data_cut",
     [] {
       auto b = Pal8(7, 4);
       return Cut(b, b.size() - 8);
     },
     "Stream read error"},
    {"one_bit_data_cut",
     [] {
       auto b = Pal1(9, 5);
       return Cut(b, b.size() - 4);
     },
     "Stream read error"},
    {"pixel_offset_past_the_end", [] { return Patched(test::Bmp24(5, 3, TestColour), 10, 4000); },
     "Stream read error"},
    {"rle_data_cut",
     [] {
       auto b = Rle8();
       return Cut(b, b.size() - 3);
     },
     "Stream read error"},
    {"rle_top_down", [] { return Patched(Rle8(), 22, static_cast<std::uint32_t>(-2)); },
     "Bitmap image is not valid"},
    {"unknown_header_size", [] { return Patched(test::Bmp24(5, 3, TestColour), 14, 52); },
     "Bitmap image is not valid"},
    {"bit_count_7", [] { return Patched(test::Bmp24(5, 3, TestColour), 28, 7, 2); },
     "Bitmap image is not valid"},
    {"jpeg_compression", [] { return Patched(test::Bmp24(5, 3, TestColour), 30, 4); },
     "Bitmap image is not valid"},
    {"two_planes", [] { return Patched(test::Bmp24(5, 3, TestColour), 26, 2, 2); },
     "Bitmap image is not valid"},
    {"zero_width", [] { return Patched(test::Bmp24(5, 3, TestColour), 18, 0); },
     "Bitmap image is not valid"},
    {"palette_of_300", [] { return Patched(Pal8(7, 2), 46, 300); }, "Bitmap image is not valid"},
    {"more_than_2_28_pixels",
     [] { return Patched(Patched(test::Bmp24(5, 3, TestColour), 18, 16385), 22, 16384); },
     "Out of system resources"},
    {"huge_height", [] { return Patched(test::Bmp24(5, 3, TestColour), 22, 0x7FFFFFFF); },
     "Out of system resources"},
};

class BitmapLoad : public BitmapTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(BitmapLoad, LoadsOrFailsLeavingThePreviousPicture) {
  const LoadCase& c = GetParam();
  // Each case starts from a 2 x 1 picture, and a failed load must leave exactly that picture, both
  // size and pixels.
  TBitmap bitmap = Picture(2, 1);
  const std::string path = dir_.File("case.bmp");
  test::WriteBytes(path, c.file());
  const std::string error = ErrorOf([&] { LoadBitmapFile(bitmap, path); });
  EXPECT_EQ(error, c.error);
  if (error.empty()) {
    EXPECT_EQ(bitmap.Width(), c.width);
    EXPECT_EQ(bitmap.Height(), c.height);
  } else {
    EXPECT_EQ(bitmap.Width(), 2);
    EXPECT_EQ(bitmap.Height(), 1);
    EXPECT_EQ(Pixels(bitmap), (std::vector<std::uint32_t>{TestColour(0, 0), TestColour(1, 0)}));
  }
}

INSTANTIATE_TEST_SUITE_P(Files, BitmapLoad, ::testing::ValuesIn(kLoadCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(BitmapTest, LoadedPixelsAreTheFilesInEveryFormat) {
  const std::vector<std::uint32_t> palette = {0x00000000, 0x000000FF, 0x0000FF00, 0x00FF0000,
                                              0x00FFFFFF};
  const auto index = [](int x, int y) { return (x * 3 + y) % 2; };
  const struct {
    const char* name;
    std::string file;
    int bits;
    std::function<std::uint32_t(int, int)> colour;
  } cases[] = {
      {"24-bit", test::Bmp24(9, 5, TestColour), 24, TestColour},
      {"top-down 24-bit",
       Patched(test::Bmp24(9, 5, TestColour), 22, static_cast<std::uint32_t>(-5)), 24,
       [](int x, int y) { return TestColour(x, 4 - y); }},
      {"8-bit",
       test::BmpFile(9, 5, 8, palette,
                     test::RowsIndexed(9, 5, 8, [](int x, int y) { return (x + y) % 5; })),
       8, [&](int x, int y) { return palette[static_cast<std::size_t>((x + y) % 5)]; }},
      {"4-bit",
       test::BmpFile(9, 5, 4, palette,
                     test::RowsIndexed(9, 5, 4, [](int x, int y) { return (x * y) % 5; })),
       4, [&](int x, int y) { return palette[static_cast<std::size_t>((x * y) % 5)]; }},
      {"1-bit", test::BmpFile(9, 5, 1, {0x00000000, 0x00FFFFFF}, test::RowsIndexed(9, 5, 1, index)),
       1, [&](int x, int y) { return index(x, y) != 0 ? kWhite : 0u; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TBitmap bitmap = Load(c.file);
    EXPECT_EQ(bitmap.BitsPerPixel(), c.bits);
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 9; ++x) ASSERT_EQ(bitmap.Pixel(x, y), c.colour(x, y)) << x << "," << y;
    }
  }
}

TEST_F(BitmapTest, RleSkippedPixelsArePaletteEntryZero) {
  const std::vector<std::uint32_t> palette = {0x00102030, 0x000000FF, 0x0000FF00, 0x00FF0000};
  // 6 x 3, bottom row first: row 2 = run of 2 x 1, then end of line; row 1 = delta (3, 1) lands
  // on row 0 at x 3, absolute 3 pixels 1 2 3 (padded), end of bitmap.
  const std::string rle8 = {2, 1, 0, 0, 0, 2, 3, 1, 0, 3, 1, 2, 3, 0, 0, 1};
  const TBitmap bitmap = Load(test::BmpFile(6, 3, 8, palette, rle8, 1));
  const std::uint32_t z = palette[0], r = palette[1], g = palette[2], b = palette[3];
  EXPECT_EQ(Pixels(bitmap), (std::vector<std::uint32_t>{z, z, z, r, g, b,  //
                                                        z, z, z, z, z, z,  //
                                                        r, r, z, z, z, z}));

  // RLE4: 7 x 1, a run of 3 alternating 1 2 1, absolute 3 pixels 3 0 2, end of bitmap.
  const std::string rle4 = {3, 0x12, 0, 3, 0x30, 0x20, 0, 1};
  // The RLE4 picture keeps its 4-bit depth. Its seventh pixel is never written and so reads as
  // entry 0.
  const TBitmap four = Load(test::BmpFile(7, 1, 4, palette, rle4, 2));
  EXPECT_EQ(four.BitsPerPixel(), 4);
  EXPECT_EQ(Pixels(four), (std::vector<std::uint32_t>{r, g, r, b, z, g, z}));
}

TEST_F(BitmapTest, AnRleFileOfExactlyThePixelLimitLoads) {
  // A few bytes may describe the largest picture: every pixel is palette entry 0.
  const std::vector<std::uint32_t> palette = {0x00102030, 0x000000FF};
  for (const auto& [width, height] : {std::pair{16384, 16384}, std::pair{1, 1 << 28}}) {
    SCOPED_TRACE(::testing::Message() << width << " x " << height);
    // {1, 1, 0, 1} is a run of one pixel of index 1 followed by the end of the bitmap, so four
    // bytes describe all 2^28 pixels.
    const TBitmap bitmap = Load(test::BmpFile(width, height, 8, palette, {1, 1, 0, 1}, 1));
    EXPECT_EQ(bitmap.Width(), width);
    EXPECT_EQ(bitmap.Height(), height);
    EXPECT_EQ(bitmap.Pixel(0, 0), palette[0]);
    EXPECT_EQ(bitmap.Pixel(0, height - 1), palette[1]);  // the run on the bottom row
    // The far column halfway down was never written, so it reads as entry 0.
    EXPECT_EQ(bitmap.Pixel(width - 1, height / 2), palette[0]);
  }
}

TEST_F(BitmapTest, IndicesBeyondThePaletteReadAsBlack) {
  const TBitmap bitmap =
      Load(test::BmpFile(3, 1, 8, {0x00FFFFFF, 0x000000FF},
                         test::RowsIndexed(3, 1, 8, [](int x, int) { return x * 100; })));
  // Indices 0, 100 and 200 meet a two-entry palette. Only index 0 exists there; the other two read
  // as 0.
  EXPECT_EQ(Pixels(bitmap), (std::vector<std::uint32_t>{kWhite, 0, 0}));
}

// A file that changes while it is read: every pixel comes from a read that returned it, so a file
// cut short is refused and leaves the bitmap alone, and one rewritten meanwhile gives pixels of
// the one picture or the other, never memory the file did not fill.
#ifndef _WIN32  // another program changes the file while it is read: Windows's FILE_SHARE_READ
                // does not let it, and the reason texts are POSIX's
TEST_F(BitmapTest, AFileChangedBetweenTwoReadsGivesAnErrorOrPixelsOfTheFile) {
  // Large enough for several reads: 240 x 100 at 24 bits is 72,054 bytes.
  constexpr int kWidth = 240;
  constexpr int kHeight = 100;
  const auto other = [](int x, int y) { return TestColour(y, x) ^ 0x00A5A5A5u; };
  const std::string first = test::Bmp24(kWidth, kHeight, TestColour);
  const std::string second = test::Bmp24(kWidth, kHeight, other);
  const std::string path = dir_.File("changing.bmp");
  struct Case {
    const char* name;
    std::function<void()> change;
    const char* error;  // "" when the load succeeds
  } const cases[] = {
      {"cut", [&] { std::filesystem::resize_file(path, first.size() / 2); }, "Stream read error"},
      {"cut to nothing", [&] { std::filesystem::resize_file(path, 0); }, "Stream read error"},
      {"rewritten", [&] { test::WriteBytes(path, second); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteBytes(path, first);
    TBitmap bitmap = Picture(3, 2);
    const std::vector<std::uint32_t> before = Pixels(bitmap);
    // The file is changed at the read with index 1, so the read with index 0 has already seen the
    // original file.
    SetInputReadHookForTesting([&](int, int read_index) {
      if (read_index == 1) c.change();
    });
    const std::string error = ErrorOf([&] { LoadBitmapFile(bitmap, path); });
    // The hook is removed before any assertion, so a failing check cannot leave it installed for
    // later cases or tests.
    SetInputReadHookForTesting(nullptr);
    EXPECT_EQ(error, c.error);
    // A failed load must leave the 3 x 2 picture exactly as it was.
    if (!error.empty()) {
      EXPECT_EQ(bitmap.Width(), 3);
      EXPECT_EQ(Pixels(bitmap), before);
      continue;
    }
    ASSERT_EQ(bitmap.Width(), kWidth);
    ASSERT_EQ(bitmap.Height(), kHeight);
    int from_second = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        // A read may end inside a pixel, so each byte is the one or the other picture's.
        const std::uint32_t pixel = bitmap.Pixel(x, y);
        for (int shift = 0; shift < 24; shift += 8) {
          const auto channel = [&](std::uint32_t colour) { return (colour >> shift) & 0xFF; };
          ASSERT_TRUE(channel(pixel) == channel(TestColour(x, y)) ||
                      channel(pixel) == channel(other(x, y)))
              << x << "," << y;
        }
        // Counts the pixels that differ from the first picture. At least one must differ, which
        // shows that data after the change really was read.
        from_second += pixel != TestColour(x, y) ? 1 : 0;
      }
    }
    EXPECT_GT(from_second, 0) << "the rows read after the change come from the new file";
  }
}

TEST_F(BitmapTest, OpenErrorsNameTheFullPathAndTheReason) {
  TBitmap bitmap = Picture(2, 1);
  std::filesystem::create_directory(dir_.File("folder.bmp"));
  test::WriteBytes(dir_.File("plain"), {});
  // The POSIX reason text follows the quoted full path.
  EXPECT_EQ(ErrorOf([&] { LoadBitmapFile(bitmap, dir_.File("missing.bmp")); }),
            "Cannot open file \"" + dir_.File("missing.bmp") + "\". No such file or directory");
  EXPECT_EQ(ErrorOf([&] { LoadBitmapFile(bitmap, dir_.File("folder.bmp")); }),
            "Cannot open file \"" + dir_.File("folder.bmp") + "\". Is a directory");
  EXPECT_EQ(ErrorOf([&] { LoadBitmapFile(bitmap, dir_.File("plain/inner.bmp")); }),
            "Cannot open file \"" + dir_.File("plain/inner.bmp") + "\". Not a directory");

  const auto here = std::filesystem::current_path();
  // A relative name is reported by its absolute path in the current folder. The folder is restored
  // right after the call, so later checks and tests run from the original one.
  std::filesystem::current_path(dir_.path().string());
  const std::string relative = ErrorOf([&] { LoadBitmapFile(bitmap, "gone.bmp"); });
  std::filesystem::current_path(here);
  EXPECT_EQ(relative,
            "Cannot open file \"" + dir_.File("gone.bmp") + "\". No such file or directory");
  EXPECT_EQ(bitmap.Width(), 2);
}
#endif

// ---- saving

TEST_F(BitmapTest, SavesInItsOwnFormatAndLoadsBackTheSame) {
  const std::vector<std::uint32_t> palette = {0x00000000, 0x000000FF, 0x0000FF00,
                                              0x00FF0000, 0x00FFFFFF, 0x00808080};
  const struct {
    const char* name;
    std::string file;
    int bits;
    int colours;
  } cases[] = {
      {"24-bit", test::Bmp24(7, 3, TestColour), 24, 0},
      {"32-bit file saves as 24-bit",
       [] {
         std::string data;
         // 32-bit pixel data: four bytes per pixel, the fourth always 0.
         for (int i = 0; i < 7 * 3; ++i) data.insert(data.end(), {static_cast<char>(i), 2, 3, 0});
         return test::BmpFile(7, 3, 32, {}, data);
       }(),
       24, 0},
      {"8-bit with few colours stays 8-bit",
       test::BmpFile(7, 3, 8, palette,
                     test::RowsIndexed(7, 3, 8, [](int x, int y) { return (x + y) % 6; })),
       8, 6},
      {"4-bit",
       test::BmpFile(7, 3, 4, palette,
                     test::RowsIndexed(7, 3, 4, [](int x, int y) { return (x * y) % 6; })),
       4, 6},
      {"1-bit",
       test::BmpFile(7, 3, 1, {0x00000000, 0x00FFFFFF},
                     test::RowsIndexed(7, 3, 1, [](int x, int y) { return (x + y) % 2; })),
       1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TBitmap original = Load(c.file);
    const std::string path = dir_.File("saved.bmp");
    SaveBitmapFile(original, path);
    const std::string saved = test::ReadBytes(path);
    // Rows are padded to multiples of 4 bytes. For 7 pixels at 24 bits this is (168 + 31) / 32 * 4
    // = 24 bytes; at 8 bits it is 8, and at 4 or 1 bits it is 4.
    const std::size_t stride = static_cast<std::size_t>((7 * c.bits + 31) / 32 * 4);
    // 54 header bytes, then 4 bytes per palette entry (6 for the palette cases, 2 for 1-bit, none
    // for 24-bit), then three rows. The 8-bit case comes to 54 + 24 + 24 = 102.
    ASSERT_EQ(saved.size(), 54 + 4 * static_cast<std::size_t>(c.colours) + 3 * stride);
    EXPECT_EQ(saved[0], 'B');
    EXPECT_EQ(saved[1], 'M');
    // 40 marks the plain info header; byte 28 holds the bit count and byte 30 the compression.
    EXPECT_EQ(saved[14], 40);
    EXPECT_EQ(saved[28], c.bits);
    EXPECT_EQ(saved[30], 0);  // uncompressed
    TBitmap again;
    LoadBitmapFile(again, path);
    EXPECT_EQ(again.BitsPerPixel(), c.bits);
    EXPECT_EQ(again.Width(), 7);
    EXPECT_EQ(again.Height(), 3);
    // The 32-bit input reloads as 24-bit with the same colours.
    EXPECT_EQ(Pixels(again), Pixels(original));
  }
}

TEST_F(BitmapTest, AnEmptyPictureSavesAsAZeroByteFileThatLoadsBackEmpty) {
  const std::string path = dir_.File("empty.bmp");
  test::WriteBytes(path, std::string(1000, 7));  // replaced, not kept
  TBitmap bitmap;
  bitmap.SetWidth(5);
  // Width 5 with height 0 is still empty. The save writes no bytes and truncates the 1000-byte
  // file.
  SaveBitmapFile(bitmap, path);
  EXPECT_TRUE(test::ReadBytes(path).empty());
  TBitmap loaded = Picture(2, 2);
  LoadBitmapFile(loaded, path);
  EXPECT_EQ(loaded.Width(), 0);
  EXPECT_EQ(loaded.Height(), 0);
}

TEST_F(BitmapTest, SavingReplacesALongerFile) {
  const std::string path = dir_.File("replace.bmp");
  test::WriteBytes(path, std::string(100000, '\xAA'));
  const TBitmap bitmap = Picture(2, 2);
  SaveBitmapFile(bitmap, path);
  // A 2 x 2 24-bit picture needs 6 bytes per row, padded to 8, so 54 + 16 = 70 bytes. None of the
  // 100,000 earlier bytes remain.
  EXPECT_EQ(test::ReadBytes(path).size(), 54u + 2 * 8);
}

#ifndef _WIN32  // POSIX's texts, /dev/full, fork and RLIMIT_FSIZE
TEST_F(BitmapTest, SaveErrors) {
  const TBitmap bitmap = Picture(2, 2);
  std::filesystem::create_directory(dir_.File("folder.bmp"));
  test::WriteBytes(dir_.File("plain"), {});
  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {dir_.File("folder.bmp"),
       "Cannot create file \"" + dir_.File("folder.bmp") + "\". Is a directory"},
      {dir_.File("none/x.bmp"),
       "Cannot create file \"" + dir_.File("none/x.bmp") + "\". No such file or directory"},
      {dir_.File("plain/x.bmp"),
       "Cannot create file \"" + dir_.File("plain/x.bmp") + "\". Not a directory"},
      {"/dev/full", "Stream write error \"/dev/full\". No space left on device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ErrorOf([&] { SaveBitmapFile(bitmap, c.path); }), c.error);
  }
}

TEST_F(BitmapTest, AFailedSaveKeepsTheOldFileAndLeavesNothingBehind) {
  std::filesystem::create_directory(dir_.File("out"));
  const std::string path = dir_.File("out/old.bmp");
  const std::string old = test::Bmp24(3, 3, TestColour);
  test::WriteBytes(path, old);
  // 200 x 100 at 24 bits is 600 bytes per row, 60,054 bytes in all, far past the child's 4 KiB.
  const TBitmap bitmap = Picture(200, 100);  // 60 KB

  // The child may write at most 4 KiB to any file; beyond that a write fails (EFBIG) rather than
  // ending the process. It sends back the error text.
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The save runs in a child process so the file size limit binds only the child. Ignoring SIGXFSZ
  // turns the over-limit write into an EFBIG error, and _exit skips the test framework's cleanup
  // in the child.
  if (child == 0) {
    ::close(pipe_ends[0]);
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const std::string error = ErrorOf([&] { SaveBitmapFile(bitmap, path); });
    const bool sent =
        ::write(pipe_ends[1], error.data(), error.size()) == static_cast<ssize_t>(error.size());
    ::_exit(sent ? 0 : 1);
  }
  ::close(pipe_ends[1]);
  std::string error;
  char buffer[256];
  // Reads until the child's end closes at exit; the error text carries no length prefix.
  for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) error.append(buffer, n);
  ::close(pipe_ends[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Exit status 0 means the whole error text went through the pipe.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  const std::string prefix = "Stream write error \"" + path + "\". ";
  EXPECT_TRUE(error.starts_with(prefix) && error.size() > prefix.size()) << error;
  // The old file keeps its bytes and the folder still holds one entry, so no partial or temporary
  // file is left behind.
  EXPECT_EQ(test::ReadBytes(path), old);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.File("out")),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(BitmapTest, SaveErrorsNameTheFileByItsFullPath) {
  const TBitmap bitmap = Picture(2, 2);
  std::filesystem::create_directory(dir_.File("folder.bmp"));
  const auto here = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  const std::string create = ErrorOf([&] { SaveBitmapFile(bitmap, "folder.bmp"); });
  // In /dev the name "full" is likewise reported by its absolute path in the write error.
  std::filesystem::current_path("/dev");
  const std::string write = ErrorOf([&] { SaveBitmapFile(bitmap, "full"); });
  std::filesystem::current_path(here);
  EXPECT_EQ(create, "Cannot create file \"" + dir_.File("folder.bmp") + "\". Is a directory");
  EXPECT_EQ(write, "Stream write error \"/dev/full\". No space left on device");
}

#endif

}  // namespace
}  // namespace quenbrel
