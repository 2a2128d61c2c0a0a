// Decoding PNG, JPEG and GIF files made at test time with the same libraries, and refusing
// broken and oversized ones with the decoder's own reason.
#include "imaging/decode.h"

#include <gtest/gtest.h>
#include <png.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bytes/errors.h"
#include "io/by_path.h"
#include "tests/imaging/fixtures.h"
#include "tests/support/files.h"

namespace quenbrel::imaging {
namespace {

using test::Bytes;

// The Error text of decoding bytes, or "" when it decodes.
std::string DecodeError(const Bytes& bytes, PictureFormat format) {
  // Only whether DecodePicture throws matters here, so the decoded picture is discarded.
  // Exceptions of other types are not caught and leave the test, which gtest then reports as a
  // failure of its own.
  try {
    DecodePicture(bytes, format);
  } catch (const Error& e) {
    // The full what() text is returned, so callers compare the whole message, format prefix
    // included, for example "PNG: the file ends early".
    return e.what();
  }
  // Reached only when decoding succeeded, so a broken case that decodes fails with an empty actual
  // message next to the expected one.
  return "";
}

// The bytes of a literal, NULs included.
template <std::size_t N>
Bytes Literal(const char (&text)[N]) {
  // N counts the NUL the compiler appends, so N - 1 drops only that one byte and embedded "\x00"
  // bytes stay. For example, Literal("GIF89a") gives 6 bytes.
  return Bytes(text, text + N - 1);
}

// A string_view made from a plain char pointer ends at the first NUL. Every text passed here holds
// none; texts with NULs go through Literal instead.
Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Packs the channels as 0xAABBGGRR, red in the low byte. Each argument must be below 256, or it
// spills into the next channel: Rgba(255, 0, 0, 255) is 0xFF0000FF.
std::uint32_t Rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  return r | g << 8 | b << 16 | a << 24;
}

// Largest difference of any channel, alpha included, between two pictures of one size.
int MaxDifference(const Picture& a, const Picture& b) {
  // Indexes b at every index of a without comparing sizes, so b must hold at least as many pixels
  // as a. The result is 0 for equal pictures and at most 255.
  int worst = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    for (int c = 0; c < 4; ++c) {
      // Byte c of a packed pixel is channel c, red at 0 and alpha at 3. Both bytes are widened to
      // int before subtracting, so a negative difference survives for std::abs.
      const int d = static_cast<int>(a.pixels[i] >> (8 * c) & 0xFF) -
                    static_cast<int>(b.pixels[i] >> (8 * c) & 0xFF);
      worst = std::max(worst, std::abs(d));
    }
  }
  return worst;
}

// --- Recognising ------------------------------------------------------------------------------

TEST(RecognizeFormat, NamesEachFormatByItsFirstBytes) {
  // The kUnknown rows are prefixes one byte short of a signature or near misses, such as "GIF88a"
  // and lower-case "bm". RecognizeFormat passes them only if it checks the whole signature:
  // "\xFF\xD8" is refused while "\xFF\xD8\xFF\xE0" is JPEG.
  const struct {
    std::string_view head;
    PictureFormat format;
  } cases[] = {
      {"\x89PNG\r\n\x1a\n rest", PictureFormat::kPng},
      {"\xFF\xD8\xFF\xE0", PictureFormat::kJpeg},
      {"GIF87a", PictureFormat::kGif},
      {"GIF89a..", PictureFormat::kGif},
      {"BM", PictureFormat::kBmp},
      {"BMxxxxxx", PictureFormat::kBmp},
      {"", PictureFormat::kUnknown},
      {"B", PictureFormat::kUnknown},
      {"\x89PNG\r\n\x1a", PictureFormat::kUnknown},  // signature cut short
      {"\xFF\xD8", PictureFormat::kUnknown},
      {"GIF88a", PictureFormat::kUnknown},
      {"bm", PictureFormat::kUnknown},
      {"RIFF....WEBP", PictureFormat::kUnknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.head));
    EXPECT_EQ(RecognizeFormat(ToBytes(c.head)), c.format);
  }
  // These names are the words that begin the decoders' error messages checked further down, such
  // as "JPEG: ...".
  EXPECT_STREQ(FormatName(PictureFormat::kJpeg), "JPEG");
  EXPECT_STREQ(FormatName(PictureFormat::kBmp), "BMP");
}

// --- PNG --------------------------------------------------------------------------------------

struct PngCase {
  // Used both by PrintTo and as the instantiation's test suffix, so it must be unique and hold
  // only letters, digits and underscores.
  const char* name;
  int colour_type;
  int bit_depth;
  bool interlaced;
  // For palette cases it adds alpha to the first palette entries; for grey and RGB it marks one
  // colour as fully transparent.
  bool transparency;  // a tRNS chunk
};

// Lets gtest print a failing parameter by its name instead of as the raw bytes of the struct.
void PrintTo(const PngCase& c, std::ostream* os) { *os << c.name; }

// Samples per pixel. Grey and palette fall to the default of one sample, which for palette is the
// index.
int Channels(int colour_type) {
  switch (colour_type) {
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    case PNG_COLOR_TYPE_RGB:
      return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return 4;
    default:
      return 1;
  }
}

// An odd-sized picture, so that rows end inside a byte and every interlace pass is short.
test::PngFixture MakePng(const PngCase& c) {
  // At 1 bit a 13-sample row takes 2 bytes with 3 bits left unused, which exercises the decoder's
  // handling of partial bytes at row ends.
  test::PngFixture f;
  f.width = 13;
  f.height = 11;
  f.colour_type = c.colour_type;
  f.bit_depth = c.bit_depth;
  f.interlaced = c.interlaced;
  const int channels = Channels(c.colour_type);
  // The count of sample values at the depth: 2 at 1 bit, 65536 at 16. Samples are reduced modulo
  // this so each one fits.
  const std::uint32_t levels = 1u << c.bit_depth;
  for (int y = 0; y < f.height; ++y) {
    for (int x = 0; x < f.width; ++x) {
      for (int ch = 0; ch < channels; ++ch) {
        // Spread over the whole range at 16 bits, so that the low byte matters when scaling.
        const std::uint32_t v = (x * 37u + y * 101u + ch * 53u) * (c.bit_depth == 16 ? 997u : 1u);
        // At 4 bits the same sample becomes 37 % 16 = 5.
        f.samples.push_back(static_cast<std::uint16_t>(v % levels));
      }
    }
  }
  if (c.colour_type == PNG_COLOR_TYPE_PALETTE) {
    // One entry for every possible index, so every sample is a valid index. The alpha byte is left
    // 0 because Expected ORs the alpha into byte 3.
    for (std::uint32_t i = 0; i < levels; ++i)
      f.palette.push_back(Rgba(i * 11 % 256, 255 - i, i * 3 % 256, 0));
    // Only the first indices get alpha here; Expected treats every index past this list as opaque.
    if (c.transparency) f.palette_alpha = {0, 128, 255, 64};
    // Trims the list to the palette size: at 1 bit only 2 of the 4 alphas stay, and at 2 bits all
    // 4 stay. Without transparency the list stays empty.
    f.palette_alpha.resize(std::min<std::size_t>(f.palette_alpha.size(), levels));
  } else if (c.transparency) {
    // The colour of the first pixel, which some others share.
    f.transparent = test::PngRgb16{f.samples[0], f.samples[std::min(1, channels - 1)],
                                   f.samples[std::min(2, channels - 1)]};
  }
  return f;
}

// What the fixture's pixels mean by the PNG format: samples scaled to 8 bits, with rounding from
// 16 bits and bit replication below 8.
Picture Expected(const test::PngFixture& f) {
  // top is the largest sample value, and scale maps 0..top to 0..255, rounding to the nearest
  // value. Below 8 bits, 255 is a whole multiple of top, so this equals bit replication: 4 bits, v
  // = 5 gives (1275 + 7) / 15 = 85 = 0x55. At 16 bits, 36889 gives (9406695 + 32767) / 65535 =
  // 144.
  const int channels = Channels(f.colour_type);
  const std::uint32_t top = (1u << f.bit_depth) - 1;
  const auto scale = [&](std::uint32_t v) { return (v * 255 + top / 2) / top; };
  Picture picture = Picture::Filled(f.width, f.height, 0);
  for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
    // Samples are stored pixel after pixel, channels adjacent, so pixel i starts at i * channels.
    const std::uint16_t* s = &f.samples[i * channels];
    std::uint32_t colour = 0;
    switch (f.colour_type) {
      case PNG_COLOR_TYPE_PALETTE:
        // The palette entry is used unscaled, and its alpha comes from palette_alpha when listed,
        // otherwise 255. In palette8_trns, index 1 gets 128 and index 9 stays 255.
        colour = f.palette[s[0]] | (s[0] < f.palette_alpha.size() ? f.palette_alpha[s[0]] : 255u)
                                       << 24;
        break;
      case PNG_COLOR_TYPE_GRAY:
        colour = Rgba(scale(s[0]), scale(s[0]), scale(s[0]),
                      f.transparent && s[0] == f.transparent->red ? 0 : 255);
        break;
      case PNG_COLOR_TYPE_GRAY_ALPHA:
        colour = Rgba(scale(s[0]), scale(s[0]), scale(s[0]), scale(s[1]));
        break;
      case PNG_COLOR_TYPE_RGB: {
        const bool clear = f.transparent && s[0] == f.transparent->red &&
                           s[1] == f.transparent->green && s[2] == f.transparent->blue;
        colour = Rgba(scale(s[0]), scale(s[1]), scale(s[2]), clear ? 0 : 255);
        break;
      }
      default:
        colour = Rgba(scale(s[0]), scale(s[1]), scale(s[2]), scale(s[3]));
    }
    picture.pixels[i] = colour;
  }
  return picture;
}

class PngDecode : public ::testing::TestWithParam<PngCase> {};

// The fixture is encoded at test time and decoded, then compared with what the PNG rules say the
// samples mean.
TEST_P(PngDecode, GivesEveryPixelExactly) {
  const test::PngFixture fixture = MakePng(GetParam());
  const Picture expected = Expected(fixture);
  const Picture decoded = DecodePicture(test::EncodePng(fixture), PictureFormat::kPng);
  // Sizes are checked with ASSERT first, so At is never called outside the decoded picture.
  ASSERT_EQ(decoded.width, expected.width);
  ASSERT_EQ(decoded.height, expected.height);
  for (int y = 0; y < expected.height; ++y) {
    for (int x = 0; x < expected.width; ++x) {
      // ASSERT stops at the first wrong pixel and names its coordinates instead of reporting all
      // 143.
      ASSERT_EQ(decoded.At(x, y), expected.At(x, y)) << "at " << x << ", " << y;
    }
  }
}

// Lists every bit depth PNG allows for each colour type, with tRNS on grey, RGB and palette, plus
// interlaced cases of several types.
INSTANTIATE_TEST_SUITE_P(
    ColourTypesAndDepths, PngDecode,
    ::testing::Values(PngCase{"grey1", PNG_COLOR_TYPE_GRAY, 1, false, false},
                      PngCase{"grey2", PNG_COLOR_TYPE_GRAY, 2, false, false},
                      PngCase{"grey4", PNG_COLOR_TYPE_GRAY, 4, false, false},
                      PngCase{"grey8", PNG_COLOR_TYPE_GRAY, 8, false, false},
                      PngCase{"grey16", PNG_COLOR_TYPE_GRAY, 16, false, false},
                      PngCase{"grey8_trns", PNG_COLOR_TYPE_GRAY, 8, false, true},
                      PngCase{"grey16_trns", PNG_COLOR_TYPE_GRAY, 16, false, true},
                      PngCase{"grey_alpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false},
                      PngCase{"grey_alpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, false},
                      PngCase{"rgb8", PNG_COLOR_TYPE_RGB, 8, false, false},
                      PngCase{"rgb16", PNG_COLOR_TYPE_RGB, 16, false, false},
                      PngCase{"rgb8_trns", PNG_COLOR_TYPE_RGB, 8, false, true},
                      PngCase{"rgb16_trns", PNG_COLOR_TYPE_RGB, 16, false, true},
                      PngCase{"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false},
                      PngCase{"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false},
                      PngCase{"palette1", PNG_COLOR_TYPE_PALETTE, 1, false, false},
                      PngCase{"palette2_trns", PNG_COLOR_TYPE_PALETTE, 2, false, true},
                      PngCase{"palette4", PNG_COLOR_TYPE_PALETTE, 4, false, false},
                      PngCase{"palette8_trns", PNG_COLOR_TYPE_PALETTE, 8, false, true},
                      PngCase{"interlaced_grey1", PNG_COLOR_TYPE_GRAY, 1, true, false},
                      PngCase{"interlaced_palette4_trns", PNG_COLOR_TYPE_PALETTE, 4, true, true},
                      PngCase{"interlaced_rgb8", PNG_COLOR_TYPE_RGB, 8, true, false},
                      PngCase{"interlaced_rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, true, false}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

// --- JPEG -------------------------------------------------------------------------------------

test::JpegFixture JpegOf(const Picture& picture, int components, bool progressive) {
  test::JpegFixture f;
  f.width = picture.width;
  f.height = picture.height;
  f.components = components;
  f.progressive = progressive;
  for (const auto c : picture.pixels) {
    if (components == 1) {
      // Truncating c >> 8 to 8 bits keeps only byte 1 of the pixel.
      f.samples.push_back(static_cast<std::uint8_t>(c >> 8));  // green as the grey
    } else {
      // Writes bytes 0, 1 and 2, that is red, green and blue; the alpha byte is dropped.
      for (int ch = 0; ch < 3; ++ch) f.samples.push_back(static_cast<std::uint8_t>(c >> (8 * ch)));
    }
  }
  return f;
}

TEST(JpegDecode, GivesWhatLibjpegDecodesAndStaysCloseToTheOriginal) {
  const Picture original = test::Pattern(40, 30);
  const struct {
    const char* name;
    int components;
    bool progressive;
  } cases[] = {{"grey", 1, false}, {"rgb", 3, false}, {"rgb progressive", 3, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes jpeg = test::EncodeJpeg(JpegOf(original, c.components, c.progressive));
    const Picture decoded = DecodePicture(jpeg, PictureFormat::kJpeg);
    // Exact equality with the reference decode shows the decoder adds no conversion of its own.
    // The difference bound on the next check shows the output still resembles the source after
    // lossy coding.
    EXPECT_EQ(decoded, test::ReferenceJpegDecode(jpeg));
    Picture wanted = original;
    if (c.components == 1) {
      // Matches what JpegOf wrote for grey: byte 1 repeated in all three channels, with full
      // alpha.
      for (auto& p : wanted.pixels) p = Rgba(p >> 8 & 0xFF, p >> 8 & 0xFF, p >> 8 & 0xFF, 255);
    }
    EXPECT_LE(MaxDifference(decoded, wanted), 8);
  }
}

TEST(JpegDecode, TurnsInkIntoRgbWithAndWithoutTheAdobeMarker) {
  // Inks as amounts (0 none, 255 full) and the colour they give.
  const struct {
    std::uint8_t c, m, y, k;
    std::uint32_t rgb;
  } inks[] = {
      {0, 0, 0, 0, Rgba(255, 255, 255, 255)},     {0, 255, 255, 0, Rgba(255, 0, 0, 255)},
      {255, 0, 255, 0, Rgba(0, 255, 0, 255)},     {255, 255, 0, 0, Rgba(0, 0, 255, 255)},
      {0, 0, 0, 255, Rgba(0, 0, 0, 255)},         {0, 0, 0, 128, Rgba(127, 127, 127, 255)},
      {64, 128, 192, 64, Rgba(143, 95, 47, 255)},
  };
  // With the marker the samples are written inverted (255 - v), so the same ink must decode to the
  // same colour either way. The decoder has to invert only when the marker is there.
  for (const bool adobe : {true, false}) {
    for (const auto& ink : inks) {
      SCOPED_TRACE(::testing::Message() << (adobe ? "adobe " : "plain ") << int{ink.c} << " "
                                        << int{ink.m} << " " << int{ink.y} << " " << int{ink.k});
      test::JpegFixture f;
      f.width = 16;
      f.height = 16;
      f.components = 4;
      // A flat 16 x 16 patch at quality 100 keeps coding loss small enough for the bound of 3.
      f.quality = 100;
      f.adobe = adobe;
      for (int i = 0; i < 16 * 16; ++i) {
        for (const std::uint8_t v : {ink.c, ink.m, ink.y, ink.k}) {
          f.samples.push_back(adobe ? static_cast<std::uint8_t>(255 - v) : v);
        }
      }
      const Picture decoded = DecodePicture(test::EncodeJpeg(f), PictureFormat::kJpeg);
      EXPECT_LE(MaxDifference(decoded, Picture::Filled(16, 16, ink.rgb)), 3);
    }
  }
}

// --- GIF --------------------------------------------------------------------------------------

constexpr std::uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kGrey = 0x808080;

TEST(GifDecode, LaysTheFirstFrameOnTheScreenWithItsTransparency) {
  // A 6 x 5 screen with a four-colour global table. The frame is placed at (1, 1), is 4 x 3 pixels
  // and uses index 2 as transparent, as the expected values below show.
  test::GifFixture f{6, 5, {kRed, kGreen, kBlue, kGrey}, {}};
  f.frames.push_back({1, 1, 4, 3, false, {}, 2, {0, 1, 2, 3, 3, 2, 1, 0, 0, 0, 2, 2}});
  const Picture decoded = DecodePicture(test::EncodeGif(f), PictureFormat::kGif);
  ASSERT_EQ(decoded.width, 6);
  ASSERT_EQ(decoded.height, 5);
  // Index 2 decodes to 0, fully clear, the same value as screen pixels that no frame covers.
  const std::uint32_t palette[] = {kRed | kOpaque, kGreen | kOpaque, 0, kGrey | kOpaque};
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 6; ++x) {
      const bool inside = x >= 1 && x < 5 && y >= 1 && y < 4;
      const std::uint32_t expected =
          inside ? palette[f.frames[0].indices[static_cast<std::size_t>((y - 1) * 4 + x - 1)]] : 0;
      EXPECT_EQ(decoded.At(x, y), expected) << "at " << x << ", " << y;
    }
  }
}

TEST(GifDecode, ReadsInterlacedLocalPaletteClippedAndOnlyTheFirstFrame) {
  // 10 rows, so that every interlace pass has rows.
  std::vector<std::uint8_t> rows;
  // Each row is (y % 4, 0, 1). The first column carries the row number, so rows put back in the
  // wrong order by de-interlacing show the wrong colour. The four passes take rows 0 and 8; 4; 2
  // and 6; and the odd rows.
  for (int y = 0; y < 10; ++y) rows.insert(rows.end(), {static_cast<std::uint8_t>(y % 4), 0, 1});
  const std::uint32_t expected_rows[] = {kBlue, kGrey, kRed, kGreen};

  test::GifFixture f{3, 10, {kRed, kRed}, {}};
  // The local table replaces the global {kRed, kRed}, so columns 1 and 2 must read kBlue and
  // kGrey.
  f.frames.push_back({0, 0, 3, 10, true, {kBlue, kGrey, kRed, kGreen}, -1, rows});
  // A second frame over everything, which must not show.
  f.frames.push_back({0, 0, 3, 10, false, {}, -1, std::vector<std::uint8_t>(30, 1)});
  const Picture decoded = DecodePicture(test::EncodeGif(f), PictureFormat::kGif);
  ASSERT_EQ(decoded.height, 10);
  for (int y = 0; y < 10; ++y) {
    SCOPED_TRACE(y);
    EXPECT_EQ(decoded.At(0, y), expected_rows[y % 4] | kOpaque);
    EXPECT_EQ(decoded.At(1, y), kBlue | kOpaque);
    EXPECT_EQ(decoded.At(2, y), kGrey | kOpaque);
  }

  // A frame that sticks out of the screen shows its top-left part; an index beyond the
  // two-colour table is black.
  test::GifFixture clipped{3, 3, {kRed, kGreen}, {}};
  // On a 3 x 3 screen a 3 x 2 frame at (1, 2) shows only its first row's first two pixels, indices
  // 3 and 1, at (1, 2) and (2, 2). Every other pixel stays 0.
  clipped.frames.push_back({1, 2, 3, 2, false, {}, -1, {3, 1, 0, 0, 0, 0}});
  const Picture small = DecodePicture(test::EncodeGif(clipped), PictureFormat::kGif);
  const Picture expected{3, 3, {0, 0, 0, 0, 0, 0, 0, kOpaque, kGreen | kOpaque}};
  EXPECT_EQ(small, expected);
}

// --- Limits and broken files ------------------------------------------------------------------

Bytes SmallPng() { return test::EncodePng(Picture::Filled(2, 2, 0xFF336699)); }

Bytes SmallJpeg() { return test::EncodeJpeg(JpegOf(test::Pattern(16, 16), 3, false)); }

Bytes SmallGif() {
  test::GifFixture f{2, 2, {kRed, kGreen}, {}};
  f.frames.push_back({0, 0, 2, 2, false, {}, -1, {0, 1, 1, 0}});
  return test::EncodeGif(f);
}

struct LimitCase {
  const char* name;
  PictureFormat format;
  Bytes bytes;
  const char* message;
};

// The limit of 268435456 is 16384 * 16384. 16385 x 16384 = 268451840 is one column over, so the
// check must be on the product and not on each side.
std::vector<LimitCase> OversizedFiles() {
  Bytes png = SmallPng();
  test::SetPngSize(png, 20000, 20000);
  Bytes png_wide = SmallPng();
  test::SetPngSize(png_wide, 16385, 16384);
  Bytes jpeg = SmallJpeg();
  test::SetJpegSize(jpeg, 20000, 20000);
  Bytes gif = SmallGif();
  // Bytes 6 to 9 are the screen's 16-bit width and height, both set to 0xFFFF.
  std::fill(gif.begin() + 6, gif.begin() + 10, 0xFF);  // logical screen 65535 x 65535
  return {
      {"png", PictureFormat::kPng, png,
       "PNG: the picture is 20000 x 20000 pixels, more than 268435456"},
      {"png just over", PictureFormat::kPng, png_wide,
       "PNG: the picture is 16385 x 16384 pixels, more than 268435456"},
      {"jpeg", PictureFormat::kJpeg, jpeg,
       "JPEG: the picture is 20000 x 20000 pixels, more than 268435456"},
      {"gif", PictureFormat::kGif, gif,
       "GIF: the picture is 65535 x 65535 pixels, more than 268435456"},
  };
}

TEST(DecodeLimits, RefusesPicturesOverTheLimitFromTheHeader) {
  for (const auto& c : OversizedFiles()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeError(c.bytes, c.format), c.message);
  }
}

#ifndef _WIN32  // RLIMIT_AS
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// Decodes with room for 64 MiB more than the process holds, far less than the pixels would take,
// and exits with 0 when the limit's error came.
[[noreturn]] void DecodeInSmallAddressSpace(const LimitCase& c) {
  // The first field of statm is the process's current size in pages, counted here as 4096 bytes.
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  statm >> pages;
  // For example, 50000 pages give 204800000 bytes plus 67108864 of room. A 20000 x 20000 picture
  // at 4 bytes a pixel would need 1600000000, so allocating the pixels would fail.
  const rlim_t room = static_cast<rlim_t>(pages) * 4096 + (rlim_t{64} << 20);
  // The soft and hard limits are equal, so the process cannot raise the limit again.
  const rlimit limit{room, room};
  if (::setrlimit(RLIMIT_AS, &limit) != 0) std::exit(3);
  // Exit 3 means the limit could not be set, and 1 means the decode either succeeded or gave
  // another message. An exception other than Error is not caught and does not exit with 0.
  std::exit(DecodeError(c.bytes, c.format) == c.message ? 0 : 1);
}

TEST(DecodeLimitsDeathTest, RefusesBeforeTakingMemoryForThePixels) {
  if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer needs the address space it reserves";
  // Each EXPECT_EXIT runs in a child process, so the lowered limit never reaches the test runner
  // itself.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const auto& c : OversizedFiles()) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(DecodeInSmallAddressSpace(c), ::testing::ExitedWithCode(0), "");
  }
}

#endif

struct BrokenCase {
  const char* name;
  PictureFormat format;
  Bytes bytes;
  std::string message;
};

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

std::vector<BrokenCase> BrokenFiles() {
  const Bytes png = SmallPng();
  const Bytes jpeg = SmallJpeg();
  const Bytes gif = SmallGif();
  Bytes png_crc = png;
  // Byte 29 is the first byte of the IHDR CRC, after the 8-byte signature, 4-byte length, 4-byte
  // type and 13 data bytes.
  png_crc[29] ^= 1;
  Bytes png_zero = png;
  test::SetPngSize(png_zero, 0, 2);
  Bytes png_cut(png.begin(), png.end() - 20);  // inside the image data
  Bytes png_zlib = png;
  // When IDAT directly follows IHDR, byte 41 starts its data, so bytes 41 and 42 are the zlib
  // header and zlib rejects it.
  for (std::size_t i = 41; i < 45; ++i) png_zlib[i] ^= 0x55;  // the compressed pixels
  Bytes jpeg_cut(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2));
  Bytes jpeg_sof = jpeg;
  test::SetJpegSize(jpeg_sof, 0, 16);
  Bytes gif_cut(gif.begin(), gif.end() - 6);  // inside the image data
  Bytes gif_empty = gif;
  gif_empty[6] = gif_empty[7] = 0;  // logical screen 0 wide
  // Header, logical screen without a colour table, then the trailer; or one 1 x 1 frame.
  const Bytes gif_no_frame = Literal("GIF89a\x02\x00\x02\x00\x00\x00\x00;");
  const Bytes gif_no_map = Literal(
      "GIF89a\x01\x00\x01\x00\x00\x00\x00"
      ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;");
  // Each expected message is the format name, a colon, then the reason, and it is compared in
  // full.
  return {
      {"png signature only", PictureFormat::kPng, Bytes(png.begin(), png.begin() + 8),
       "PNG: the file ends early"},
      {"png header crc", PictureFormat::kPng, png_crc, "PNG: IHDR: CRC error"},
      {"png width 0", PictureFormat::kPng, png_zero, "PNG: Invalid IHDR data"},
      {"png cut in the pixels", PictureFormat::kPng, png_cut, "PNG: the file ends early"},
      {"png damaged pixels", PictureFormat::kPng, png_zlib, "PNG: IDAT: incorrect header check"},
      {"jpeg start only", PictureFormat::kJpeg, Literal("\xFF\xD8\xFF"),
       "JPEG: Premature end of JPEG file"},
      {"jpeg cut in half", PictureFormat::kJpeg, jpeg_cut, "JPEG: Premature end of JPEG file"},
      {"jpeg width 0", PictureFormat::kJpeg, jpeg_sof,
       "JPEG: Empty JPEG image (DNL not supported)"},
      {"gif signature only", PictureFormat::kGif, Literal("GIF89a"),
       "GIF: No screen descriptor detected"},
      {"gif cut in the pixels", PictureFormat::kGif, gif_cut,
       "GIF: Failed to read from given file"},
      {"gif screen 0 wide", PictureFormat::kGif, gif_empty, "GIF: the picture has no pixels"},
      {"gif without a frame", PictureFormat::kGif, gif_no_frame, "GIF: the file holds no picture"},
      {"gif without colours", PictureFormat::kGif, gif_no_map,
       "GIF: Neither global nor local color map"},
  };
}

class BrokenFile : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenFile, FailsWithTheDecodersReason) {
  // The messages must match in full, so a change of wording in the decoder fails here.
  EXPECT_EQ(DecodeError(GetParam().bytes, GetParam().format), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Table, BrokenFile, ::testing::ValuesIn(BrokenFiles()),
                         [](const auto& test_info) {
                           // gtest test names cannot hold spaces, so each one becomes an
                           // underscore.
                           std::string name = test_info.param.name;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

// --- Files ------------------------------------------------------------------------------------

void WriteFile(const std::string& path, const Bytes& bytes) {
  // WriteBytes takes a std::string, so the bytes are copied into one.
  test::WriteBytes(path, std::string(bytes.begin(), bytes.end()));
}

// Each file name claims a different format from its content, so detection must come from the
// bytes.
TEST(ReadPicture, GoesByTheContentNotTheName) {
  test::TempDir dir;
  const Bytes png = SmallPng();
  WriteFile(dir.File("logo.bmp"), png);
  const LoadedPicture loaded = ReadPicture(dir.File("logo.bmp"));
  EXPECT_EQ(loaded.format, PictureFormat::kPng);
  EXPECT_EQ(loaded.picture, DecodePicture(png, PictureFormat::kPng));

  WriteFile(dir.File("photo.gif"), SmallJpeg());
  EXPECT_EQ(ReadPicture(dir.File("photo.gif")).format, PictureFormat::kJpeg);

  // BMP and unknown files are left to the bitmap's loader, undecoded.
  test::WriteBytes(dir.File("boot.png"), "BM6 and the rest");
  test::WriteBytes(dir.File("empty.png"), "");
  test::WriteBytes(dir.File("notes.png"), "hello");
  for (const auto& [name, format] : {std::pair{"boot.png", PictureFormat::kBmp},
                                     {"empty.png", PictureFormat::kUnknown},
                                     {"notes.png", PictureFormat::kUnknown}}) {
    SCOPED_TRACE(name);
    const LoadedPicture other = ReadPicture(dir.File(name));
    EXPECT_EQ(other.format, format);
    EXPECT_TRUE(other.picture.Empty());
  }
}

// From a source, a BMP or unknown file is only looked at, so that the BMP decoder can read it from
// its start; other formats are read to the end and decoded.
TEST(ReadPicture, FromASourceLeavesABmpFileUnreadForTheBmpDecoder) {
  const Bytes png = SmallPng();
  MemorySource png_source(png);
  const LoadedPicture decoded = ReadPicture(png_source);
  EXPECT_EQ(decoded.format, PictureFormat::kPng);
  EXPECT_EQ(decoded.picture, DecodePicture(png, PictureFormat::kPng));
  // A decoded format reads the source to its end.
  EXPECT_TRUE(png_source.AtEnd());

  for (const auto& [text, format] : {std::pair{"BM6 and the rest", PictureFormat::kBmp},
                                     {"", PictureFormat::kUnknown},
                                     {"hello", PictureFormat::kUnknown}}) {
    SCOPED_TRACE(text);
    const Bytes bytes = ToBytes(text);
    MemorySource source(bytes);
    const LoadedPicture other = ReadPicture(source);
    EXPECT_EQ(other.format, format);
    EXPECT_TRUE(other.picture.Empty());
    // Position 0 shows the format was only peeked, so a later reader starts at the first byte.
    EXPECT_EQ(source.Position(), 0u);
  }
}

#ifndef _WIN32  // a FIFO and /dev/zero
TEST(ReadPicture, RefusesWhatIsNotARegularFileWithoutHanging) {
  test::TempDir dir;
  // A reader of this FIFO would block waiting for a writer, and /dev/zero never ends. Both must be
  // refused by file type before any read.
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  const struct {
    std::string path;
    int code;  // of the IoError
    const char* message;
  } cases[] = {
      {dir.File("fifo"), kNotARegularFile, "Not a regular file"},
      {"/dev/zero", kNotARegularFile, "Not a regular file"},
      {dir.Folder(), kFileAccessDenied, "File access denied"},
      {dir.File("missing.png"), kFileNotFound, "File not found"},
      {dir.File("missing/x.png"), kFileNotFound, "File not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      // If ReadPicture returns, ADD_FAILURE records it. An exception other than IoError escapes
      // and fails the test on its own.
      ReadPicture(c.path);
      ADD_FAILURE() << "read";
    } catch (const IoError& e) {
      EXPECT_EQ(e.Code(), c.code);
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

#endif

TEST(ReadPicture, ReportsTheDecodersReasonForABrokenFile) {
  test::TempDir dir;
  // The 8-byte PNG signature with nothing after it.
  test::WriteBytes(dir.File("cut.png"), "\x89PNG\r\n\x1a\n");
  try {
    ReadPicture(dir.File("cut.png"));
    ADD_FAILURE() << "read";
  } catch (const Error& e) {
    // Reading from a path gives the same text that DecodePicture gives for the same bytes.
    EXPECT_STREQ(e.what(), "PNG: the file ends early");
  }
}

}  // namespace
}  // namespace quenbrel::imaging
