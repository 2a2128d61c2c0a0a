// For the tests that pin what the working bitmap makes of a file: a bitmap that holds a known
// picture before each load, so that a refused load can be seen to leave it as it was, and the
// error texts a load is refused with, and a bitmap's pixels as one list to compare. Header-only:
// its users link the bitmap themselves.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bytes/errors.h"
#include "tests/support/bmp_file.h"
#include "tests/support/files.h"
#include "io/by_path.h"

namespace quenbrel::test {

inline constexpr char kNotValid[] = "Bitmap image is not valid";

// The text of the Error that action throws, "" when it throws none.
inline std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& e) {
    return e.what();
  }
  return {};
}
inline constexpr char kReadError[] = "Stream read error";
inline constexpr char kOutOfResources[] = "Out of system resources";

// Every pixel of bitmap, row by row.
inline std::vector<std::uint32_t> Pixels(const TBitmap& bitmap) {
  std::vector<std::uint32_t> pixels;
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (int x = 0; x < bitmap.Width(); ++x) pixels.push_back(bitmap.Pixel(x, y));
  }
  return pixels;
}

class BitmapLoadTest : public ::testing::Test {
 protected:
  static constexpr int kBeforeWidth = 4;
  static constexpr int kBeforeHeight = 3;

  void SetUp() override {
    const std::string before = dir_.File("before.bmp");
    WriteBytes(before, Build(Variant::kRgb24, kBeforeWidth, kBeforeHeight));
    LoadBitmapFile(bitmap_, before);
  }

  // Loads the file at path; the error text, or "" when it loaded.
  std::string LoadFile(const std::string& path) {
    try {
      LoadBitmapFile(bitmap_, path);
    } catch (const Error& error) {
      return error.what();
    }
    return "";
  }

  void ExpectUnchanged() {
    ASSERT_EQ(bitmap_.Width(), kBeforeWidth);
    ASSERT_EQ(bitmap_.Height(), kBeforeHeight);
    for (int y = 0; y < kBeforeHeight; ++y) {
      for (int x = 0; x < kBeforeWidth; ++x) {
        ASSERT_EQ(bitmap_.Pixel(x, y), TrueColour(x, y)) << x << "," << y;
      }
    }
  }

  TempDir dir_;
  TBitmap bitmap_;
};

}  // namespace quenbrel::test
