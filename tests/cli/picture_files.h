// Files for the end-to-end tests of quenbrel-cli's pictures, made at test time: BMP files of a
// picture, containers taken apart slot by slot, and the RGB565 bytes a picture should become.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "container/container.h"
#include "imaging/picture.h"

namespace quenbrel::test {

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

// picture as a 24-bit BMP file, written by the working bitmap; alpha is dropped.
void WriteBmp(const std::string& path, const imaging::Picture& picture);

// picture as a 32-bit BMP file with a 124-byte header and the bit fields 0x00FF0000 (red),
// 0x0000FF00, 0x000000FF and alpha 0xFF000000, top row first.
std::vector<std::uint8_t> BmpWithAlpha(const imaging::Picture& picture);

// The pixel bytes a container holds for picture: RGB565, low byte first.
std::string Rgb565Bytes(const imaging::Picture& picture);

// One image record of a container and the pixel bytes after it.
struct SlotBytes {
  std::size_t offset = 0;  // of the record
  ImageRecord record;
  std::string pixels;
};

// The image records of a well-formed container, each with its pixel bytes.
std::vector<SlotBytes> ImageSlots(const std::string& container);

// The bytes of a record as a writer puts them.
std::string RecordBytes(const ImageRecord& record);

}  // namespace quenbrel::test
