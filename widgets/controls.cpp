/*
 * Implements the desktop controls over Qt Widgets: colour and font conversion, labels, buttons,
 * panels, a picture control, file drops and forms. TImage paints its bitmap straight from the
 * bitmap's bytes, or through a colour filter into a cached copy that the bitmap's change callback
 * marks stale. AcceptFileDrops installs a filter that asks a query for the control under the
 * pointer and queues the drop handler. A form lays out its direct children by alignment on every
 * show and resize, and only on its first show sets the tab order and centres itself. Handlers run
 * through RunHandler, so an escaping exception reaches the default error box.
 */
#include "widgets/controls.h"

#include <QCloseEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <bit>

#include "widgets/qt_text.h"

namespace quenbrel {

// ---------------------------------------------------------------------------------------------
// Controls

QColor ToQColor(TColor colour, const QPalette& system) {
  // Apart from the two system colours, a TColor is read with red in its low byte: 0x00FF8000 gives
  // red 0, green 0x80 and blue 0xFF.
  switch (colour) {
    case clWindow:
      return system.color(QPalette::Base);
    case clWindowText:
      return system.color(QPalette::Text);
    default:
      return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                    static_cast<int>((colour >> 16) & 0xFF));
  }
}

QFont MakeFont(const std::string& face, int height) {
  QFont font;
  // The requested face comes first. When it is either name of SimSun, both names follow, and
  // removeDuplicates keeps each first occurrence, so "SimSun" yields SimSun, its Chinese name,
  // then the fallbacks.
  QStringList families{ToQ(face)};
  if (face == "宋体" || face == "SimSun") families << QStringLiteral("SimSun") << ToQ("宋体");
  // Qt falls back per character along this list, so Chinese text finds a font that has it.
  families << QStringLiteral("NSimSun") << QStringLiteral("WenQuanYi Micro Hei")
           << QStringLiteral("Noto Sans CJK SC") << QStringLiteral("Droid Sans Fallback");
  families.removeDuplicates();
  font.setFamilies(families);
  // A negative height is the letters' pixel size itself. A positive one is a cell height scaled by
  // 3/4, so 16 gives 12 and 1 gives 1 through max. Zero keeps Qt's default size.
  if (height < 0) {
    font.setPixelSize(-height);
  } else if (height > 0) {
    font.setPixelSize(std::max(1, height * 3 / 4));  // a cell holds some space above the letters
  }
  return font;
}

// With no handler set nothing happens. Otherwise any exception the handler lets out goes to the
// default error box instead of unwinding into Qt.
void TControl::Click(TObject* sender) {
  if (OnClick) RunHandler([&] { OnClick(sender); });
}

// Gives 0 for a null sender and for any sender that is not a TControl.
int TagOf(const TObject* sender) {
  const auto* control = dynamic_cast<const TControl*>(sender);
  return control != nullptr ? control->Tag() : 0;
}

// Plain text shows captions literally, and without wrapping SetCaption's adjustSize fits the label
// to one line.
TLabel::TLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setFocusPolicy(Qt::NoFocus);
  setWordWrap(false);
}

std::string TLabel::Caption() const { return text().toStdString(); }

void TLabel::SetCaption(const std::string& caption) {
  setText(ToQ(caption));
  adjustSize();
}

std::string TLabel::Hint() const { return toolTip().toStdString(); }

void TLabel::SetHint(const std::string& hint) { setToolTip(ToQ(hint)); }

void TLabel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) pressed_ = true;
  event->accept();
}

// A click needs a left press on the label and a left release inside it. pressed_ is cleared before
// Click, so the handler sees the label's state already settled.
void TLabel::mouseReleaseEvent(QMouseEvent* event) {
  const bool click =
      pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  if (event->button() == Qt::LeftButton) pressed_ = false;
  event->accept();
  if (click) Click(this);
}

TBitBtn::TBitBtn(QWidget* parent) : QPushButton(parent) {
  setFocusPolicy(Qt::StrongFocus);
  // A focused button answers Enter as well as Space.
  setAutoDefault(true);
  // Qt emits clicked for the mouse and for the keys, so all of them reach Click.
  connect(this, &QPushButton::clicked, this, [this] { Click(this); });
}

std::string TBitBtn::Caption() const { return text().toStdString(); }

void TBitBtn::SetCaption(const std::string& caption) { setText(ToQ(caption)); }

std::string TBitBtn::Hint() const { return toolTip().toStdString(); }

void TBitBtn::SetHint(const std::string& hint) { setToolTip(ToQ(hint)); }

TPanel::TPanel(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::Panel | QFrame::Raised);
  setLineWidth(1);
  setFocusPolicy(Qt::NoFocus);
  // Without background filling, the Window colour that SetColor sets would not be painted.
  setAutoFillBackground(true);
}

void TPanel::SetColor(TColor colour) {
  QPalette colours = palette();
  colours.setColor(QPalette::Window, ToQColor(colour, colours));
  setPalette(colours);
}

TImage::TImage(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::NoFocus);
  // The filtered copy is only marked stale here; it is rebuilt at the next paint, however many
  // changes come before it.
  bitmap_.SetOnChange([this] {
    filtered_stale_ = true;
    update();
  });
}

// An empty filter makes paintEvent draw the bitmap directly; clearing filtered_ releases the old
// copy.
void TImage::SetColourFilter(ColourFilter filter) {
  filter_ = std::move(filter);
  filtered_ = QImage();
  filtered_stale_ = true;
  update();
}

void TImage::SetCenter(bool center) {
  center_ = center;
  update();
}

// For example, a widget 100 wide with a 31-wide bitmap gives x 34, while a 50-wide widget with a
// 61-wide bitmap gives -5, so the overflow is split on both sides.
QPoint TImage::PictureOrigin() const {
  if (!center_) return {0, 0};
  // Integer division truncates toward zero, as the layout wants.
  return {(width() - bitmap_.Width()) / 2, (height() - bitmap_.Height()) / 2};
}

void TImage::paintEvent(QPaintEvent* event) {
  if (filter_) {
    PaintFiltered();
    return;
  }
  const BitmapView view = bitmap_.View();
  if (view.pixels == nullptr) return;
  const QPoint origin = PictureOrigin();
  // Drawing is clipped to the exposed area, and source is the same rectangle in bitmap
  // coordinates.
  const QRect target = QRect(origin, QSize(view.width, view.height)).intersected(event->rect());
  if (target.isEmpty()) return;
  const QRect source = target.translated(-origin);
  // Only the visible part is handed to Qt, over the bitmap's own bytes: a picture of any width
  // the bitmap allows paints, though QImage itself takes no more than about 2^26 pixels a row.
  const std::size_t depth = view.true_colour ? 4 : 1;
  // first points at the top-left visible pixel: for source (3, 2), stride 40 and true colour it is
  // 2*40 + 3*4 = 92 bytes in. Keeping the bitmap's stride skips the hidden ends of each row.
  const uchar* first = view.pixels + static_cast<std::size_t>(source.y()) * view.stride +
                       static_cast<std::size_t>(source.x()) * depth;
  // The words 0xFFBBGGRR are the bytes R, G, B, 0xFF only on a little-endian machine.
  static_assert(std::endian::native == std::endian::little);
  // This QImage constructor wraps the bytes without copying them, so visible is used only within
  // this paint.
  QImage visible(first, source.width(), source.height(), static_cast<qsizetype>(view.stride),
                 view.true_colour ? QImage::Format_RGBX8888 : QImage::Format_Indexed8);
  if (!view.true_colour) {
    // A full table: the painter looks up every index without a bounds check, and indices beyond
    // the palette show black.
    QList<QRgb> colours(256, qRgb(0, 0, 0));
    // Palette words share TColor's layout, red in the low byte.
    for (std::size_t i = 0; i < view.palette.size(); ++i) {
      const std::uint32_t c = view.palette[i];
      colours[static_cast<qsizetype>(i)] =
          qRgb(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
               static_cast<int>((c >> 16) & 0xFF));
    }
    visible.setColorTable(colours);
  }
  QPainter painter(this);
  painter.drawImage(target.topLeft(), visible);
}

void TImage::PaintFiltered() {
  // The flag is cleared before rebuilding, and an empty bitmap leaves a null image that paints
  // nothing.
  if (filtered_stale_) {
    filtered_stale_ = false;
    const int width = bitmap_.Width();
    const int height = bitmap_.Height();
    // Words 0xFFBBGGRR, as the bitmap keeps true colour, so that the rows need no reordering.
    filtered_ = width > 0 && height > 0 ? QImage(width, height, QImage::Format_RGBX8888) : QImage();
    const auto count = static_cast<std::size_t>(width);
    for (int y = 0; y < filtered_.height(); ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(filtered_.scanLine(y));
      // Each row is read from x 0 straight into the image's scan line, then handed to the filter
      // with its pixel count.
      bitmap_.GetRow(0, y, row, width);
      filter_(row, count);
      // The fourth byte of an RGBX pixel must be 0xFF, so whatever the filter left there is
      // overwritten.
      for (std::size_t x = 0; x < count; ++x) row[x] |= 0xFF000000u;
    }
  }
  if (filtered_.isNull()) return;
  QPainter painter(this);
  painter.drawImage(PictureOrigin(), filtered_);
}

// ---------------------------------------------------------------------------------------------
// Files dropped from the desktop

namespace {

class FileDropFilter : public QObject {
 public:
  // Parented to the control, the filter is deleted with it.
  FileDropFilter(QWidget* control, TDropQuery can_take, TDropEvent on_drop)
      : QObject(control),
        control_(control),
        can_take_(std::move(can_take)),
        on_drop_(std::move(on_drop)) {}

  // Drag and drop events are consumed here, so the control's own handling of them never runs;
  // every other event passes on.
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        // Each move asks again for the control under the pointer, so one drag can be taken over
        // one control and refused over another.
        Answer(*drag, Takes(ControlAt(*drag), *drag, DroppedFiles(drag->mimeData())));
        return true;
      }
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        QObject* control = ControlAt(*drop);
        std::vector<std::string> files = DroppedFiles(drop->mimeData());
        const bool take = Takes(control, *drop, files);
        Answer(*drop, take);
        if (take) {
          // Nothing is taken for a control deleted meanwhile.
          QMetaObject::invokeMethod(
              this,
              [this, control = QPointer<QObject>(control), files = std::move(files)] {
                if (control) RunHandler([&] { on_drop_(control, files); });
              },
              Qt::QueuedConnection);
        }
        return true;
      }
      default:
        return false;
    }
  }

 private:
  // Walks up from the deepest child under the pointer to the nearest TControl, and falls back to
  // the filtered control itself.
  QObject* ControlAt(const QDropEvent& event) const {
    QWidget* widget = control_->childAt(event.position().toPoint());
    for (; widget != nullptr && widget != control_; widget = widget->parentWidget()) {
      if (dynamic_cast<TControl*>(widget) != nullptr) return widget;
    }
    return control_;
  }

  bool Takes(QObject* control, const QDropEvent& event,
             const std::vector<std::string>& files) const {
    // can_take_ is asked only when there is at least one file and the source offers a copy.
    return !files.empty() && (event.possibleActions() & Qt::CopyAction) != 0 &&
           can_take_(control, files);
  }

  static void Answer(QDropEvent& event, bool take) {
    if (take) {
      event.setDropAction(Qt::CopyAction);
      event.accept();
    } else {
      event.ignore();
    }
  }

  QWidget* control_;
  TDropQuery can_take_;
  TDropEvent on_drop_;
};

}  // namespace

// One non-local URL or folder empties the whole list, so a mixed drop is refused outright.
std::vector<std::string> DroppedFiles(const QMimeData* data) {
  std::vector<std::string> files;
  if (data == nullptr || !data->hasUrls()) return files;
  for (const QUrl& url : data->urls()) {
    const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
    // A folder is no picture and no container; a missing file is taken, and shows as missing.
    if (path.isEmpty() || QFileInfo(path).isDir()) return {};
    files.push_back(path.toStdString());
  }
  return files;
}

void AcceptFileDrops(QWidget* control, TDropQuery can_take, TDropEvent on_drop) {
  control->setAcceptDrops(true);
  control->installEventFilter(new FileDropFilter(control, std::move(can_take), std::move(on_drop)));
}

// A null parent makes every form a top-level window.
TForm::TForm() : QWidget(nullptr) {}

std::string TForm::Caption() const { return windowTitle().toStdString(); }

void TForm::SetCaption(const std::string& caption) { setWindowTitle(ToQ(caption)); }

// The size excludes the window frame, which the window manager adds.
void TForm::SetClientSize(int width, int height) { resize(width, height); }

void TForm::SetColor(TColor colour) {
  QPalette colours = palette();
  colours.setColor(QPalette::Window, ToQColor(colour, colours));
  setPalette(colours);
  // Without background filling, the Window colour would not be painted.
  setAutoFillBackground(true);
}

// For example, available (0, 0, 1920, 1040), client 800x600 and a frame of 1, 30, 1, 1 give an
// outer size of 802x631 and the position (559, 204).
QPoint CentredFramePosition(const QRect& available, const QSize& client, const QMargins& frame) {
  const int width = frame.left() + client.width() + frame.right();
  const int height = frame.top() + client.height() + frame.bottom();
  return {available.x() + (available.width() - width) / 2,
          available.y() + (available.height() - height) / 2};
}

void TForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Alignment runs on every shown event of ours, and the tab order and centring only on the first.
  // OnShow then runs for each of those events.
  if (event->spontaneous()) return;  // restored by the window manager, not shown by us
  AlignControls();
  if (!shown_) {
    shown_ = true;
    ApplyTabOrder();
    if (position_ == poScreenCenter) {
      CentreOnScreen();
      // A window manager puts its frame around the window as it maps it, so the frame is known
      // by the time the window is first exposed.
      if (QWindow* window = windowHandle()) window->installEventFilter(this);
    }
  }
  if (OnShow) RunHandler([&] { OnShow(this); });
}

// The filter removes itself at the first exposure. It centres again only when the frame differs
// from the one used before and the window is neither maximized, minimized nor full screen.
bool TForm::eventFilter(QObject* watched, QEvent* event) {
  QWindow* window = windowHandle();
  if (watched == window && event->type() == QEvent::Expose && window->isExposed()) {
    window->removeEventFilter(this);
    if (window->frameMargins() != centred_frame_ && windowState() == Qt::WindowNoState) {
      CentreOnScreen();
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TForm::CentreOnScreen() {
  QWindow* window = windowHandle();
  const QScreen* display = screen();
  if (window == nullptr || display == nullptr) return;
  // Recorded so that eventFilter can tell whether the window manager's frame changed after this
  // centring.
  centred_frame_ = window->frameMargins();
  // Through the native window: the widget learns of a new frame only when it next moves.
  window->setFramePosition(
      CentredFramePosition(display->availableGeometry(), size(), centred_frame_));
}

void TForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  AlignControls();
}

void TForm::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  // Closing any other form leaves the event loop running.
  if (Application != nullptr && Application->MainForm() == this) QCoreApplication::quit();
}

// Only direct children that are TControls take part. alTop controls stack in children() order,
// each keeping its height across the full width, and every alClient control gets the same
// remaining rectangle. For example, tops 30 and 40 high in a 400x300 form leave (0, 70, 400, 230).
void TForm::AlignControls() {
  QRect free = rect();
  std::vector<QWidget*> clients;
  for (QObject* child : children()) {
    auto* widget = qobject_cast<QWidget*>(child);
    const auto* control = dynamic_cast<const TControl*>(child);
    if (widget == nullptr || control == nullptr) continue;
    if (control->Align() == alTop) {
      widget->setGeometry(free.left(), free.top(), free.width(), widget->height());
      free.setTop(free.top() + widget->height());
    } else if (control->Align() == alClient) {
      clients.push_back(widget);
    }
  }
  for (QWidget* widget : clients) widget->setGeometry(free);
}

void TForm::ApplyTabOrder() {
  std::vector<std::pair<int, QWidget*>> order;
  // findChildren also finds nested controls. A negative TabOrder or no focus policy leaves a
  // control out, and the stable sort keeps the found order for equal values.
  for (QWidget* widget : findChildren<QWidget*>()) {
    const auto* control = dynamic_cast<const TControl*>(widget);
    if (control != nullptr && control->TabOrder() >= 0 && widget->focusPolicy() != Qt::NoFocus) {
      order.emplace_back(control->TabOrder(), widget);
    }
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 1; i < order.size(); ++i) {
    QWidget::setTabOrder(order[i - 1].second, order[i].second);
  }
  // Focus goes to the first control only when nothing already has it, so an earlier choice of
  // focus stands.
  if (!order.empty() && focusWidget() == nullptr) order.front().second->setFocus();
}

}  // namespace quenbrel
