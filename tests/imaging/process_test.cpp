// The steps between decoding and the container: the option parsers, compositing, scaling to fit
// or fill, and dithering to RGB565.
#include "imaging/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "container/container.h"

namespace quenbrel::imaging {
namespace {

constexpr std::uint32_t Rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return r | g << 8 | b << 16;
}
constexpr std::uint32_t Opaque(std::uint32_t rgb) { return rgb | kOpaque; }
constexpr int Channel(std::uint32_t colour, int c) {
  return static_cast<int>(colour >> (8 * c) & 0xFF);
}

// --- Options ----------------------------------------------------------------------------------

TEST(ParseSize, TakesWidthByHeightWithinTheLimits) {
  const struct {
    const char* text;
    std::optional<PictureSize> size;
  } cases[] = {
      {"800x480", PictureSize{800, 480}},
      {"1x1", PictureSize{1, 1}},
      {"16384x16384", PictureSize{16384, 16384}},
      {"0800x0480", PictureSize{800, 480}},
      {"16385x1", std::nullopt},
      {"0x480", std::nullopt},
      {"800x0", std::nullopt},
      {"800X480", std::nullopt},
      {"800*480", std::nullopt},
      {"800x", std::nullopt},
      {"x480", std::nullopt},
      {"800x480x2", std::nullopt},
      {" 800x480", std::nullopt},
      {"800x480 ", std::nullopt},
      {"+800x480", std::nullopt},
      {"-800x480", std::nullopt},
      {"99999999999x1", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseSize(c.text), c.size);
  }
}

TEST(ParseColour, TakesHashAndSixHexDigits) {
  const struct {
    const char* text;
    std::optional<std::uint32_t> colour;
  } cases[] = {
      {"#000000", 0u},
      {"#FFFFFF", 0xFFFFFFu},
      {"#ff0000", Rgb(255, 0, 0)},
      {"#00Ff00", Rgb(0, 255, 0)},
      {"#123456", Rgb(0x12, 0x34, 0x56)},
      {"123456", std::nullopt},
      {"#12345", std::nullopt},
      {"#1234567", std::nullopt},
      {"#12345g", std::nullopt},
      {"#fff", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseColour(c.text), c.colour);
  }
}

// --- Compositing ------------------------------------------------------------------------------

TEST(Composite, BlendsByAlphaAndKeepsOpaquePixels) {
  const struct {
    std::uint32_t pixel, background, expected;
  } cases[] = {
      {Opaque(Rgb(1, 2, 3)), Rgb(200, 100, 50), Opaque(Rgb(1, 2, 3))},
      {Rgb(1, 2, 3), Rgb(200, 100, 50), Opaque(Rgb(200, 100, 50))},  // alpha 0
      {Rgb(255, 255, 255) | 128u << 24, 0, Opaque(Rgb(128, 128, 128))},
      {Rgb(255, 0, 100) | 64u << 24, Rgb(0, 255, 100), Opaque(Rgb(64, 191, 100))},
      {Rgb(0, 0, 0) | 1u << 24, Rgb(255, 255, 255) | kOpaque, Opaque(Rgb(254, 254, 254))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.pixel << " over " << c.background);
    Picture picture = Picture::Filled(1, 1, c.pixel);
    Composite(picture, c.background);
    EXPECT_EQ(picture.At(0, 0), c.expected);
  }
}

// --- Scaling ----------------------------------------------------------------------------------

Picture Checker(int width, int height, int cell) {
  Picture picture = Picture::Filled(width, height, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      picture.At(x, y) = Opaque((x / cell + y / cell) % 2 == 0 ? 0 : 0xFFFFFF);
    }
  }
  return picture;
}

TEST(Scale, ShrinksACheckerByTwoToMidGreyEverywhere) {
  for (const int cell : {1, 2}) {
    SCOPED_TRACE(cell);
    const Picture shrunk = Scale(Checker(32 * cell, 24 * cell, cell), 16, 12);
    EXPECT_EQ(shrunk, Picture::Filled(16, 12, Opaque(Rgb(128, 128, 128))));
  }
}

TEST(Scale, WeighsEverySourcePixelWhenShrinking) {
  // One white pixel anywhere on black, shrunk by 7/3 in each direction: its light is spread
  // over the pixels that cover it, never dropped, and sums to its share of the area.
  for (int sy = 0; sy < 7; ++sy) {
    for (int sx = 0; sx < 7; ++sx) {
      SCOPED_TRACE(::testing::Message() << sx << ", " << sy);
      Picture source = Picture::Filled(7, 7, kOpaque);
      source.At(sx, sy) = Opaque(0xFFFFFF);
      const Picture shrunk = Scale(source, 3, 3);
      int sum = 0;
      for (const auto p : shrunk.pixels) sum += Channel(p, 1);
      EXPECT_NEAR(sum, 255.0 * 9 / 49, 2.0);
    }
  }
}

TEST(Scale, EnlargesBilinearlyAndKeepsAGradientMonotonic) {
  const Picture two{2, 1, {Opaque(0), Opaque(Rgb(255, 255, 255))}};
  const Picture four = Scale(two, 4, 1);
  // Centres at -0.25, 0.25, 0.75 and 1.25 source pixels, the edges repeated.
  EXPECT_EQ(four, (Picture{4,
                           1,
                           {Opaque(0), Opaque(Rgb(64, 64, 64)), Opaque(Rgb(191, 191, 191)),
                            Opaque(Rgb(255, 255, 255))}}));

  Picture gradient = Picture::Filled(9, 5, 0);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 9; ++x) gradient.At(x, y) = Opaque(Rgb(x * 31, 255 - x * 31, y * 60));
  }
  const Picture large = Scale(gradient, 101, 37);
  for (int y = 0; y < large.height; ++y) {
    for (int x = 1; x < large.width; ++x) {
      ASSERT_GE(Channel(large.At(x, y), 0), Channel(large.At(x - 1, y), 0)) << x << ", " << y;
      ASSERT_LE(Channel(large.At(x, y), 1), Channel(large.At(x - 1, y), 1)) << x << ", " << y;
    }
  }
  for (int x = 0; x < large.width; ++x) {
    for (int y = 1; y < large.height; ++y) {
      ASSERT_GE(Channel(large.At(x, y), 2), Channel(large.At(x, y - 1), 2)) << x << ", " << y;
    }
  }
  EXPECT_EQ(large.At(0, 0), gradient.At(0, 0));
  EXPECT_EQ(large.At(100, 36), gradient.At(8, 4));
}

TEST(Scale, CopiesAPictureOfTheSameSizeAndIgnoresAlpha) {
  Picture picture = Checker(5, 3, 1);
  picture.At(2, 1) = Rgb(10, 20, 30) | 7u << 24;
  Picture expected = picture;
  expected.At(2, 1) = Opaque(Rgb(10, 20, 30));
  EXPECT_EQ(Scale(picture, 5, 3), expected);
}

TEST(FitSize, KeepsTheAspectAndRoundsToNearest) {
  const struct {
    int sw, sh, w, h;
    PictureSize expected;
  } cases[] = {
      {1920, 1080, 800, 480, {800, 450}},  // wider than the box
      {1080, 1920, 800, 480, {270, 480}},  // taller
      {500, 500, 800, 480, {480, 480}},    // square
      {400, 240, 800, 480, {800, 480}},    // the box's own aspect, enlarged
      {3, 2, 2, 2, {2, 1}},                // 1.33 rounds down
      {2, 3, 5, 5, {3, 5}},                // 3.33 rounds down
      {4, 3, 2, 2, {2, 2}},                // 1.5 rounds up
      {10000, 1, 800, 480, {800, 1}},      // never thinner than a pixel
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.sw << "x" << c.sh << " in " << c.w << "x" << c.h);
    EXPECT_EQ(FitSize(c.sw, c.sh, c.w, c.h), c.expected);
  }
}

// The rectangle of pixels that are not the background colour.
struct Box {
  int left = 0, top = 0, width = 0, height = 0;
  friend bool operator==(const Box&, const Box&) = default;
};
std::ostream& operator<<(std::ostream& os, const Box& b) {
  return os << b.width << "x" << b.height << " at " << b.left << ", " << b.top;
}

Box NotBackground(const Picture& picture, std::uint32_t background) {
  int left = picture.width, top = picture.height, right = -1, bottom = -1;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      if (picture.At(x, y) == background) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  return right < 0 ? Box{} : Box{left, top, right - left + 1, bottom - top + 1};
}

TEST(Fit, CentresTheScaledPictureOnTheBackground) {
  const std::uint32_t background = Rgb(10, 20, 30);
  const std::uint32_t red = Opaque(Rgb(255, 0, 0));
  const struct {
    int sw, sh, w, h;
    Box picture;
  } cases[] = {
      {1920, 1080, 800, 480, {0, 15, 800, 450}},  // 15 rows above and below
      {1080, 1920, 800, 480, {265, 0, 270, 480}},
      {500, 500, 800, 480, {160, 0, 480, 480}},
      {400, 240, 800, 480, {0, 0, 800, 480}},
      {3, 2, 5, 4, {0, 0, 5, 3}},  // 3.33 rows rounded to 3; the odd row of margin goes below
      {7, 2, 6, 5, {0, 1, 6, 2}},  // 1.71 rows rounded to 2: one row above, two below
      {2, 7, 5, 6, {1, 0, 2, 6}},  // and the odd column goes right
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.sw << "x" << c.sh << " in " << c.w << "x" << c.h);
    const Picture fitted = Fit(Picture::Filled(c.sw, c.sh, red), c.w, c.h, background);
    ASSERT_EQ(fitted.width, c.w);
    ASSERT_EQ(fitted.height, c.h);
    const Box box = NotBackground(fitted, Opaque(background));
    EXPECT_EQ(box, c.picture);
    // A flat colour scales to itself; around it is only the background.
    for (int y = box.top; y < box.top + box.height; ++y) {
      for (int x = box.left; x < box.left + box.width; ++x) ASSERT_EQ(fitted.At(x, y), red);
    }
  }
  EXPECT_EQ(Fit(Picture{}, 4, 2, background), Picture::Filled(4, 2, Opaque(background)));
}

// Three bands of colour across (or down) a picture, each band a third of it.
Picture Bands(int width, int height, bool across) {
  const std::uint32_t colours[] = {Opaque(Rgb(0, 0, 255)), Opaque(Rgb(255, 0, 0)),
                                   Opaque(Rgb(0, 255, 0))};
  Picture picture = Picture::Filled(width, height, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      picture.At(x, y) = colours[across ? 3 * x / width : 3 * y / height];
    }
  }
  return picture;
}

TEST(Fill, CoversTheBoxAndCutsOutTheMiddle) {
  const std::uint32_t red = Opaque(Rgb(255, 0, 0));
  const struct {
    const char* name;
    Picture source;
    int w, h;
  } cases[] = {
      {"wide, same scale", Bands(300, 100, true), 100, 100},
      {"wide, shrunk", Bands(300, 100, true), 50, 50},
      // The blend reaches half a source pixel beyond the cut, which stays inside the middle band.
      {"wide, enlarged", Bands(36, 10, true), 40, 40},
      {"tall, shrunk", Bands(100, 300, false), 40, 40},
      {"tall into a wide box", Bands(90, 900, false), 60, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Fill(c.source, c.w, c.h, 0), Picture::Filled(c.w, c.h, red));
  }

  // Cut to the fraction of a pixel: 7 x 2 into 2 x 2 keeps columns 2.5 .. 4.5, blending the
  // half pixels at either side.
  Picture ramp = Picture::Filled(7, 2, 0);
  for (int x = 0; x < 7; ++x) {
    ramp.At(x, 0) = ramp.At(x, 1) = Opaque(Rgb(x * 40, 0, 0));
  }
  const Picture cut = Fill(ramp, 2, 2, 0);
  EXPECT_EQ(Channel(cut.At(0, 0), 0), 100);  // (80 + 120) / 2
  EXPECT_EQ(Channel(cut.At(1, 0), 0), 140);  // (120 + 160) / 2
}

// --- Dithering --------------------------------------------------------------------------------

// What the device shows of a colour the writer truncates.
std::uint32_t Truncated(std::uint32_t colour) {
  return DecodeRgb565(EncodeRgb565(colour)) | (colour & 0xFF000000u);
}

// Worked by hand for the first pixels: (0, 0) is red 10 -> 8 (error +2, 7/16 of it ahead), green
// 100 exactly, blue 200 exactly: 0x0B39 = 2873. (1, 0) wants red 13 + 0.875 -> 16, green 105 ->
// 104, blue 193 -> 192: 4952. The second row runs from the right.
TEST(Dither, GivesTheseBytesForASmallGradient) {
  Picture picture = Picture::Filled(6, 2, 0);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 6; ++x)
      picture.At(x, y) = Opaque(Rgb(10 + 3 * x, 100 + 5 * x + 3 * y, 200 - 7 * x));
  }
  Dither(picture);
  std::vector<std::uint16_t> pixels;
  for (const auto c : picture.pixels) pixels.push_back(EncodeRgb565(c));
  const std::vector<std::uint16_t> golden = {2873, 4952, 5015, 5047, 7125, 7157,
                                             2905, 4984, 5015, 5046, 7157, 7189};
  EXPECT_EQ(pixels, golden);
}

TEST(Dither, GivesOnlyColoursTheContainerStoresExactly) {
  Picture picture = Picture::Filled(61, 17, 0);
  std::uint32_t x = 12345;
  for (auto& p : picture.pixels) {
    x = x * 1103515245u + 12345u;
    p = x >> 8 | kOpaque;
  }
  Dither(picture);
  for (const auto p : picture.pixels) ASSERT_EQ(Truncated(p), p) << std::hex << p;
}

// Mean squared error per channel between two pictures blurred by a 3 x 3 box, as an eye at a
// distance sees them; the border pixels, which lack neighbours, are left out.
double BlurredError(const Picture& a, const Picture& b) {
  double sum = 0;
  std::int64_t count = 0;
  for (int y = 1; y + 1 < a.height; ++y) {
    for (int x = 1; x + 1 < a.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        int difference = 0;
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            difference += Channel(a.At(x + dx, y + dy), c) - Channel(b.At(x + dx, y + dy), c);
          }
        }
        sum += (difference / 9.0) * (difference / 9.0);
        ++count;
      }
    }
  }
  return sum / static_cast<double>(count);
}

TEST(Dither, HalvesTheBlurredErrorOfTruncationOnASmoothGradient) {
  Picture gradient = Picture::Filled(800, 480, 0);
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 800; ++x) {
      gradient.At(x, y) = Opaque(Rgb(x * 255 / 799, y * 255 / 479, (x + y) * 255 / 1278));
    }
  }
  Picture truncated = gradient;
  for (auto& p : truncated.pixels) p = Truncated(p);
  Picture dithered = gradient;
  Dither(dithered);

  const double truncation = BlurredError(truncated, gradient);
  const double dithering = BlurredError(dithered, gradient);
  std::printf("blurred MSE on an 800 x 480 gradient: truncation %.3f, dithering %.3f\n", truncation,
              dithering);
  RecordProperty("truncation_mse", std::to_string(truncation));
  RecordProperty("dither_mse", std::to_string(dithering));
  EXPECT_LE(dithering, truncation / 2);
}

TEST(Dither, KeepsAFlatColourFlatWhereverTheDeviceAllows) {
  const int w = 64, h = 48;
  // One colour per case; for each channel, the levels the result may hold.
  const struct {
    std::uint32_t colour;
    std::set<int> levels[3];
  } cases[] = {
      {Rgb(0, 0, 0), {{0}, {0}, {0}}},
      {Rgb(248, 252, 248), {{248}, {252}, {248}}},  // white as the device shows it
      {Rgb(128, 64, 8), {{128}, {64}, {8}}},
      {Rgb(255, 255, 255), {{248}, {252}, {248}}},  // above the top level
      {Rgb(250, 254, 251), {{248}, {252}, {248}}},
      {Rgb(129, 66, 15), {{128, 136}, {64, 68}, {8, 16}}},
      {Rgb(4, 2, 12), {{0, 8}, {0, 4}, {8, 16}}},
      {Rgb(127, 127, 127), {{120, 128}, {124, 128}, {120, 128}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.colour);
    Picture picture = Picture::Filled(w, h, Opaque(c.colour));
    Dither(picture);
    for (int ch = 0; ch < 3; ++ch) {
      SCOPED_TRACE(ch);
      std::set<int> seen;
      double sum = 0;
      for (const auto p : picture.pixels) {
        seen.insert(Channel(p, ch));
        sum += Channel(p, ch);
      }
      EXPECT_EQ(seen, c.levels[ch]);
      // The picture's mean is the colour's, as far as the levels reach.
      const int top = ch == 1 ? 252 : 248;
      EXPECT_NEAR(sum / (w * h), std::min(Channel(c.colour, ch), top), 0.25);
    }
    for (const auto p : picture.pixels) ASSERT_EQ(p >> 24, 0xFFu);
  }
}

}  // namespace
}  // namespace quenbrel::imaging
