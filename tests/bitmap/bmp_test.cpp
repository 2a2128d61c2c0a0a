// The BMP codec on its own, and the working bitmap's entry points over memory: a decode from bytes
// is a load of the same file, an encode to bytes is the file a save writes, rows reach a target
// once each in the file's order, and the alpha of a file that declares one comes with the rows of
// the one pass.
#include "bitmap/bmp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bitmap/bitmap.h"
#include "bytes/byte_stream.h"
#include "tests/support/bitmap_load.h"
#include "tests/support/bytes.h"
#include "io/by_path.h"
#include "tests/support/bmp_file.h"
#include "tests/support/bytes.h"
#include "tests/support/files.h"

namespace quenbrel {
namespace {

using test::kNotValid;
using test::kOutOfResources;
using test::kReadError;
using test::ErrorOf;
using test::Pixels;
using test::Variant;

// The file's bytes with its pixel data replaced by data.
std::string WithPixelData(Variant variant, int width, int height, const std::string& data) {
  std::string bytes = test::Build(variant, width, height);
  // The built file ends in its pixel data, so cutting that many bytes off the end leaves the
  // headers and any palette, to which data is appended; header fields such as the file size are
  // left as built, whatever data's length.
  bytes.resize(bytes.size() - test::PixelData(variant, width, height).size());
  return bytes + data;
}

TEST(BmpInMemory, DecodingBytesGivesWhatLoadingTheFileGives) {
  struct Case {
    std::string name;
    std::string bytes;
    const char* error;
  };
  std::vector<Case> cases;
  // Every variant at 5 x 3 must load without error on both paths; the cases after it are ones that
  // fail or, like the empty file, load as nothing.
  for (const Variant variant : test::kAllVariants) {
    cases.push_back({test::Name(variant), test::Build(variant, 5, 3), ""});
  }
  const std::string rgb24 = test::Build(Variant::kRgb24, 5, 3);
  // 20000 x 20000 is 400,000,000 pixels, more than the 2^28 that the hostile header cases allow
  // exactly, so both paths must refuse it for resources before reading any pixels.
  std::string huge = rgb24;
  test::PatchI32(huge, test::kWidthField, 20000);
  test::PatchI32(huge, test::kHeightField, 20000);
  std::string no_signature = rgb24;
  // Changing the first byte breaks the 'B' 'M' signature while the rest of the file stays valid.
  no_signature[0] = 'M';
  cases.push_back({"empty", "", ""});
  cases.push_back({"no signature", no_signature, kNotValid});
  cases.push_back({"cut in the header", rgb24.substr(0, 20), kReadError});
  cases.push_back({"cut in the pixels", rgb24.substr(0, rgb24.size() - 1), kReadError});
  cases.push_back({"beyond the limit", huge, kOutOfResources});
  // A single run of five pixels of entry 1 fills only the bottom row of three and has no end of
  // line or end of bitmap, so the data ends before the picture is full.
  cases.push_back({"rle cut", WithPixelData(Variant::kRle8, 5, 3, "\x05\x01"), kReadError});

  test::TempDir dir;
  // Both bitmaps first hold this 2 x 2 picture, so that a failing load can be checked for leaving
  // it exactly as it was.
  const std::string before = test::Bmp24(2, 2, test::TestColour);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same path is rewritten for every case, so each file load reads only that case's bytes.
    const std::string path = dir.File("load.bmp");
    test::WriteBytes(path, c.bytes);
    TBitmap from_file;
    TBitmap from_bytes;
    from_file.LoadFromBytes(test::ByteSpan(before));
    from_bytes.LoadFromBytes(test::ByteSpan(before));
    const std::vector<std::uint32_t> pixels_before = Pixels(from_file);
    // The file load and the byte load must give the same error text and then the same width,
    // height, depth and pixels, on success and on failure alike.
    EXPECT_EQ(ErrorOf([&] { LoadBitmapFile(from_file, path); }), c.error);
    EXPECT_EQ(ErrorOf([&] { from_bytes.LoadFromBytes(test::ByteSpan(c.bytes)); }), c.error);
    EXPECT_EQ(from_bytes.Width(), from_file.Width());
    EXPECT_EQ(from_bytes.Height(), from_file.Height());
    EXPECT_EQ(from_bytes.BitsPerPixel(), from_file.BitsPerPixel());
    EXPECT_EQ(Pixels(from_bytes), Pixels(from_file));
    // A non-empty error text means the load failed, and only then must the earlier picture
    // survive.
    if (*c.error != '\0') {
      EXPECT_EQ(Pixels(from_bytes), pixels_before) << "left as it was";
    }
  }
}

// Rows from a plain vector, recording the order they are asked for in.
class VectorRows final : public BmpRowSource {
 public:
  VectorRows(int width, std::vector<std::uint32_t> colours)
      : width_(width), colours_(std::move(colours)) {}
  // Colour rows only: no index row is offered, so the encoder has to take its pixels from
  // ColourRow.
  const std::uint8_t* IndexRow(int) override { return nullptr; }
  const std::uint32_t* ColourRow(int y) override {
    asked.push_back(y);
    // Row y starts y x width words in; the size_t casts keep the product out of int arithmetic.
    return colours_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
  }
  std::vector<int> asked;

 private:
  int width_;
  std::vector<std::uint32_t> colours_;
};

TEST(BmpInMemory, EncodingToBytesGivesTheBytesSaveToFileWrites) {
  test::TempDir dir;
  const std::string path = dir.File("saved.bmp");
  // For each variant the 7 x 3 picture is saved to memory and to a file; both must be byte for
  // byte the same, and reloading the memory copy must give the same pixels back.
  for (const Variant variant : {Variant::kPal1, Variant::kPal4, Variant::kPal8Used,
                                Variant::kRle4, Variant::kRgb565, Variant::kRgb24}) {
    SCOPED_TRACE(test::Name(variant));
    TBitmap bitmap;
    bitmap.LoadFromBytes(test::ByteSpan(test::Build(variant, 7, 3)));
    MemorySink sink;
    bitmap.SaveTo(sink);
    SaveBitmapFile(bitmap, path);
    const std::string saved = test::ReadBytes(path);
    EXPECT_EQ(std::string(sink.Bytes().begin(), sink.Bytes().end()), saved);
    TBitmap again;
    again.LoadFromBytes(sink.Bytes());
    EXPECT_EQ(Pixels(again), Pixels(bitmap));
  }
  TBitmap empty;
  // Only the width is set, so the picture still counts as empty, and saving it writes nothing at
  // all.
  empty.SetWidth(4);
  MemorySink nothing;
  empty.SaveTo(nothing);
  EXPECT_TRUE(nothing.Bytes().empty()) << "an empty picture is a zero-byte file";

  // Rows that are no bitmap's encode as the bitmap holding the same colours saves.
  const int width = 3;
  const int height = 2;
  std::vector<std::uint32_t> colours;
  for (int y = 0; y < height; ++y) {
    // The top byte 0xAB is set in every colour, yet the result must equal a 24-bit save of the
    // same colours, so that byte plays no part in what this format encodes.
    for (int x = 0; x < width; ++x) colours.push_back(0xAB000000u | test::TestColour(x, y));
  }
  VectorRows rows(width, colours);
  MemorySink encoded;
  // Only width and height are set; every other field keeps its default, which must encode as the
  // bitmap's own save does.
  BmpFormat format;
  format.width = width;
  format.height = height;
  EncodeBmp(format, rows, encoded);
  // With height 2 the bottom row is y 1, so a bottom-up file asks for y 1 and then y 0, and never
  // for a row twice.
  EXPECT_EQ(rows.asked, (std::vector<int>{1, 0})) << "bottom row first, each once";
  TBitmap bitmap;
  bitmap.LoadFromBytes(test::ByteSpan(test::Bmp24(width, height, test::TestColour)));
  MemorySink saved;
  bitmap.SaveTo(saved);
  EXPECT_TRUE(std::ranges::equal(encoded.Bytes(), saved.Bytes()));
}

// What a decode hands to its target, call by call.
class RecordingTarget final : public BmpTarget {
 public:
  void Start(const BmpFormat& format) override {
    format_ = format;
    // Start sizes one buffer of width bytes filled with 0xEE; any 0xEE left in a recorded row
    // would show a pixel the decoder never wrote.
    room_.assign(static_cast<std::size_t>(format.width), 0xEE);
  }
  // The same buffer serves every row, and RowDone copies it, so each recorded row is what the
  // buffer held when that row was declared done.
  std::uint8_t* IndexRow(int) override { return room_.data(); }
  std::uint32_t* ColourRow(int) override { return nullptr; }
  void RowDone(int y) override { rows.push_back({y, room_}); }

  struct Row {
    int y;
    std::vector<std::uint8_t> indices;
    friend bool operator==(const Row&, const Row&) = default;
  };
  BmpFormat format_;
  std::vector<Row> rows;

 private:
  std::vector<std::uint8_t> room_;
};

TEST(BmpDecode, HandsEachRowOnceInTheFilesOrderAndLeavesOutWhatRleSkips) {
  using Rows = std::vector<RecordingTarget::Row>;
  // Two pixels of entry 5 in the bottom row, a move up two rows, one pixel of entry 7, the end.
  const std::string rle = WithPixelData(Variant::kRle8, 2, 3,
                                        std::string("\x02\x05\x00\x00\x00\x02\x00\x01"
                                                    "\x01\x07\x00\x01",
                                                    12));
  std::string top_down = test::Build(Variant::kPal8, 2, 3);
  // Patching only the sign of the height makes the same bytes read top-down, so the first row in
  // the file, indices {6, 7}, lands at y 0 instead of y 2.
  test::PatchI32(top_down, test::kHeightField, -3);
  // Tracing the RLE bytes: 02 05 writes entry 5 twice in the bottom row (y 2); 00 00 ends the
  // line; the delta 00 02 00 01 moves up one more row, skipping y 1; 01 07 writes one pixel of
  // entry 7 at y 0; 00 01 ends the bitmap. The middle row is never handed over, and the unwritten
  // second pixel of the top row comes out as 0.
  const struct {
    const char* name;
    std::string bytes;
    bool sparse;
    Rows rows;
  } cases[] = {
      {"BottomUp", test::Build(Variant::kPal8, 2, 3), false,
       {{2, {6, 7}}, {1, {3, 4}}, {0, {0, 1}}}},
      {"TopDown", top_down, false, {{0, {6, 7}}, {1, {3, 4}}, {2, {0, 1}}}},
      {"Rle", rle, true, {{2, {5, 5}}, {0, {7, 0}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySource source(test::ByteSpan(c.bytes));
    RecordingTarget target;
    DecodeBmp(source, target);
    EXPECT_EQ(target.format_.width, 2);
    EXPECT_EQ(target.format_.height, 3);
    EXPECT_EQ(target.format_.bits_per_pixel, 8);
    // Only the RLE file is reported as sparse, because it may leave rows out; the plain files hand
    // every row.
    EXPECT_EQ(target.format_.sparse, c.sparse);
    EXPECT_EQ(target.rows, c.rows);
  }
}

// --- The alpha of BMP files -------------------------------------------------------------------

struct AlphaBmp {
  std::uint32_t header_size = 124;
  int bits = 32;
  std::uint32_t compression = 3;
  std::uint32_t alpha_mask = 0xFF000000u;
  std::int32_t width = 2;
  std::int32_t height = 2;            // negative: top-down
  std::uint32_t gap = 0;              // bytes between the headers and the pixels
  std::vector<std::uint32_t> pixels;  // in file order, each row padded to 4 bytes

  std::string Encode() const {
    // The buffer starts as the 14-byte file header, the info header and the gap, all zero, so
    // fields not written below stay 0.
    std::string bytes(14 + header_size + gap, '\0');
    const auto put = [&bytes](std::size_t at, std::uint32_t value, int size) {
      for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    // Written before any pixels are appended, so the pixel offset is 14 + header_size + gap and
    // points just past the gap.
    put(10, static_cast<std::uint32_t>(bytes.size()), 4);
    put(14, header_size, 4);
    put(18, static_cast<std::uint32_t>(width), 4);
    put(22, static_cast<std::uint32_t>(height), 4);
    put(26, 1, 2);
    put(28, static_cast<std::uint32_t>(bits), 2);
    put(30, compression, 4);
    // The four masks sit at file offsets 54 to 69, inside the info header only when it is at least
    // 56 bytes; a 40-byte header gets none, and the reader then takes its masks from the pixel
    // bytes.
    if (header_size >= 56) {
      put(54, 0x00FF0000u, 4);
      put(58, 0x0000FF00u, 4);
      put(62, 0x000000FFu, 4);
      put(66, alpha_mask, 4);
    }
    // Rows are padded to whole 32-bit words: width 3 at 16 bits gives (48 + 31) / 32 x 4 = 8
    // bytes, six of pixels and two of padding.
    const std::size_t row = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
    const std::size_t per_row = static_cast<std::size_t>(width);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      // A new zeroed row is appended at the start of each row, and each pixel is written
      // little-endian at its column within it.
      if (i % per_row == 0) bytes.resize(bytes.size() + row, '\0');
      put(bytes.size() - row + (i % per_row) * (bits / 8), pixels[i], bits / 8);
    }
    return bytes;
  }
};

TEST(BmpAlpha, ComesScaledToAByteWithTheRowsOfTheOnePass) {
  // Expected alpha, traced: bottom-up, the second pair of pixels is the top row, giving FF 40 then
  // 00 80; a one-bit mask maps 0x7FFF to 0 and 0x8000 and 0xFFFF to 255; the four-bit value 8
  // scales to 8 x 17 = 136; a gap of 6 bytes is skipped by following the pixel offset.
  const struct {
    const char* name;
    AlphaBmp file;
    std::vector<std::uint8_t> alpha;  // rows from the top
  } cases[] = {
      {"BottomUp",
       {.pixels = {0x00123456, 0x80123456, 0xFF000000, 0x40FFFFFF}},
       {0xFF, 0x40, 0x00, 0x80}},
      {"TopDown",
       {.height = -2, .pixels = {0x00123456, 0x80123456, 0xFF000000, 0x40FFFFFF}},
       {0x00, 0x80, 0xFF, 0x40}},
      {"OneBitOf16ARowPadded",
       {.header_size = 108,
        .bits = 16,
        .alpha_mask = 0x8000,
        .width = 3,
        .height = -1,
        .pixels = {0x7FFF, 0x8000, 0xFFFF}},
       {0, 255, 255}},
      {"FourBits",
       {.alpha_mask = 0xF0000000u, .width = 1, .height = 1, .pixels = {0x80000000u}},
       {136}},
      {"AtThePixelOffset", {.width = 1, .height = 1, .gap = 6, .pixels = {0x7F000000u}}, {0x7F}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = c.file.Encode();
    MemorySource source(test::ByteSpan(bytes));
    TBitmap bitmap;
    std::vector<std::uint8_t> alpha;
    // One Load reads the colours into the bitmap and fills alpha with one byte per pixel, top row
    // first.
    bitmap.Load(source, &alpha);
    EXPECT_EQ(alpha, c.alpha);
    EXPECT_TRUE(source.AtEnd()) << "read once, to the end of the pixels";
    // The colours are those of a load that leaves the alpha alone.
    TBitmap colours;
    colours.LoadFromBytes(test::ByteSpan(bytes));
    EXPECT_EQ(bitmap.Width(), colours.Width());
    EXPECT_EQ(bitmap.Height(), colours.Height());
    EXPECT_EQ(Pixels(bitmap), Pixels(colours));
    EXPECT_EQ(bitmap.View().pixels[3], 0xFF) << "the bitmap keeps opaque words";
  }
}

TEST(BmpAlpha, NoneForAFileThatDeclaresNoneAndNoChangeOnAFailure) {
  const std::vector<std::uint32_t> four = {1, 2, 3, 4};
  std::string cut = AlphaBmp{.pixels = four}.Encode();
  cut.pop_back();
  const struct {
    const char* name;
    std::string bytes;
    const char* error;
  } cases[] = {
      // Bit fields after a 40-byte header take three masks and no alpha; here they take pixels.
      {"InfoHeader", AlphaBmp{.header_size = 40, .pixels = four}.Encode(), kReadError},
      {"NoMask", AlphaBmp{.alpha_mask = 0, .pixels = four}.Encode(), ""},
      {"NoBitFields", AlphaBmp{.compression = 0, .pixels = four}.Encode(), ""},
      {"TwentyFourBits", AlphaBmp{.bits = 24, .pixels = four}.Encode(), kNotValid},
      {"NoWidth", AlphaBmp{.width = 0, .pixels = {}}.Encode(), kNotValid},
      {"Cut", cut, kReadError},
      {"Signature", "BM", kReadError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySource source(test::ByteSpan(c.bytes));
    TBitmap bitmap;
    // Alpha is pre-filled so the test can tell apart a success that clears it to empty, because
    // the file declares no alpha, from a failure that must leave it as it was.
    std::vector<std::uint8_t> alpha = {1, 2, 3};
    EXPECT_EQ(ErrorOf([&] { bitmap.Load(source, &alpha); }), c.error);
    const std::vector<std::uint8_t> kept = {1, 2, 3};
    EXPECT_EQ(alpha, *c.error == '\0' ? std::vector<std::uint8_t>() : kept);
  }
}

}  // namespace
}  // namespace quenbrel
