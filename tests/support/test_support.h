// Everything the tests share: the Qt-free byte builders and files, and pictures made with Qt.
#pragma once

#include <QImage>
#include <QString>
#include <cstdint>
#include <ostream>
#include <string>

#include "tests/support/bmp_file.h"
#include "tests/support/bytes.h"
#include "tests/support/files.h"

namespace quenbrel::test {

// A width x height picture whose pixel (x, y) has the colour pattern(x, y) (0x00BBGGRR).
QImage Picture(int width, int height, std::uint32_t (*pattern)(int x, int y));
// A colourful default pattern, different for every pixel of small pictures.
std::uint32_t Gradient(int x, int y);
// Saves image as a BMP file (24 bits per pixel for true colour, 8 for Indexed8).
void SaveBmp(const QImage& image, const std::string& path);

}  // namespace quenbrel::test

// Readable Qt strings in test failures.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}
