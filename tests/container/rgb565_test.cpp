// RGB565 conversion, data sizes and the acceptance test: pure functions, checked from tables.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "container/container.h"
#include "container/rgb565.h"

namespace quenbrel {
namespace {

struct ColourCase {
  std::uint32_t colour;
  std::uint16_t pixel;
  std::uint32_t decoded;
  std::uint32_t shown;  // as the panel shows the pixel
};

constexpr ColourCase kColourTable[] = {
    {0x000000FF, 0xF800, 0x000000F8, 0x000000FF},  // red
    {0x0000FF00, 0x07E0, 0x0000FC00, 0x0000FF00},  // green
    {0x00FF0000, 0x001F, 0x00F80000, 0x00FF0000},  // blue
    {0x00FFFFFF, 0xFFFF, 0x00F8FCF8, 0x00FFFFFF},  // white: decoded the freed low bits stay 0
    {0x00000000, 0x0000, 0x00000000, 0x00000000},  // black
    {0x00808080, 0x8410, 0x00808080, 0x00848284},  // grey stays nearly grey on the panel
    {0x00336699, 0x9B26, 0x00306498, 0x0031659C},
    {0x00070307, 0x0000, 0x00000000, 0x00000000},  // below every step: truncated away
    {0xFF336699, 0x9B26, 0x00306498, 0x0031659C},  // bits 24..31 play no part
};

TEST(Rgb565, ColourTable) {
  for (const auto& c : kColourTable) {
    SCOPED_TRACE(::testing::Message() << std::hex << "colour 0x" << c.colour);
    EXPECT_EQ(EncodeRgb565(c.colour), c.pixel);
    EXPECT_EQ(DecodeRgb565(c.pixel), c.decoded);
    EXPECT_EQ(ShownRgb565(c.pixel), c.shown);
  }
}

TEST(Rgb565, DecodeThenEncodeIsTheIdentityForEveryPixel) {
  std::vector<std::uint16_t> pixels(65536);
  for (std::uint32_t p = 0; p < 65536; ++p) pixels[p] = static_cast<std::uint16_t>(p);
  std::vector<std::uint32_t> colours(pixels.size());
  std::vector<std::uint16_t> again(pixels.size());
  DecodeRgb565(pixels.data(), colours.data(), pixels.size());
  EncodeRgb565(colours.data(), again.data(), colours.size());
  for (std::uint32_t p = 0; p < 65536; ++p) {
    const auto pixel = static_cast<std::uint16_t>(p);
    ASSERT_EQ(EncodeRgb565(DecodeRgb565(pixel)), pixel) << p;
    ASSERT_EQ(colours[p], DecodeRgb565(pixel)) << p;  // the run form agrees
    ASSERT_EQ(again[p], pixel) << p;
    // Components by the arithmetic of the format: red = (p div 2048) x 8, and so on.
    ASSERT_EQ(colours[p], (p / 2048 * 8) | ((p / 32 & 63) * 4) << 8 | ((p & 31) * 8) << 16) << p;
  }
}

TEST(Rgb565, EncodeTruncatesEachComponent) {
  // R div 8, G div 4, B div 8 for a spread of colours, against the run form as well.
  std::vector<std::uint32_t> colours;
  for (std::uint32_t c = 0; c < (1u << 24); c += 4099) colours.push_back(c | (c << 7 & 0xFF000000));
  std::vector<std::uint16_t> pixels(colours.size());
  EncodeRgb565(colours.data(), pixels.data(), colours.size());
  for (std::size_t i = 0; i < colours.size(); ++i) {
    const std::uint32_t r = colours[i] & 0xFF, g = colours[i] >> 8 & 0xFF, b = colours[i] >> 16 & 0xFF;
    const auto expected = static_cast<std::uint16_t>(r / 8 * 2048 + g / 4 * 32 + b / 8);
    ASSERT_EQ(EncodeRgb565(colours[i]), expected) << std::hex << colours[i];
    ASSERT_EQ(pixels[i], expected) << std::hex << colours[i];
  }
}

// Every compiled variant of the run loops, at every length up to a few vectors (the tails) and
// over all pixels, agrees with the single-pixel functions and writes the low byte first.
TEST(Rgb565, EveryKernelAgreesWithTheSinglePixelFunctions) {
  std::vector<std::uint8_t> bytes(2 * 65536 + 2);
  std::vector<std::uint32_t> colours(65536 + 1);
  for (const auto& kernel : rgb565::AvailableKernels()) {
    SCOPED_TRACE(kernel.name);
    for (std::size_t p = 0; p < 65536; ++p) {
      bytes[2 * p] = static_cast<std::uint8_t>(p);
      bytes[2 * p + 1] = static_cast<std::uint8_t>(p >> 8);
    }
    colours[65536] = 0xDEADBEEF;  // must stay: one past the run
    kernel.decode(bytes.data(), colours.data(), 65536);
    for (std::uint32_t p = 0; p < 65536; ++p) {
      ASSERT_EQ(colours[p], DecodeRgb565(static_cast<std::uint16_t>(p))) << p;
    }
    EXPECT_EQ(colours[65536], 0xDEADBEEFu);

    for (std::uint32_t i = 0; i < 65536; ++i) colours[i] = i * 2654435761u;
    bytes[2 * 65536] = 0xA5;
    kernel.encode(colours.data(), bytes.data(), 65536);
    for (std::uint32_t i = 0; i < 65536; ++i) {
      const std::uint16_t p = EncodeRgb565(colours[i]);
      ASSERT_EQ(bytes[2 * i], p & 0xFF) << i;
      ASSERT_EQ(bytes[2 * i + 1], p >> 8) << i;
    }
    EXPECT_EQ(bytes[2 * 65536], 0xA5);

    for (std::size_t count = 0; count <= 130; ++count) {
      std::vector<std::uint8_t> out(2 * count + 1, 0xA5);
      kernel.encode(colours.data() + 1, out.data(), count);
      std::vector<std::uint32_t> back(count + 1, 0xDEADBEEF);
      kernel.decode(out.data(), back.data(), count);
      for (std::size_t i = 0; i < count; ++i) {
        ASSERT_EQ(back[i], DecodeRgb565(EncodeRgb565(colours[i + 1]))) << count << " " << i;
      }
      ASSERT_EQ(out[2 * count], 0xA5) << count;
      ASSERT_EQ(back[count], 0xDEADBEEFu) << count;
    }
  }
}

TEST(RecordDataSize, WrapsIn32Bits) {
  struct Case {
    std::int32_t width, height, data_size;
  } const cases[] = {
      {2, 1, 4},
      {3, 2, 12},
      {0, 5, 0},
      {-1, 3, -6},
      {-2, -2, 8},
      {32768, 32767, 2147418112},
      {32768, 32768, INT_MIN},  // 2^31 does not fit
      {65536, 32768, 0},
      {46341, 46341, 9266},
      {INT_MAX, INT_MAX, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
    EXPECT_EQ(RecordDataSize(c.width, c.height), c.data_size);
  }
}

TEST(RecordAccepted, PresentAndTruncatingDataSizeTest) {
  struct Case {
    ImageRecord record;
    bool accepted;
  } const cases[] = {
      {{1, 2, 1, 4, 1}, true},
      {{1, 2, 1, 4, 0}, false},  // never without the present flag
      {{1, 0, 0, 0, 0}, false},
      {{1, 2, 1, 4, 2}, true},  // any non-zero flag counts
      {{1, 2, 1, 4, -1}, true},
      {{1, 1, 2, 5, 1}, true},  // 5 / 2 is 2
      {{1, 1, 2, 6, 1}, false},
      {{1, 2, 2, 6, 1}, false},
      {{1, 1, 3, 7, 1}, true},     // 7 / 2 is 3
      {{1, -1, 1, -3, 1}, true},   // -3 / 2 is -1, not -2
      {{1, -1, 3, -6, 1}, true},   // -6 / 2 is -3
      {{1, -1, 3, -7, 1}, true},   // -7 / 2 is -3
      {{1, -1, 3, -5, 1}, false},  // -5 / 2 is -2
      {{1, -2, -2, 8, 1}, true},
      {{1, 0, 5, 0, 1}, true},
      {{1, 0, 5, 1, 1}, true},
      {{1, 0, 5, -1, 1}, true},  // -1 / 2 is 0
      {{1, 65536, 65536, 0, 1}, true},    // the product wraps to 0
      {{1, 65537, 65535, -2, 1}, true},   // and here to -1
      {{1, 46341, 46341, 9266, 1}, false},  // what a writer puts there does not pass
      {{1, 3, 1431655766, 4, 1}, true},   // 3 x 1431655766 wraps to 2
      {{7, 2, 1, 4, 1}, true},            // parity is not looked at
      {{1, INT_MIN, 1, INT_MIN, 1}, false},
      {{1, INT_MIN, -1, INT_MIN, 1}, false},  // INT_MIN / 2 is -2^30, the product INT_MIN
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "record " << c.record.Width << " x " << c.record.Height
                                      << ", data size " << c.record.DataSize << ", present "
                                      << c.record.Present);
    EXPECT_EQ(RecordAccepted(c.record), c.accepted);
  }
}

}  // namespace
}  // namespace quenbrel
