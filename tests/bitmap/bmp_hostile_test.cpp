// BMP files that lie about themselves, each pinned to what the working bitmap makes of it: the
// error text the user sees, or the picture it loads. After a failure the bitmap must be exactly
// as it was.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "tests/support/bitmap_load.h"
#include "tests/support/bmp_file.h"
#include "tests/support/bmp_file.h"
#include "tests/support/bytes.h"
#include "tests/support/files.h"

namespace quenbrel {
namespace {

using test::Patch;
using test::PatchI32;
using test::Variant;
using test::kNotValid;
using test::kOutOfResources;
using test::kReadError;

class HostileBmp : public test::BitmapLoadTest {
 protected:
  // Loads bytes; the error text, or "" when it loaded.
  std::string Load(const std::string& bytes) {
    const std::string path = dir_.File("hostile.bmp");
    test::WriteBytes(path, bytes);
    return LoadFile(path);
  }

  // The loaded picture is width x height and shows colour(x, y) everywhere.
  void ExpectPicture(int width, int height, const std::function<std::uint32_t(int, int)>& colour) {
    ASSERT_EQ(bitmap_.Width(), width);
    ASSERT_EQ(bitmap_.Height(), height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        ASSERT_EQ(bitmap_.Pixel(x, y), colour(x, y)) << x << "," << y;
      }
    }
  }
};

// Inserts count palette entries of colour 0x00102030 at palette_end; the caller sets the pixel
// offset and the colour count that go with them.
std::string WithExtraPaletteEntries(std::string bytes, std::size_t palette_end, int count) {
  std::string entries;
  for (int i = 0; i < count; ++i) entries += std::string("\x30\x20\x10\x00", 4);
  bytes.insert(palette_end, entries);
  Patch(bytes, test::kFileSizeField, static_cast<std::uint32_t>(bytes.size()));
  return bytes;
}

struct HeaderCase {
  const char* name;
  Variant variant;
  std::function<void(std::string&)> mutate;
  const char* error;  // "" when the file loads as the unmutated picture
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class HostileHeader : public HostileBmp, public ::testing::WithParamInterface<HeaderCase> {};

constexpr int kWidth = 3;
constexpr int kHeight = 2;

TEST_P(HostileHeader, LoadsOrFailsAsPinned) {
  const HeaderCase& c = GetParam();
  std::string bytes = test::Build(c.variant, kWidth, kHeight);
  c.mutate(bytes);
  const std::string error = Load(bytes);
  EXPECT_EQ(error, c.error);
  if (error.empty()) {
    ExpectPicture(kWidth, kHeight,
                  [&](int x, int y) { return test::ExpectedColour(c.variant, x, y); });
  } else {
    ExpectUnchanged();
  }
}

void SetWidth(std::string& b, std::int32_t w) { PatchI32(b, test::kWidthField, w); }
void SetHeight(std::string& b, std::int32_t h) { PatchI32(b, test::kHeightField, h); }

const HeaderCase kHeaderCases[] = {
    {"Unchanged", Variant::kRgb24, [](std::string&) {}, ""},
    {"WidthZero", Variant::kRgb24, [](std::string& b) { SetWidth(b, 0); }, kNotValid},
    {"HeightZero", Variant::kRgb24, [](std::string& b) { SetHeight(b, 0); }, kNotValid},
    {"NegativeWidth", Variant::kRgb24, [](std::string& b) { SetWidth(b, -3); }, kNotValid},
    {"WidthIntMin", Variant::kRgb24, [](std::string& b) { SetWidth(b, INT_MIN); }, kNotValid},
    // |INT_MIN| rows do not fit in 32 bits, and 3 x 2^31 pixels are far beyond the limit.
    {"HeightIntMin", Variant::kRgb24, [](std::string& b) { SetHeight(b, INT_MIN); },
     kOutOfResources},
    {"HeightIntMinWidthOne", Variant::kRgb24,
     [](std::string& b) {
       SetWidth(b, 1);
       SetHeight(b, INT_MIN);
     },
     kOutOfResources},
    {"HeightIntMinRle", Variant::kRle8, [](std::string& b) { SetHeight(b, INT_MIN); }, kNotValid},
    {"TopDownRle", Variant::kRle8, [](std::string& b) { SetHeight(b, -kHeight); }, kNotValid},
    // Products that wrap to 0, to -1 and to a small positive number in 32 bits.
    {"ProductWrapsToZero", Variant::kRgb24,
     [](std::string& b) {
       SetWidth(b, 65536);
       SetHeight(b, 65536);
     },
     kOutOfResources},
    {"ProductWrapsToMinusOne", Variant::kRgb24,
     [](std::string& b) {
       SetWidth(b, 65537);
       SetHeight(b, 65535);
     },
     kOutOfResources},
    {"ProductWrapsToSix", Variant::kRgb24,
     [](std::string& b) {
       SetWidth(b, 3);
       SetHeight(b, 0x55555557);  // 3 x 0x55555557 = 2^32 + 5
     },
     kOutOfResources},
    {"ProductWrapsInRle", Variant::kRle8,
     [](std::string& b) {
       SetWidth(b, 65536);
       SetHeight(b, 65536);
     },
     kOutOfResources},
    {"WidthMaxRow", Variant::kRgb24,
     [](std::string& b) {
       SetWidth(b, INT_MAX);
       SetHeight(b, 1);
     },
     kOutOfResources},
    // Exactly the pixel limit is allowed; the file then holds far too few bytes for it.
    {"AtThePixelLimitButShort", Variant::kRgb24,
     [](std::string& b) {
       SetWidth(b, 1 << 14);
       SetHeight(b, 1 << 14);
     },
     kReadError},
    {"OneBeyondThePixelLimit", Variant::kRgb24,
     [](std::string& b) {
       SetWidth(b, (1 << 28) + 1);
       SetHeight(b, 1);
     },
     kOutOfResources},
    {"OneBeyondThePixelLimitOs2", Variant::kOs2Rgb24,
     [](std::string& b) {
       Patch(b, 18, 0x7FFF, 2);  // 16-bit width and height of the core header
       Patch(b, 20, 0x7FFF, 2);
     },
     kOutOfResources},
    {"NegativeOs2Width", Variant::kOs2Rgb24, [](std::string& b) { Patch(b, 18, 0xFFFD, 2); },
     kNotValid},
    // Palettes larger than the bit depth allows.
    {"Pal8With257Colours", Variant::kPal8,
     [](std::string& b) { Patch(b, test::kColoursUsedField, 257); }, kNotValid},
    {"Pal8WithMaxColours", Variant::kPal8,
     [](std::string& b) { Patch(b, test::kColoursUsedField, 0xFFFFFFFF); }, kNotValid},
    {"Pal4With256Colours", Variant::kPal4,
     [](std::string& b) {
       b = WithExtraPaletteEntries(b, 14 + 40 + 16 * 4, 240);
       Patch(b, test::kColoursUsedField, 256);
       Patch(b, test::kPixelOffsetField, 14 + 40 + 256 * 4);
     },
     ""},
    {"Pal1WithThreeColours", Variant::kPal1,
     [](std::string& b) {
       b = WithExtraPaletteEntries(b, 14 + 40 + 2 * 4, 1);
       Patch(b, test::kColoursUsedField, 3);
       Patch(b, test::kPixelOffsetField, 14 + 40 + 3 * 4);
     },
     ""},
    {"Rgb24WithALargePalette", Variant::kRgb24,
     [](std::string& b) {
       b = WithExtraPaletteEntries(b, 14 + 40, 300);
       Patch(b, test::kColoursUsedField, 300);
       Patch(b, test::kPixelOffsetField, 14 + 40 + 300 * 4);
     },
     ""},
    {"PaletteBeyondTheFile", Variant::kPal8Used,
     [](std::string& b) { Patch(b, test::kColoursUsedField, 200); }, kReadError},
    // The pixel offset: past the end, at the end, inside the headers, negative.
    {"OffsetPastTheEnd", Variant::kRgb24,
     [](std::string& b) {
       Patch(b, test::kPixelOffsetField, static_cast<std::uint32_t>(b.size() + 100));
     },
     kReadError},
    {"OffsetAtTheEnd", Variant::kRgb24,
     [](std::string& b) {
       Patch(b, test::kPixelOffsetField, static_cast<std::uint32_t>(b.size()));
     },
     kReadError},
    {"OffsetMax", Variant::kRgb24,
     [](std::string& b) { Patch(b, test::kPixelOffsetField, 0x7FFFFFFF); }, kReadError},
    {"OffsetPastTheEndRle", Variant::kRle8,
     [](std::string& b) {
       Patch(b, test::kPixelOffsetField, static_cast<std::uint32_t>(b.size() + 1));
     },
     kReadError},
    // An offset that points back into the headers is not followed: the data is read from where
    // the headers and the palette end.
    {"OffsetZero", Variant::kRgb24, [](std::string& b) { Patch(b, test::kPixelOffsetField, 0); },
     ""},
    {"OffsetInsideTheInfoHeader", Variant::kRgb24,
     [](std::string& b) { Patch(b, test::kPixelOffsetField, 20); }, ""},
    {"OffsetInsideThePalette", Variant::kPal8Used,
     [](std::string& b) { Patch(b, test::kPixelOffsetField, 14 + 40 + 4); }, ""},
    {"OffsetNegative", Variant::kRgb24,
     [](std::string& b) { Patch(b, test::kPixelOffsetField, 0x80000000u); }, ""},
    // Other lies of the headers.
    {"NoSignature", Variant::kRgb24, [](std::string& b) { b[1] = 'A'; }, kNotValid},
    {"HeaderSizeZero", Variant::kRgb24, [](std::string& b) { Patch(b, test::kHeaderSizeField, 0); },
     kNotValid},
    {"HeaderSizeHuge", Variant::kRgb24,
     [](std::string& b) { Patch(b, test::kHeaderSizeField, 0x7FFFFFFF); }, kNotValid},
    {"BitCountZero", Variant::kRgb24, [](std::string& b) { Patch(b, test::kBitCountField, 0, 2); },
     kNotValid},
    {"BitCountSeven", Variant::kRgb24, [](std::string& b) { Patch(b, test::kBitCountField, 7, 2); },
     kNotValid},
    {"BitCount64", Variant::kRgb24, [](std::string& b) { Patch(b, test::kBitCountField, 64, 2); },
     kNotValid},
    {"PlanesTwo", Variant::kRgb24, [](std::string& b) { Patch(b, test::kPlanesField, 2, 2); },
     kNotValid},
    {"UnknownCompression", Variant::kRgb24,
     [](std::string& b) { Patch(b, test::kCompressionField, 77); }, kNotValid},
    {"Rle8On24Bits", Variant::kRgb24, [](std::string& b) { Patch(b, test::kCompressionField, 1); },
     kNotValid},
    {"Rle4On8Bits", Variant::kRle8, [](std::string& b) { Patch(b, test::kCompressionField, 2); },
     kNotValid},
    {"JpegCompression", Variant::kRgb24,
     [](std::string& b) { Patch(b, test::kCompressionField, 4); }, kNotValid},
    // Sizes in the headers that disagree with the file are not what the reader goes by.
    {"FileSizeFieldWrong", Variant::kRgb24,
     [](std::string& b) { Patch(b, test::kFileSizeField, 0xFFFFFFFF); }, ""},
    {"ImageSizeFieldWrong", Variant::kRgb24,
     [](std::string& b) { Patch(b, test::kImageSizeField, 0x7FFFFFFF); }, ""},
};

INSTANTIATE_TEST_SUITE_P(Table, HostileHeader, ::testing::ValuesIn(kHeaderCases),
                         [](const auto& test) { return std::string(test.param.name); });

// Pictures whose pixel data says less or other than the headers promise.
TEST_F(HostileBmp, RleThatEndsBeforeThePictureIsFullIsARepeatableReadError) {
  std::string bytes = test::Build(Variant::kRle8, kWidth, kHeight);
  bytes.resize(bytes.size() - 4);  // without the last end of line and the end of the bitmap
  EXPECT_EQ(Load(bytes), kReadError);
  ExpectUnchanged();
}

TEST_F(HostileBmp, RleWithoutItsEndMarkerLoadsTheRowsItHas) {
  std::string bytes = test::Build(Variant::kRle8, kWidth, kHeight);
  bytes.resize(bytes.size() - 2);
  EXPECT_EQ(Load(bytes), "");
  ExpectPicture(kWidth, kHeight,
                [](int x, int y) { return test::ExpectedColour(Variant::kRle8, x, y); });
}

TEST_F(HostileBmp, RleThatEndsTheBitmapAtOnceGivesPaletteEntryZero) {
  std::string bytes = test::Build(Variant::kRle8, kWidth, kHeight);
  const std::size_t data = bytes.size() - test::PixelData(Variant::kRle8, kWidth, kHeight).size();
  bytes.resize(data);
  bytes += std::string("\x00\x01", 2);
  EXPECT_EQ(Load(bytes), "");
  ExpectPicture(kWidth, kHeight, [](int, int) { return test::PaletteColour(0); });
}

TEST_F(HostileBmp, RleRunsAndDeltasBeyondThePictureAreIgnored) {
  std::string bytes = test::Build(Variant::kRle8, kWidth, kHeight);
  const std::size_t data = bytes.size() - test::PixelData(Variant::kRle8, kWidth, kHeight).size();
  bytes.resize(data);
  // A run of 255 pixels of entry 7 in a 3-pixel row, a delta far beyond the picture, the end.
  bytes += std::string("\xFF\x07\x00\x02\xFF\xFF\x00\x01", 8);
  EXPECT_EQ(Load(bytes), "");
  ExpectPicture(kWidth, kHeight,
                [](int, int y) { return test::PaletteColour(y == kHeight - 1 ? 7 : 0); });
}

TEST_F(HostileBmp, PaletteIndicesBeyondThePaletteReadAsBlack) {
  std::string bytes = test::Build(Variant::kPal8Used, kWidth, kHeight);
  bytes[bytes.size() - 4] = static_cast<char>(200);  // the last row of the file is the top one
  EXPECT_EQ(Load(bytes), "");
  ExpectPicture(kWidth, kHeight, [](int x, int y) {
    return x == 0 && y == 0 ? 0u : test::ExpectedColour(Variant::kPal8Used, x, y);
  });
}

// Every prefix of a small file: empty loads as 0 x 0, every other cut is a read error, however
// far into the headers, the palette or the pixels it falls, and the whole file loads as built.
class HostilePrefix : public HostileBmp, public ::testing::WithParamInterface<Variant> {};

TEST_P(HostilePrefix, EveryCutIsAReadError) {
  const std::string whole = test::Build(GetParam(), kWidth, kHeight);
  // An RLE file whose last row is complete needs no end marker (see above).
  const bool rle =
      test::FormatOf(GetParam()).compression == 1 || test::FormatOf(GetParam()).compression == 2;
  const std::size_t last_cut = rle ? whole.size() - 2 : whole.size();
  for (std::size_t size = 1; size < last_cut; ++size) {
    SCOPED_TRACE("first " + std::to_string(size) + " of " + std::to_string(whole.size()) +
                 " bytes");
    EXPECT_EQ(Load(whole.substr(0, size)), kReadError);
    ExpectUnchanged();
  }
  EXPECT_EQ(Load(""), "");
  EXPECT_EQ(bitmap_.Width(), 0);
  EXPECT_EQ(bitmap_.Height(), 0);
  EXPECT_EQ(Load(whole), "");
  if (test::FormatOf(GetParam()).bit_count == 16) {
    EXPECT_EQ(bitmap_.Width(), kWidth);  // how 5 bits widen to 8 is the reader's choice
  } else {
    ExpectPicture(kWidth, kHeight,
                  [&](int x, int y) { return test::ExpectedColour(GetParam(), x, y); });
  }
}

INSTANTIATE_TEST_SUITE_P(Variants, HostilePrefix, ::testing::ValuesIn(test::kAllVariants),
                         [](const auto& test) { return std::string(test::Name(test.param)); });
}  // namespace
}  // namespace quenbrel
