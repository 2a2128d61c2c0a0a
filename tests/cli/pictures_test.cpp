// quenbrel-cli end to end with pictures of every format and the picture options: fixtures made at
// test time, the container's slots compared with what the imaging library's steps give (their own
// figures are in tests/imaging).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/decode.h"
#include "imaging/process.h"
#include "bitmap/bitmap.h"
#include "tests/cli/picture_files.h"
#include "tests/cli/run_cli.h"
#include "tests/imaging/fixtures.h"
#include "tests/support/files.h"
#include "io/by_path.h"

namespace quenbrel::test {
namespace {

using imaging::Picture;

// Pixels are packed with alpha in the top byte and red in the lowest, so a --background of #RRGGBB
// becomes 0xBBGGRR. The transparency cases below pair #0080FF with 0xFF8000.
constexpr std::uint32_t kRed = 0xFF0000FFu;
constexpr std::uint32_t kGreen = 0xFF00FF00u;
constexpr std::uint32_t kBlue = 0xFFFF0000u;  // also the --background '#0000FF'

// Composes args in a fresh folder holding files; gives the run and the container's slots.
struct Composed {
  Outcome run;
  std::vector<SlotBytes> images;
  std::string container;
};

// Prepends compose -o out.dll to args and runs in the folder. The container and its slots are read
// only on exit 0, so after a failed run images is empty and callers must assert the exit before
// indexing images[0].
Composed ComposeIn(const TempDir& dir, const std::vector<std::string>& args) {
  std::vector<std::string> all = {"compose", "-o", "out.dll"};
  all.insert(all.end(), args.begin(), args.end());
  Composed composed;
  composed.run = RunCli(all, dir.Folder());
  if (composed.run.exit == 0) {
    composed.container = ReadBytes(dir.File("out.dll"));
    composed.images = ImageSlots(composed.container);
  }
  return composed;
}

// Left third, middle and right third (or top, middle, bottom for a tall picture) in colours.
Picture Thirds(int width, int height, std::uint32_t outer, std::uint32_t middle) {
  // Starts all outer; the loop then paints the middle band over it.
  Picture picture = Picture::Filled(width, height, outer);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // A picture at least as wide as tall is split by columns, a taller one by rows. For width
      // 48, width / 3 is 16, so columns 16 to 31 are the middle, 16 of them. A square splits by
      // columns.
      const bool in_middle = width >= height ? x >= width / 3 && x < width - width / 3
                                             : y >= height / 3 && y < height - height / 3;
      if (in_middle) picture.At(x, y) = middle;
    }
  }
  return picture;
}

// Formats -------------------------------------------------------------------------------------

TEST(PictureFormats, APngAndTheBmpOfItsPixelsGiveIdenticalContainers) {
  TempDir dir;
  // Both files hold the same pixels, so the PNG and BMP readers must agree to the byte. The '-'
  // between them makes slot 2 empty in both containers.
  const Picture picture = Pattern(37, 23);
  WriteFile(dir.File("a.png"), EncodePng(picture));
  WriteBmp(dir.File("a.bmp"), picture);
  const Composed png = ComposeIn(dir, {"a.png", "-", "a.png"});
  ASSERT_EQ(png.run.exit, 0) << png.run.err;
  EXPECT_EQ(png.run.err, "");
  const std::string from_png = png.container;
  const Composed bmp = ComposeIn(dir, {"a.bmp", "-", "a.bmp"});
  ASSERT_EQ(bmp.run.exit, 0) << bmp.run.err;
  // Whole containers are compared, preamble and records included, not only the pixels.
  EXPECT_EQ(from_png, bmp.container);
  // Slot 1's stored pixels are the picture's RGB565 bytes.
  EXPECT_EQ(bmp.images[0].pixels, Rgb565Bytes(picture));
}

struct FormatCase {
  const char* name;
  Bytes file;
  Picture expected;  // the decoded pixels
};

std::vector<FormatCase> FormatCases() {
  // Samples get one byte each for 19 x 11 x 3 positions. The cast keeps i * 7 modulo 256, so i =
  // 40 gives 280 - 256 = 24.
  JpegFixture jpeg{19, 11, 3, 90, false, true, {}};
  for (int i = 0; i < 19 * 11 * 3; ++i) jpeg.samples.push_back(static_cast<std::uint8_t>(i * 7));
  const Bytes jpeg_bytes = EncodeJpeg(jpeg);
  // Each frame index selects a palette entry, and the palette's 0x0000FF is kRed without its alpha
  // byte. Indices 0, 1, 2, 2, 1, 0 over the 3 x 2 frame give the rows red green blue and blue
  // green red of gif_pixels.
  GifFixture gif{3, 2, {0x0000FF, 0x00FF00, 0xFF0000}, {}};
  gif.frames.push_back({0, 0, 3, 2, false, {}, -1, {0, 1, 2, 2, 1, 0}});
  // Filled only sets the size here; the next line overwrites every pixel.
  Picture gif_pixels = Picture::Filled(3, 2, 0);
  gif_pixels.pixels = {kRed, kGreen, kBlue, kBlue, kGreen, kRed};
  // JPEG coding does not give its samples back exactly, so the expected pixels come from a
  // reference decode of the same bytes.
  return {
      {"Png", EncodePng(Pattern(9, 7)), Pattern(9, 7)},
      {"Jpeg", jpeg_bytes, ReferenceJpegDecode(jpeg_bytes)},
      {"GifFirstFrame", EncodeGif(gif), gif_pixels},
  };
}

// Lets gtest print a failing case by its name instead of its bytes.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class PictureFormat : public ::testing::TestWithParam<FormatCase> {};

// Named as if it were a BMP file: the content decides.
TEST_P(PictureFormat, GivesTheRgb565OfItsDecodedPixels) {
  TempDir dir;
  WriteFile(dir.File("boot.bmp"), GetParam().file);
  const Composed composed = ComposeIn(dir, {"boot.bmp"});
  ASSERT_EQ(composed.run.exit, 0) << composed.run.err;
  EXPECT_EQ(composed.run.err, "");
  const Picture& expected = GetParam().expected;
  // The record must carry the decoded width and height, with RecordDataSize of them as its data
  // size.
  EXPECT_EQ(composed.images[0].record,
            (ImageRecord{1, expected.width, expected.height,
                         RecordDataSize(expected.width, expected.height), 1}));
  EXPECT_EQ(composed.images[0].pixels, Rgb565Bytes(expected));
}

// The lambda names each instance after its case, as in
// Formats/PictureFormat.GivesTheRgb565OfItsDecodedPixels/Png.
INSTANTIATE_TEST_SUITE_P(Formats, PictureFormat, ::testing::ValuesIn(FormatCases()),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(PictureFormats, AFileThatDoesNotDecodeNamesItsSlotAndKeepsTheOldContainer) {
  TempDir dir;
  const Picture picture = Pattern(4, 4);
  WriteBmp(dir.File("a.bmp"), picture);
  Bytes cut = EncodePng(picture);
  // Halving the encoded PNG leaves a file that stops part way, which is reported as ending early.
  cut.resize(cut.size() / 2);
  WriteFile(dir.File("cut.png"), cut);
  Bytes huge = EncodePng(picture);
  // Declares 20000 x 20000 pixels, 400000000 in all, above the 268435456 in the expected message.
  SetPngSize(huge, 20000, 20000);
  WriteFile(dir.File("huge.png"), huge);
  // The signature's line ends mangled, as a text-mode transfer does: no longer a PNG at all.
  Bytes mangled = EncodePng(picture);
  mangled[4] = '\n';
  mangled[5] = '\r';
  WriteFile(dir.File("mangled.png"), mangled);
  // The file starts with BM but carries nothing else of a bitmap. The mangled PNG above gets the
  // same bitmap message once it is no longer taken for a PNG.
  WriteBytes(dir.File("bad.bmp"), "BM and nothing a bitmap has");
  // None of the cases passes -o, so each run targets StartUpRes.dll in the folder. Its content is
  // checked after the loop to show that no failure overwrote it.
  WriteBytes(dir.File("StartUpRes.dll"), "the user's container");
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"compose", "a.bmp", "cut.png"}, "slot 2 (cut.png): PNG: the file ends early.\n"},
      {{"compose", "--dither", "a.bmp", "a.bmp", "huge.png"},
       "slot 3 (huge.png): PNG: the picture is 20000 x 20000 pixels, more than 268435456.\n"},
      {{"compose", "a.bmp", "a.bmp", "mangled.png", "a.bmp"},
       "slot 3 (mangled.png): Bitmap image is not valid.\n"},
      {{"compose", "a.bmp", "-", "bad.bmp"}, "slot 3 (bad.bmp): Bitmap image is not valid.\n"},
      {{"compose", "--dither", "a.bmp", "-", "bad.bmp"},
       "slot 3 (bad.bmp): Bitmap image is not valid.\n"},
  };
  // Slots count from 1 and '-' takes a number too, so in a.bmp - bad.bmp the bad file is slot 3.
  // Each failure gives exit 1, the message alone on stderr and nothing on stdout. Adding --dither
  // does not change the message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const Outcome run = RunCli(c.args, dir.Folder());
    EXPECT_EQ(run.exit, 1);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(ReadBytes(dir.File("StartUpRes.dll")), "the user's container");
  // The names come sorted, upper case first, and no other file appears in the folder.
  EXPECT_EQ(dir.Entries(),
            (std::vector<std::string>{"StartUpRes.dll", "a.bmp", "bad.bmp", "cut.png", "huge.png",
                                      "mangled.png"}));
}

// Transparency --------------------------------------------------------------------------------

TEST(Transparency, IsLaidOverTheDefaultOrTheGivenBackground) {
  TempDir dir;
  Picture picture = Picture::Filled(4, 1, 0);
  // The top bytes give alphas 0, 128, 255 and 64: fully transparent, about half, opaque and about
  // a quarter.
  picture.pixels = {0x000000FFu, 0x8000C800u, 0xFF123456u, 0x40FFFFFFu};
  WriteFile(dir.File("a.png"), EncodePng(picture));
  // The same pixels, written as a BMP that keeps the alpha bytes.
  WriteFile(dir.File("a.bmp"), BmpWithAlpha(picture));
  const struct {
    const char* name;
    std::vector<std::string> args;
    Picture expected;
  } cases[] = {
      {"PngOverBlack",
       {"a.png"},
       [&] {
         Picture p = picture;
         // With no --background the expected result is built over black, 0.
         imaging::Composite(p, 0);
         return p;
       }()},
      {"PngOverWhite",
       {"--background", "#FFFFFF", "a.png"},
       [&] {
         Picture p = picture;
         imaging::Composite(p, 0xFFFFFF);
         return p;
       }()},
      // The window ignores a BMP file's alpha; so does a compose without a picture option.
      {"BmpAsTheWindowLoadsIt", {"a.bmp"}, picture},
      {"BmpOverAColour",
       {"--background=#0080FF", "a.bmp"},
       [&] {
         Picture p = picture;
         // #0080FF on the command line is 0xFF8000 packed, blue and red swapped into pixel order.
         imaging::Composite(p, 0xFF8000);
         return p;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case reuses the same folder and overwrites out.dll.
    const Composed composed = ComposeIn(dir, c.args);
    ASSERT_EQ(composed.run.exit, 0) << composed.run.err;
    EXPECT_EQ(composed.images[0].pixels, Rgb565Bytes(c.expected));
  }
  // The two fixed points of the blend, spelled out: alpha 0 is the background, 255 the colour.
  Picture white = picture;
  imaging::Composite(white, 0xFFFFFF);
  // Pixel 0 has alpha 0, so it becomes the white background, now with full alpha.
  EXPECT_EQ(white.pixels[0], 0xFFFFFFFFu);
  // Pixel 2 is already opaque and keeps its colour.
  EXPECT_EQ(white.pixels[2], 0xFF123456u);
}

// Fit and fill --------------------------------------------------------------------------------

struct BoxCase {
  const char* name;
  std::string option;
  int width, height;  // of the source picture
  // The 16 x 16 result, a row of letters each: R red, G green, B the blue background.
  std::vector<std::string> rows;
};

std::vector<std::string> Rows(int count, const std::string& row) {
  return std::vector<std::string>(static_cast<std::size_t>(count), row);
}

// Concatenates the parts in order, so joining 6, 4 and 6 rows gives the 16 rows from top to
// bottom.
std::vector<std::string> Join(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> rows;
  for (auto& part : parts) rows.insert(rows.end(), part.begin(), part.end());
  return rows;
}

// FitEnlarged scales 4 x 1 up to 16 x 4, the same letterbox as 48 x 12. FitSquare has the box's
// shape and fills it. FillTall is a tall source, so Thirds puts red in rows 16 to 31, and the
// middle 16-row cut keeps exactly those.
std::vector<BoxCase> BoxCases() {
  const std::string red(16, 'R');
  const std::string blue(16, 'B');
  return {
      // 48 x 12 fits as 16 x 4, 6 rows of background above it and 6 below.
      {"FitWide", "--fit", 48, 12, Join({Rows(6, blue), Rows(4, red), Rows(6, blue)})},
      // 12 x 48 fits as 4 x 16, 6 columns of background either side.
      {"FitTall", "--fit", 12, 48, Rows(16, "BBBBBBRRRRBBBBBB")},
      {"FitSquare", "--fit", 40, 40, Rows(16, red)},
      {"FitEnlarged", "--fit", 4, 1, Join({Rows(6, blue), Rows(4, red), Rows(6, blue)})},
      // A 48 x 16 source is cut to its middle 16 x 16, the red third.
      {"FillWide", "--fill", 48, 16, Rows(16, red)},
      {"FillTall", "--fill", 16, 48, Rows(16, red)},
  };
}

void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }

class FitAndFill : public ::testing::TestWithParam<BoxCase> {};

TEST_P(FitAndFill, SizeLetterboxAndCentring) {
  const BoxCase& c = GetParam();
  TempDir dir;
  // Fit: all red. Fill: green outer thirds, which the cut must leave out.
  const Picture source = c.option == "--fit" ? Picture::Filled(c.width, c.height, kRed)
                                             : Thirds(c.width, c.height, kGreen, kRed);
  WriteFile(dir.File("a.png"), EncodePng(source));
  // Every case asks for a 16 x 16 box on blue; only the option and the source differ.
  const Composed composed = ComposeIn(dir, {c.option, "16x16", "--background", "#0000FF", "a.png"});
  ASSERT_EQ(composed.run.exit, 0) << composed.run.err;
  // 512 is 16 x 16 pixels at the two bytes an RGB565 pixel takes. The ASSERT stops before the
  // pixel check if the record is wrong.
  ASSERT_EQ(composed.images[0].record, (ImageRecord{1, 16, 16, 512, 1}));

  Picture expected = Picture::Filled(16, 16, 0);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const char letter = c.rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
      // Any letter other than R or G is read as the blue background.
      expected.At(x, y) = letter == 'R' ? kRed : letter == 'G' ? kGreen : kBlue;
    }
  }
  EXPECT_EQ(composed.images[0].pixels, Rgb565Bytes(expected));
}

INSTANTIATE_TEST_SUITE_P(Boxes, FitAndFill, ::testing::ValuesIn(BoxCases()),
                         [](const auto& p) { return std::string(p.param.name); });

// Dithering -----------------------------------------------------------------------------------

// The container holds exactly the colours Dither chose (its golden bytes and error figures are in
// tests/imaging), also after --fit.
TEST(DitherCli, StoresTheDitheredColours) {
  TempDir dir;
  const Picture gradient = Pattern(64, 40);
  WriteFile(dir.File("g.png"), EncodePng(gradient));

  Picture dithered = gradient;
  // The expected result is Dither run on a copy, so the container is checked against the library
  // step rather than fixed bytes.
  imaging::Dither(dithered);
  Composed composed = ComposeIn(dir, {"--dither", "g.png"});
  ASSERT_EQ(composed.run.exit, 0) << composed.run.err;
  EXPECT_EQ(composed.images[0].pixels, Rgb565Bytes(dithered));
  // Guards the check above: if Dither left the gradient as it was, a CLI that skipped dithering
  // would still pass.
  EXPECT_NE(Rgb565Bytes(dithered), Rgb565Bytes(gradient)) << "dithering changed nothing";

  // The default background is 0, and the expected picture is fitted first and then dithered, so
  // the CLI must keep that order.
  Picture fitted = imaging::Fit(gradient, 32, 32, 0);
  imaging::Dither(fitted);
  composed = ComposeIn(dir, {"--dither", "--fit", "32x32", "g.png"});
  ASSERT_EQ(composed.run.exit, 0) << composed.run.err;
  EXPECT_EQ(composed.images[0].pixels, Rgb565Bytes(fitted));
}

// Sizes ---------------------------------------------------------------------------------------

TEST(ExpectedSize, RefusesEverySlotOfAnotherSizeAndWritesNothing) {
  TempDir dir;
  WriteBmp(dir.File("a.bmp"), Pattern(16, 16));
  WriteFile(dir.File("b.png"), EncodePng(Pattern(20, 10)));
  WriteFile(dir.File("c.gif"),
            EncodeGif({5, 5, {0x000000, 0xFFFFFF}, {{0, 0, 5, 5, false, {}, -1, Bytes(25, 0)}}}));
  WriteBytes(dir.File("StartUpRes.dll"), "the user's container");
  const auto before = dir.Entries();

  // Slot 1 is 16 x 16 and '-' has no size, so only slots 2 and 4 are named, in slot order, in one
  // message.
  Outcome run =
      RunCli({"compose", "--expect", "16x16", "a.bmp", "b.png", "-", "c.gif"}, dir.Folder());
  EXPECT_EQ(run.exit, 1);
  EXPECT_EQ(run.err, "Not the expected 16 x 16: slot 2 is 20 x 10, slot 4 is 5 x 5.\n");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(ReadBytes(dir.File("StartUpRes.dll")), "the user's container");
  // Nothing in the folder was created, removed or changed.
  EXPECT_EQ(dir.Entries(), before);

  // Checked after the steps: fitted, every slot is the size expected.
  run = RunCli({"compose", "--fit", "16x16", "--expect", "16x16", "a.bmp", "b.png", "-", "c.gif"},
               dir.Folder());
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // All four slots are written, the '-' one included, into the default StartUpRes.dll.
  EXPECT_EQ(ImageSlots(ReadBytes(dir.File("StartUpRes.dll"))).size(), 4u);
}

TEST(SizeWarning, NamesEachSlotOfAnotherSizeThanSlot1s) {
  TempDir dir;
  WriteBmp(dir.File("a.bmp"), Pattern(16, 16));
  WriteBmp(dir.File("b.bmp"), Pattern(20, 10));
  WriteFile(dir.File("c.png"), EncodePng(Pattern(16, 16)));
  // Slots are compared with slot 1 only. Slot 3 matches and is not named, and slot 4, the same 20
  // x 10 file as slot 2, is named again. Warnings still leave exit 0.
  const Composed composed = ComposeIn(dir, {"--dither", "a.bmp", "b.bmp", "c.png", "b.bmp"});
  ASSERT_EQ(composed.run.exit, 0);
  EXPECT_EQ(composed.run.err,
            "quenbrel-cli: slot 2 is 20 x 10, slot 1 is 16 x 16: a device shows pictures of one "
            "screen size\n"
            "quenbrel-cli: slot 4 is 20 x 10, slot 1 is 16 x 16: a device shows pictures of one "
            "screen size\n");
  // The completion line goes to stdout; the warnings go only to stderr.
  EXPECT_EQ(composed.run.out, "StartUpRes.dll文件合成完成\n");
  EXPECT_EQ(composed.images.size(), 4u);

  // Without a picture option the bytes are the window's, and the warnings the same.
  const Composed plain = ComposeIn(dir, {"a.bmp", "b.bmp", "c.png", "b.bmp"});
  ASSERT_EQ(plain.run.exit, 0);
  EXPECT_EQ(plain.run.err, composed.run.err);
  WriteBmp(dir.File("d.bmp"), Pattern(8, 6));
  WriteBmp(dir.File("e.bmp"), Pattern(5, 5));
  // With two slots given, the warning is still slot 2 against slot 1.
  const Composed two = ComposeIn(dir, {"d.bmp", "e.bmp"});
  ASSERT_EQ(two.run.exit, 0);
  EXPECT_EQ(two.run.err,
            "quenbrel-cli: slot 2 is 5 x 5, slot 1 is 8 x 6: a device shows pictures of one "
            "screen size\n");
}

// Decompose to PNG ----------------------------------------------------------------------------

TEST(DecomposePng, WritesThePicturesOfTheBmpOutputAndTheSameLines) {
  TempDir dir;
  WriteBmp(dir.File("a.bmp"), Pattern(7, 5));
  WriteBmp(dir.File("b.bmp"), Pattern(3, 9));
  // Slots 1 and 3 hold pictures. Slot 2 is '-' and slot 4 is not given, so both are empty.
  ASSERT_EQ(RunCli({"compose", "a.bmp", "-", "b.bmp"}, dir.Folder()).exit, 0);
  std::filesystem::create_directory(dir.File("bmp"));
  std::filesystem::create_directory(dir.File("png"));
  // The program's own outputs: a link at one of the names is replaced, not followed.
  WriteBytes(dir.File("victim"), "not a picture");
  std::filesystem::create_symlink(dir.File("victim"), dir.File("png/3.png"));

  // The same container is decomposed twice, to BMP files and to PNG files, so the two outputs can
  // be compared line for line and pixel for pixel.
  const Outcome bmp = RunCli({"decompose", "-d", "bmp", "StartUpRes.dll"}, dir.Folder());
  const Outcome png = RunCli({"decompose", "--png", "-d", "png", "StartUpRes.dll"}, dir.Folder());
  ASSERT_EQ(bmp.exit, 0) << bmp.err;
  ASSERT_EQ(png.exit, 0) << png.err;
  EXPECT_EQ(png.err, "");
  std::string lines = bmp.out;
  // Each find starts from the beginning again. The loop ends once no .bmp is left, since each
  // replacement removes the match it found.
  for (std::size_t at = lines.find(".bmp"); at != std::string::npos; at = lines.find(".bmp")) {
    lines.replace(at, 4, ".png");
  }
  // Then the folder prefix is replaced, so bmp/1.bmp, which became bmp/1.png, ends as png/1.png.
  for (std::size_t at = lines.find("bmp/"); at != std::string::npos; at = lines.find("bmp/")) {
    lines.replace(at, 4, "png/");
  }
  EXPECT_EQ(png.out, lines);
  // A slot without a picture reports the size of the picture before it: slot 2 gives slot 1's 7 x
  // 5, and slot 4 gives slot 3's 3 x 9.
  EXPECT_EQ(png.out,
            "1\tpng/1.png\t7\t5\n2\tno picture\t7\t5\n3\tpng/3.png\t3\t9\n4\tno picture\t3\t9\n"
            "StartUpRes.dll文件分解完成\n");

  for (const char* slot : {"1", "3"}) {
    SCOPED_TRACE(slot);
    const std::string file = dir.File(std::string("png/") + slot + ".png");
    // The link at png/3.png has been replaced by a regular file.
    EXPECT_FALSE(std::filesystem::is_symlink(file));
    const imaging::LoadedPicture loaded = imaging::ReadPicture(file);
    ASSERT_EQ(loaded.format, imaging::PictureFormat::kPng);
    TBitmap from_bmp;
    LoadBitmapFile(from_bmp, dir.File(std::string("bmp/") + slot + ".bmp"));
    ASSERT_EQ(loaded.picture.width, from_bmp.Width());
    ASSERT_EQ(loaded.picture.height, from_bmp.Height());
    for (int y = 0; y < from_bmp.Height(); ++y) {
      for (int x = 0; x < from_bmp.Width(); ++x) {
        // The PNG pixel must equal the BMP reader's pixel with imaging::kOpaque ORed in.
        ASSERT_EQ(loaded.picture.At(x, y), from_bmp.Pixel(x, y) | imaging::kOpaque)
            << x << "," << y;
      }
    }
  }
  // Nothing was written through the link to its target.
  EXPECT_EQ(ReadBytes(dir.File("victim")), "not a picture");
  std::vector<std::string> written;
  for (const auto& entry : std::filesystem::directory_iterator(dir.File("png"))) {
    written.push_back(entry.path().filename().string());
  }
  // directory_iterator gives no order, hence the sort. Empty slots write no file.
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"1.png", "3.png"}));
}

}  // namespace
}  // namespace quenbrel::test
