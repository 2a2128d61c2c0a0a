// The window on the Qt platform: what only its Qt widgets show (frames, palettes, fonts, the help
// key, the paints, the icon resource).
#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QImage>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QWhatsThis>

#include "tests/app/window_fixture.h"
#include "widgets_qt/qt_widgets.h"

namespace quenbrel {
namespace {

using WindowQtTest = test::WindowFixture;

// The form's window background colour.
const QColor kSilver(0xC0, 0xC0, 0xC0);

// 806 x 566, with minimum and maximum sizes that differ, which is how resizability is checked.
// Panel1 takes the application's Base colour and a raised panel frame one pixel wide.
TEST_F(WindowQtTest, TheFormIsAPlainResizableWindow) {
  QWidget& form = *QtWidget(&form_);
  EXPECT_EQ(form.size(), QSize(806, 566));
  EXPECT_NE(form.minimumSize(), form.maximumSize());  // resizable
  EXPECT_EQ(form.palette().color(QPalette::Window), kSilver);
  const auto* panel = static_cast<const QFrame*>(QtWidget(form_.Panel1));
  EXPECT_EQ(panel->palette().color(QPalette::Window),
            QApplication::palette().color(QPalette::Base));
  EXPECT_EQ(panel->frameShape(), QFrame::Panel);
  EXPECT_EQ(panel->frameShadow(), QFrame::Raised);
  EXPECT_EQ(panel->lineWidth(), 1);
  EXPECT_TRUE(form.findChildren<QMenuBar*>().isEmpty());
  EXPECT_TRUE(form.findChildren<QStatusBar*>().isEmpty());
  // Buttons on the panel carry no icon; every other control must sit at its size hint, which is
  // the size its text needs.
  for (const TControl* control : form_.Panel1->Controls()) {
    QWidget* widget = QtWidget(control);
    if (const auto* button = qobject_cast<QPushButton*>(widget)) {
      EXPECT_TRUE(button->icon().isNull()) << control->Name();  // no glyph
    } else {
      EXPECT_EQ(widget->size(), widget->sizeHint()) << control->Name();  // sized to its text
    }
  }
}

// The form uses a 12-pixel 宋体 font, and each control on the panel must compare equal to that whole
// font.
TEST_F(WindowQtTest, EveryControlUsesTheFormFont) {
  const QFont font = QtWidget(&form_)->font();
  EXPECT_EQ(font.pixelSize(), 12);
  EXPECT_EQ(font.families().front(), QString::fromUtf8("宋体"));
  for (const TControl* control : form_.Panel1->Controls()) {
    EXPECT_EQ(QtWidget(control)->font(), font) << control->Name();
  }
}

TEST_F(WindowQtTest, F1ShowsNoHelp) {
  // The form must be active for the simulated F1 presses to reach the buttons.
  ASSERT_TRUE(test::Activate(form_));
  // Counts top-level windows first, so any help window opened by F1 would show as an extra one.
  const auto windows = QApplication::topLevelWidgets().size();
  for (TControl* control : std::initializer_list<TControl*>{form_.btOpen, form_.btSave}) {
    test::UserHelpKey(control);
  }
  Application->ProcessMessages();
  EXPECT_FALSE(QWhatsThis::inWhatsThisMode());
  EXPECT_EQ(QApplication::topLevelWidgets().size(), windows);
  EXPECT_TRUE(dialogs_.FileDialogs().empty());
  EXPECT_TRUE(dialogs_.Messages().empty());
}

TEST_F(WindowQtTest, PreviewRepaintsWhenTheBitmapChanges) {
  // Counts paint events on the preview and returns false, so painting still happens.
  struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++paints;
      return false;
    }
  } counter;
  QtWidget(form_.Img)->installEventFilter(&counter);
  // Lets pending paints finish before the baseline is taken, so the second pump must paint
  // nothing.
  Application->ProcessMessages();
  const int before = counter.paints;
  Application->ProcessMessages();
  EXPECT_EQ(counter.paints, before);  // nothing changed, nothing painted
  Pick(0, Bmp("paint.bmp", 3, 3));    // ShowSlot's pump paints the new picture
  EXPECT_GT(counter.paints, before);
  const int after_load = counter.paints;
  form_.WorkingBitmap().SetPixel(1, 1, 0x000000FF);
  Application->ProcessMessages();
  EXPECT_GT(counter.paints, after_load);
  // The preview draws the picture with its top-left pixel at (401, 241), so the pixel set at (1,
  // 1) is grabbed at (402, 242).
  EXPECT_EQ(test::Grab(form_.Img).At(401 + 1, 241 + 1), 0x000000FFu);
}

// The icon is a resource of the window's target, so the window's tests hold it.
TEST(ApplicationObject, IconIsOneImageOf90PixelsWithAlpha) {
  // Loads the icon from the Qt resource path ":/MAINICON".
  const QImage icon(QStringLiteral(":/MAINICON"));
  ASSERT_FALSE(icon.isNull());
  EXPECT_EQ(icon.size(), QSize(90, 90));
  EXPECT_TRUE(icon.hasAlphaChannel());
  EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);  // transparent corners
  EXPECT_EQ(qAlpha(icon.pixel(45, 45)), 255);
  // The application's window icon offers exactly one size.
  EXPECT_EQ(QApplication::windowIcon().availableSizes(), QList<QSize>{QSize(90, 90)});
}

}  // namespace
}  // namespace quenbrel
