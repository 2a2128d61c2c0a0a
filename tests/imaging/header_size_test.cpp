// The size a picture's header announces, read before decoding (imaging/header_size.h).
#include "imaging/header_size.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/imaging/fixtures.h"

namespace quenbrel::imaging {
namespace {

using test::Bytes;

// One parameterised case: the leading bytes of a file, and the size HeaderSize should find there,
// or nullopt when it must find none.
struct HeaderCase {
  const char* name;
  Bytes head;
  std::optional<PictureSize> size;
};

// Takes bytes by value, so truncating leaves the caller's copy whole.
Bytes Cut(Bytes bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

// A BMP's first 26 bytes with a 40-byte header of width x height (negative: top-down).
Bytes BmpHead(std::int32_t width, std::int32_t height) {
  // 'BM', then 40 as the info header's size at offset 14, the width at 18 and the height at 22,
  // little-endian. The 26 bytes end right after the height, and a negative height is stored in
  // two's complement.
  Bytes head(26, 0);
  head[0] = 'B';
  head[1] = 'M';
  head[14] = 40;
  for (int i = 0; i < 4; ++i) {
    head[18 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(width) >> (8 * i));
    head[22 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(height) >> (8 * i));
  }
  return head;
}

// A JPEG whose frame header comes after an application segment of 3000 bytes.
Bytes JpegAfterSegment() {
  test::JpegFixture fixture{13, 5, 1, 90, false, true, Bytes(13 * 5, 99)};
  Bytes jpeg = test::EncodeJpeg(fixture);
  // An APP2 segment whose length of 3000 includes its two length bytes, so it is 3002 bytes long.
  // Inserted after the start-of-image marker, it pushes the frame header past offset 3004, so a
  // cut at 3000 ends inside the segment.
  Bytes segment = {0xFF, 0xE2, 3000 >> 8, 3000 & 0xFF};
  segment.resize(3002, 0);
  jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
  return jpeg;
}

std::vector<HeaderCase> Cases() {
  test::GifFixture gif{300, 2, {0, 0xFFFFFF}, {}};
  gif.frames.push_back({0, 0, 1, 1, false, {}, -1, {1}});
  Bytes png = test::EncodePng(test::Pattern(9, 7));
  // The header now claims 16000 x 16000 with a valid CRC, though the image data is 9 x 7; only the
  // header is read.
  test::SetPngSize(png, 16000, 16000);
  Bytes jpeg = JpegAfterSegment();
  return {
      {"Png", png, PictureSize{16000, 16000}},
      {"PngCutInItsHeader", Cut(png, 20), std::nullopt},
      {"Gif", test::EncodeGif(gif), PictureSize{300, 2}},
      {"JpegAfterASegment", jpeg, PictureSize{13, 5}},
      {"JpegCutBeforeItsFrame", Cut(jpeg, 3000), std::nullopt},
      {"BmpTopDown", BmpHead(20000, -3), PictureSize{20000, 3}},
      {"BmpCoreHeader",
       Bytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12, 0, 0, 0, 5, 1, 7, 0},
       PictureSize{261, 7}},
      {"WebpLossless", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0,    'W',  'E',  'B',  'P', 'V',
                             'P', '8', 'L', 0,   0, 0, 0, 0x2F, 0x3F, 0x00, 0x0C, 0x00},
       PictureSize{64, 49}},
      {"NotAPicture", Bytes(64, 'x'), std::nullopt},
  };
}

class HeaderSizeOf : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderSizeOf, IsTheSizeTheFileClaims) {
  const std::optional<PictureSize> size = HeaderSize(GetParam().head);
  // Whether a size was found must match before the values are compared.
  ASSERT_EQ(size.has_value(), GetParam().size.has_value());
  if (size) {
    EXPECT_EQ(*size, *GetParam().size);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, HeaderSizeOf, ::testing::ValuesIn(Cases()),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace quenbrel::imaging
