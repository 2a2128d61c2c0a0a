/*
 * Builds the inputs and expected outputs that the command-line picture tests compare against: raw
 * files, BMP files in two layouts, a picture's RGB565 bytes, and a container split back into its
 * records. ImageSlots and RecordBytes share one record layout of five little-endian 32-bit fields
 * in the same order. ImageSlots walks a container with the preamble size, record size, slot count
 * and acceptance rule the container code exposes.
 */
#include "tests/cli/picture_files.h"

#include <gtest/gtest.h>

#include <fstream>

#include "imaging/slot_picture.h"
#include "bitmap/bitmap.h"
#include "bytes/little_endian.h"
#include "io/by_path.h"

namespace quenbrel::test {

// On failure, ASSERT_TRUE returns from this function only; the calling test keeps running with the
// failure recorded.
void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

void WriteBmp(const std::string& path, const imaging::Picture& picture) {
  TBitmap bitmap;
  imaging::PutInBitmap(picture, bitmap);
  SaveBitmapFile(bitmap, path);
}

// Lays out a 14-byte file header and a 124-byte info header, then 4 bytes per pixel. A 2 x 1
// picture gives 138 + 8 = 146 bytes. Header fields not set stay zero from the vector's fill.
std::vector<std::uint8_t> BmpWithAlpha(const imaging::Picture& picture) {
  constexpr std::uint32_t kHeaders = 14 + 124;
  const auto pixels = static_cast<std::uint32_t>(picture.pixels.size());
  std::vector<std::uint8_t> bytes(kHeaders + 4 * pixels, 0);
  std::uint8_t* p = bytes.data();
  p[0] = 'B';
  p[1] = 'M';
  StoreU32le(p + 2, static_cast<std::uint32_t>(bytes.size()));
  StoreU32le(p + 10, kHeaders);
  std::uint8_t* info = p + 14;
  StoreU32le(info, 124);
  StoreI32le(info + 4, picture.width);
  StoreI32le(info + 8, -picture.height);  // top-down
  StoreU16le(info + 12, 1);
  StoreU16le(info + 14, 32);
  StoreU32le(info + 16, 3);  // bit fields
  StoreU32le(info + 20, 4 * pixels);
  // The four masks sit at info offsets 40, 44, 48 and 52, in red, green, blue, alpha order.
  StoreU32le(info + 40, 0x00FF0000u);
  StoreU32le(info + 44, 0x0000FF00u);
  StoreU32le(info + 48, 0x000000FFu);
  StoreU32le(info + 52, 0xFF000000u);
  // Swaps the low and third bytes of each colour, so the picture's low byte lands under the red
  // mask while green and alpha keep their places.
  for (std::uint32_t i = 0; i < pixels; ++i) {
    const std::uint32_t c = picture.pixels[i];
    // 0xAARRGGBB, as the masks have it.
    StoreU32le(p + kHeaders + 4 * i,
               (c & 0xFF000000u) | (c & 0xFFu) << 16 | (c & 0xFF00u) | (c >> 16 & 0xFFu));
  }
  return bytes;
}

std::string Rgb565Bytes(const imaging::Picture& picture) {
  std::string bytes;
  for (const std::uint32_t colour : picture.pixels) {
    // Alpha is masked off before encoding, and each pixel becomes two bytes, low byte first.
    const std::uint16_t pixel = EncodeRgb565(colour & 0x00FFFFFFu);
    bytes.push_back(static_cast<char>(pixel & 0xFF));
    bytes.push_back(static_cast<char>(pixel >> 8));
  }
  return bytes;
}

// Reads records from the end of the preamble, at most kSlotCount of them, until less than a whole
// record remains. Only an accepted record is followed by RecordPixelBytes of pixel data, so a
// rejected record's declared data is not skipped.
std::vector<SlotBytes> ImageSlots(const std::string& container) {
  std::vector<SlotBytes> images;
  std::size_t at = kPreambleSize;
  while (at + kRecordSize <= container.size() && images.size() < kSlotCount) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(container.data()) + at;
    SlotBytes& slot = images.emplace_back();
    slot.offset = at;
    slot.record = {LoadI32le(p), LoadI32le(p + 4), LoadI32le(p + 8), LoadI32le(p + 12),
                   LoadI32le(p + 16)};
    at += kRecordSize;
    if (RecordAccepted(slot.record)) {
      const auto size = static_cast<std::size_t>(RecordPixelBytes(slot.record));
      // substr clips at the end of the container, so short pixel data leaves at past the end and
      // fails the check below.
      slot.pixels = container.substr(at, size);
      at += size;
    }
  }
  // A non-fatal check: the slots read so far are still returned.
  EXPECT_EQ(at, container.size()) << "bytes after the records";
  return images;
}

// The inverse of ImageSlots' read: the five fields, little-endian, in the order ImageSlots loads
// them.
std::string RecordBytes(const ImageRecord& record) {
  std::uint8_t bytes[kRecordSize];
  StoreI32le(bytes, record.Parity);
  StoreI32le(bytes + 4, record.Width);
  StoreI32le(bytes + 8, record.Height);
  StoreI32le(bytes + 12, record.DataSize);
  StoreI32le(bytes + 16, record.Present);
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

}  // namespace quenbrel::test
