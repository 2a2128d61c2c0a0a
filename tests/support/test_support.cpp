#include "tests/support/test_support.h"

#include <stdexcept>

namespace quenbrel::test {

Bytes& Bytes::I32(std::int32_t value) {
  const auto u = static_cast<std::uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) data_.push_back(static_cast<char>(u >> shift));
  return *this;
}

Bytes& Bytes::U16(std::uint16_t value) {
  data_.push_back(static_cast<char>(value & 0xFF));
  data_.push_back(static_cast<char>(value >> 8));
  return *this;
}

Bytes& Bytes::Raw(const std::string& raw) {
  data_ += raw;
  return *this;
}

Bytes& Bytes::Preamble() {
  I32(8);
  for (int i = 0; i < 4; ++i) Record((i & 1) + 1, 4207476, 4202692, 0, 0);
  return *this;
}

Bytes& Bytes::Record(std::int32_t parity, std::int32_t width, std::int32_t height,
                     std::int32_t data_size, std::int32_t present) {
  return I32(parity).I32(width).I32(height).I32(data_size).I32(present);
}

std::int32_t LoadI32(const std::string& bytes, std::size_t offset) {
  std::uint32_t u = 0;
  for (int i = 3; i >= 0; --i) u = (u << 8) | static_cast<unsigned char>(bytes.at(offset + i));
  return static_cast<std::int32_t>(u);
}

std::uint16_t LoadU16(const std::string& bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes.at(offset)) |
                                    static_cast<unsigned char>(bytes.at(offset + 1)) << 8);
}

QImage Picture(int width, int height, std::uint32_t (*pattern)(int x, int y)) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t c = pattern(x, y);
      image.setPixel(x, y, qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
    }
  }
  return image;
}

std::uint32_t Gradient(int x, int y) {
  const auto r = static_cast<std::uint32_t>(x * 37 + y * 11) & 0xFF;
  const auto g = static_cast<std::uint32_t>(x * 5 + y * 61 + 17) & 0xFF;
  const auto b = static_cast<std::uint32_t>(x * 97 + y * 3 + 101) & 0xFF;
  return r | g << 8 | b << 16;
}

void SaveBmp(const QImage& image, const std::string& path) {
  if (!image.save(QString::fromStdString(path), "BMP")) {
    throw std::runtime_error("cannot save BMP " + path);
  }
}

}  // namespace quenbrel::test
