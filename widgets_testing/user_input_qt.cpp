// The user's input and the grabbed pictures on the Qt platform: QTest's events and QWidget::grab.
#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include "widgets_qt/qt_widgets.h"
#include "widgets_testing/user_input.h"

namespace quenbrel::test {

namespace {
// Posted rather than sent, so the event waits in the queue until the next pump. The held buttons
// are the button itself for a press and none for a release, as in a real click, and the global
// point is mapped from at through the target.
void PostButton(QWidget* target, QEvent::Type type, Qt::MouseButton button, QPointF at) {
  QCoreApplication::postEvent(
      target,
      new QMouseEvent(type, at, target->mapToGlobal(at), button,
                      type == QEvent::MouseButtonPress ? button : Qt::NoButton, Qt::NoModifier));
}
}  // namespace

// QTest clicks at the widget's centre when no position is given.
void UserClick(TControl* control) { QTest::mouseClick(QtWidget(control), Qt::LeftButton); }

void UserPressRelease(TControl* control, TPoint release_at) {
  QTest::mousePress(QtWidget(control), Qt::LeftButton);
  // The press goes to the default centre, while the release goes to release_at in the widget's
  // coordinates, which may lie outside it.
  QTest::mouseRelease(QtWidget(control), Qt::LeftButton, {}, QPoint(release_at.x, release_at.y));
}

void UserRightClick(TControl* control) {
  QWidget* widget = QtWidget(control);
  const QPoint at = widget->rect().center();
  QTest::mouseClick(widget, Qt::RightButton, {}, at);
  // Sent right after the click at the same centre, so the widget gets a context menu event as well
  // as the mouse events.
  QContextMenuEvent menu(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
  QCoreApplication::sendEvent(widget, &menu);
}

void PostClick(TControl* control) {
  QWidget* target = QtWidget(control);
  const QPointF centre = QPointF(target->rect().center());
  PostButton(target, QEvent::MouseButtonPress, Qt::LeftButton, centre);
  PostButton(target, QEvent::MouseButtonRelease, Qt::LeftButton, centre);
}

void UserTab(bool back) {
  QTest::keyClick(QApplication::focusWidget(), back ? Qt::Key_Backtab : Qt::Key_Tab);
}

void UserHelpKey(TControl* control) {
  // Focus moves to control first, as a user's F1 goes to the focused widget.
  QtWidget(control)->setFocus();
  QTest::keyClick(QtWidget(control), Qt::Key_F1);
}

bool Activate(TForm& form) {
  QtWidget(&form)->activateWindow();
  return QTest::qWaitForWindowActive(QtWidget(&form));
}

TControl* FocusedControl(TForm& form) {
  QWidget* focused = QApplication::focusWidget();
  return focused != nullptr ? ControlOfWidget(form, focused) : nullptr;
}

ShownPicture Grab(TControl* control) {
  // Converted to RGB32 so that pixel() reads every image alike. Each pixel is repacked with red in
  // the low byte: qRgb(255, 128, 0) gives 0x000080FF.
  const QImage image = QtWidget(control)->grab().toImage().convertToFormat(QImage::Format_RGB32);
  ShownPicture shown{image.width(), image.height(), {}};
  shown.colours.reserve(static_cast<std::size_t>(image.width()) *
                        static_cast<std::size_t>(image.height()));
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb rgb = image.pixel(x, y);
      shown.colours.push_back(static_cast<std::uint32_t>(qRed(rgb)) |
                              static_cast<std::uint32_t>(qGreen(rgb)) << 8 |
                              static_cast<std::uint32_t>(qBlue(rgb)) << 16);
    }
  }
  return shown;
}

std::uint32_t SystemColour(TColor colour) {
  const QColor shown = ToQColor(colour, QApplication::palette());
  return static_cast<std::uint32_t>(shown.red()) | static_cast<std::uint32_t>(shown.green()) << 8 |
         static_cast<std::uint32_t>(shown.blue()) << 16;
}

}  // namespace quenbrel::test
