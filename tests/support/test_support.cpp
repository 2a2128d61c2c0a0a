/*
 * Builds Qt pictures from a colour function and saves them as BMP files.
 */
#include "tests/support/test_support.h"

#include <stdexcept>

namespace quenbrel::test {

QImage Picture(int width, int height, std::uint32_t (*pattern)(int x, int y)) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t c = pattern(x, y);
      // The pattern's low byte is red and the third byte is blue, unpacked into qRgb's order.
      image.setPixel(x, y, qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
    }
  }
  return image;
}

std::uint32_t Gradient(int x, int y) {
  const auto r = static_cast<std::uint32_t>(x * 37 + y * 11) & 0xFF;
  const auto g = static_cast<std::uint32_t>(x * 5 + y * 61 + 17) & 0xFF;
  const auto b = static_cast<std::uint32_t>(x * 97 + y * 3 + 101) & 0xFF;
  // Gradient(1, 0) gives red 37, green 22 and blue 198, returned as 37 | 22 << 8 | 198 << 16; each
  // channel wraps at 256.
  return r | g << 8 | b << 16;
}

void SaveBmp(const QImage& image, const std::string& path) {
  // The format is given explicitly, so the file's name does not decide it.
  if (!image.save(QString::fromStdString(path), "BMP")) {
    throw std::runtime_error("cannot save BMP " + path);
  }
}

}  // namespace quenbrel::test
