// Picture files made at test time with the libraries themselves (libpng, libjpeg-turbo, giflib),
// so that each decoder is checked against files of known content. A library error while writing
// a fixture is a broken test: it aborts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "imaging/picture.h"

namespace quenbrel::test {

using Bytes = std::vector<std::uint8_t>;

struct PngRgb16 {
  std::uint16_t red, green, blue;  // at the file's bit depth
};

// A PNG of any colour type and depth. samples holds width x height x channels values at the bit
// depth (palette indices for a palette file); 16-bit samples are written big-endian.
struct PngFixture {
  int width = 0;
  int height = 0;
  int colour_type = 0;  // PNG_COLOR_TYPE_*
  int bit_depth = 8;
  bool interlaced = false;
  std::vector<std::uint16_t> samples;
  std::vector<std::uint32_t> palette;       // 0x00BBGGRR, for palette files
  std::vector<std::uint8_t> palette_alpha;  // tRNS of a palette file
  std::optional<PngRgb16> transparent;      // tRNS of a grey (red only) or RGB file
};
Bytes EncodePng(const PngFixture& fixture);

// An 8-bit RGBA PNG of a picture.
Bytes EncodePng(const imaging::Picture& picture);

// A JPEG of components 1 (grey), 3 (RGB) or 4 (CMYK, with the Adobe marker libjpeg writes for
// it) per pixel; samples holds width x height x components bytes.
struct JpegFixture {
  int width = 0;
  int height = 0;
  int components = 3;
  int quality = 95;
  bool progressive = false;
  bool adobe = true;  // for CMYK: whether the Adobe marker is written
  std::vector<std::uint8_t> samples;
};
Bytes EncodeJpeg(const JpegFixture& fixture);

// The picture libjpeg itself decodes from a JPEG, as RGB (opaque).
imaging::Picture ReferenceJpegDecode(const Bytes& jpeg);

struct GifFrame {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool interlaced = false;
  std::vector<std::uint32_t> local_palette;  // none when empty
  int transparent = -1;                      // index, -1 for no graphic control extension
  std::vector<std::uint8_t> indices;         // width x height, rows from the top
};
struct GifFixture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> palette;  // global; none when empty
  std::vector<GifFrame> frames;
};
Bytes EncodeGif(const GifFixture& fixture);

// Rewrites the width and height in a PNG's header, with a correct CRC.
void SetPngSize(Bytes& png, std::uint32_t width, std::uint32_t height);
// Rewrites the width and height in a JPEG's first frame header.
void SetJpegSize(Bytes& jpeg, std::uint16_t width, std::uint16_t height);

// A smooth test pattern of opaque colours: red grows to the right, green downwards, blue along
// the diagonal.
imaging::Picture Pattern(int width, int height);

}  // namespace quenbrel::test
