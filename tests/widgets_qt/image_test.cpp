// The preview control paints the working bitmap from the bitmap's own bytes: a palette picture
// in its colours, and only the visible part of a picture, however wide.
#include <gtest/gtest.h>

#include <QImage>
#include <QPalette>

#include "io/by_path.h"
#include "tests/support/test_support.h"
#include "widgets_qt/qt_widgets.h"

namespace quenbrel {
namespace {

QColor ColourOf(std::uint32_t colour) {
  return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                static_cast<int>((colour >> 16) & 0xFF));
}

class ImageTest : public ::testing::Test {
 protected:
  ImageTest() : image_(*new TImage(&form_)) {
    image_.SetBounds({0, 0, 8, 4});
    image_.SetCenter(true);
  }
  QImage Shown() { return QtWidget(&image_)->grab().toImage(); }
  QColor Background() const { return QtWidget(&image_)->palette().color(QPalette::Window); }

  TForm form_;
  TImage& image_;
  test::TempDir dir_;
};

TEST_F(ImageTest, APalettePictureShowsItsColoursAndIndicesBeyondThePaletteBlack) {
  const std::vector<std::uint32_t> palette = {0x000000FF, 0x0000FF00};
  const int indices[2][4] = {{0, 1, 2, 0}, {1, 0, 1, 250}};  // top row first
  const std::string path = dir_.File("palette.bmp");
  test::WriteBytes(
      path, test::BmpFile(4, 2, 8, palette,
                          test::RowsIndexed(4, 2, 8, [&](int x, int y) { return indices[y][x]; })));
  LoadBitmapFile(image_.Bitmap(), path);
  ASSERT_FALSE(image_.Bitmap().IsTrueColour());
  ASSERT_EQ(image_.PictureOrigin(), (TPoint{2, 1}));
  const QImage shown = Shown();
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) {
      SCOPED_TRACE(::testing::Message() << x << "," << y);
      const int index = indices[y][x];
      EXPECT_EQ(shown.pixelColor(2 + x, 1 + y), index < 2 ? ColourOf(palette[index]) : Qt::black);
    }
  }
  EXPECT_EQ(shown.pixelColor(1, 1), Background());
  EXPECT_EQ(shown.pixelColor(2, 3), Background());
}

TEST_F(ImageTest, APictureWiderThanAQImageRowShowsItsVisiblePart) {
  // 2^26 pixels of 32 bits in one row: more than a QImage of that format holds.
  constexpr int kWidth = 1 << 26;
  TBitmap& bitmap = image_.Bitmap();
  bitmap.SetWidth(kWidth);
  bitmap.SetHeight(1);
  const TPoint origin = image_.PictureOrigin();
  ASSERT_EQ(origin, (TPoint{(8 - kWidth) / 2, 1}));
  bitmap.SetPixel(3 - origin.x, 0, 0x000000FF);
  const QImage shown = Shown();
  EXPECT_EQ(shown.pixelColor(3, 1), QColor(255, 0, 0));
  EXPECT_EQ(shown.pixelColor(2, 1), QColor(255, 255, 255));
  EXPECT_EQ(shown.pixelColor(7, 1), QColor(255, 255, 255));
  EXPECT_EQ(shown.pixelColor(3, 0), Background());
}

}  // namespace
}  // namespace quenbrel
