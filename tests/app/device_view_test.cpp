// The device view: the preview's one context-menu entry, and what the preview shows with it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "container/container.h"
#include "tests/app/window_fixture.h"

namespace quenbrel {
namespace {

using test::ReadBytes;
using Colours = std::vector<std::uint32_t>;

// The preview's pixels where the picture lies, row by row, as 0x00BBGGRR.
Colours Shown(TfMain& form) {
  // Grab captures the preview's pixels, and PictureOrigin gives where the bitmap's top-left corner
  // lands within them, so only the picture's own area is read.
  const test::ShownPicture shown = test::Grab(form.Img);
  const TPoint origin = form.Img->PictureOrigin();
  const TBitmap& bitmap = form.WorkingBitmap();
  Colours colours;
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (int x = 0; x < bitmap.Width(); ++x)
      colours.push_back(shown.At(origin.x + x, origin.y + y));
  }
  return colours;
}

// The working bitmap's colours, as they are or as the device shows them.
Colours Expected(const TBitmap& bitmap, bool on_device) {
  Colours colours;
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (int x = 0; x < bitmap.Width(); ++x) {
      const std::uint32_t colour = bitmap.Pixel(x, y);
      // On the device the colour goes through RGB565 and is expanded back to 24 bits, so the low
      // bits of each channel are lost.
      colours.push_back(on_device ? ShownRgb565(EncodeRgb565(colour)) : colour);
    }
  }
  return colours;
}

class DeviceViewTest : public test::WindowFixture {
 protected:
  // The entry toggles its own check when clicked, so it is clicked only when the state differs;
  // ProcessMessages lets the repaint happen before a grab.
  void SetDeviceView(bool on) {
    // As choosing the entry does.
    if (form_.DeviceViewAction()->Checked() != on) form_.DeviceViewAction()->Click();
    Application->ProcessMessages();
  }
};

TEST_F(DeviceViewTest, ThePreviewMenuHasOneEntryOffAtStart) {
  ASSERT_NE(form_.Img->PopupMenu(), nullptr);
  ASSERT_EQ(form_.Img->PopupMenu()->Items().size(), 1u);
  TMenuItem* entry = form_.Img->PopupMenu()->Items()[0].get();
  // The menu's only entry is the same object the form exposes as its device-view action.
  EXPECT_EQ(entry, form_.DeviceViewAction());
  EXPECT_EQ(entry->Caption(), "设备效果（RGB565）");
  EXPECT_TRUE(entry->AutoCheck());
  EXPECT_FALSE(entry->Checked());
  EXPECT_EQ(form_.Panel1->PopupMenu(), nullptr) << "the preview's only";
}

TEST_F(DeviceViewTest, OnShowsTheDevicesColoursOffTheBitmapsOwn) {
  Pick(0, Bmp("g.bmp", 40, 30));
  const TBitmap& bitmap = form_.WorkingBitmap();
  const Colours original = Expected(bitmap, false);
  const Colours device = Expected(bitmap, true);
  // Guards the test itself: if the picture's colours survived RGB565 unchanged, the on and off
  // views could not be told apart.
  ASSERT_NE(original, device) << "the picture must have colours that RGB565 cannot hold";
  const std::string caption = form_.Caption();
  const std::vector<std::string> infos = InfoTexts();

  EXPECT_EQ(Shown(form_), original);
  SetDeviceView(true);
  EXPECT_EQ(Shown(form_), device);
  EXPECT_EQ(Shown(form_), device) << "a repaint shows the same";
  // The device view changes only what is painted; the bitmap keeps its own colours, and the
  // caption and info labels stay as they were.
  EXPECT_EQ(Expected(bitmap, false), original) << "the bitmap itself is unchanged";
  EXPECT_EQ(form_.Caption(), caption);
  EXPECT_EQ(InfoTexts(), infos);
  SetDeviceView(false);
  EXPECT_EQ(Shown(form_), original);

  // Outside the picture the window's colour still shows.
  SetDeviceView(true);
  // Pixel (0, 0) lies outside the picture, and the silver background there is not converted.
  EXPECT_EQ(test::Grab(form_.Img).At(0, 0), clSilver);
}

TEST_F(DeviceViewTest, ItFollowsEveryChangeOfTheBitmap) {
  SetDeviceView(true);
  Pick(0, Bmp("a.bmp", 7, 5));
  EXPECT_EQ(Shown(form_), Expected(form_.WorkingBitmap(), true));

  Pick(1, Bmp("b.bmp", 33, 12));
  ASSERT_EQ(form_.WorkingBitmap().Width(), 33);
  EXPECT_EQ(Shown(form_), Expected(form_.WorkingBitmap(), true));

  form_.WorkingBitmap().SetPixel(3, 4, 0x00123457);
  // Growing from 12 rows to 20 adds white rows that the view must also convert.
  form_.WorkingBitmap().SetHeight(20);  // new rows are white
  const Colours shown = Shown(form_);
  EXPECT_EQ(shown, Expected(form_.WorkingBitmap(), true));
  // 0x00123457 has B 0x12, G 0x34, R 0x57. Keeping 5, 6 and 5 top bits and repeating them gives B
  // 0x10, G 0x34, R 0x52, which is 0x00103452.
  EXPECT_EQ(shown[4 * 33 + 3], 0x00103452u) << "each channel's top bits repeated";
  // 0xFF in every channel keeps all of its top bits, so white is unchanged.
  EXPECT_EQ(shown[19 * 33], 0x00FFFFFFu) << "white is white";

  // Back to a slot already shown, and to an empty picture.
  Click(form_.Label1);
  EXPECT_EQ(Shown(form_), Expected(form_.WorkingBitmap(), true));
  form_.WorkingBitmap().SetWidth(0);
  EXPECT_EQ(test::Grab(form_.Img).At(form_.Img->Width() / 2, form_.Img->Height() / 2), clSilver);
}

TEST_F(DeviceViewTest, AComposeWritesTheSameBytesWithItOn) {
  Pick(0, Bmp("a.bmp", 9, 4));
  Pick(2, Bmp("c.bmp", 3, 11));
  dialogs_.AnswerFile(files_.File("off.dll"));
  Click(form_.btSave);
  SetDeviceView(true);
  dialogs_.AnswerFile(files_.File("on.dll"));
  Click(form_.btSave);

  ASSERT_EQ(dialogs_.Messages().size(), 2u);
  const std::string off = ReadBytes(files_.File("off.dll"));
  // 164 + 2 * (9 * 4 + 3 * 11) = 302 bytes. The second container must match it byte for byte, so
  // the view never reaches the written pixels.
  EXPECT_EQ(off.size(), 164u + 2 * (9 * 4 + 3 * 11));
  EXPECT_EQ(ReadBytes(files_.File("on.dll")), off);
  EXPECT_TRUE(form_.DeviceViewAction()->Checked());
  EXPECT_EQ(Shown(form_), Expected(form_.WorkingBitmap(), true)) << "showing the last slot";
}

}  // namespace
}  // namespace quenbrel
