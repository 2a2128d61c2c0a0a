// Helpers shared by the tests: temporary folders, file bytes, containers built byte by byte, and
// BMP files made with Qt.
#pragma once

#include <QImage>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/temp_files.h"

namespace quenbrel::test {

// Little-endian container bytes, built in file order.
class Bytes {
 public:
  Bytes& I32(std::int32_t value);
  Bytes& U16(std::uint16_t value);
  Bytes& Raw(const std::string& raw);
  // Header word 8 and the four placeholder records a compose writes.
  Bytes& Preamble();
  Bytes& Record(std::int32_t parity, std::int32_t width, std::int32_t height,
                std::int32_t data_size, std::int32_t present);
  const std::string& str() const { return data_; }
  std::size_t size() const { return data_.size(); }

 private:
  std::string data_;
};

std::int32_t LoadI32(const std::string& bytes, std::size_t offset);
std::uint16_t LoadU16(const std::string& bytes, std::size_t offset);

// A width x height picture whose pixel (x, y) has the colour pattern(x, y) (0x00BBGGRR).
QImage Picture(int width, int height, std::uint32_t (*pattern)(int x, int y));
// A colourful default pattern, different for every pixel of small pictures.
std::uint32_t Gradient(int x, int y);
// Saves image as a BMP file (24 bits per pixel for true colour, 8 for Indexed8).
void SaveBmp(const QImage& image, const std::string& path);

}  // namespace quenbrel::test
