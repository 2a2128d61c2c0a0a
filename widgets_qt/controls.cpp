// The controls over Qt Widgets: each control's peer is a widget of ours that reports its events
// to the control.
#include <QCloseEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QWindow>
#include <bit>

#include "widgets_qt/qt_text.h"
#include "widgets_qt/qt_widgets.h"

namespace quenbrel {

namespace {

// The widget a new control's widget is created in, so the new widget lies within its parent's and
// is clipped by it.
QWidget* ParentWidget(const TControl* parent) { return QtWidget(parent); }

class QtLabel : public QLabel {
 public:
  // Plain text, so a caption is never read as markup. No wrapping, so adjustSize in SetCaption
  // fits the label to one line.
  QtLabel(TLabel* owner, QWidget* parent) : QLabel(parent), owner_(owner) {
    setTextFormat(Qt::PlainText);
    setFocusPolicy(Qt::NoFocus);
    setWordWrap(false);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) pressed_ = true;
    // Accepted, so the press does not pass on to the parent widget and the matching release comes
    // back to this label.
    event->accept();
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // A click needs a left press in the label and a left release still inside it. Pressing,
    // dragging out and releasing reports nothing.
    const bool click = pressed_ && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    // Cleared on every left release, inside or out, so a later release without a new press is no
    // click.
    if (event->button() == Qt::LeftButton) pressed_ = false;
    event->accept();
    // Raised last, once the label's own state is settled, with the label as its own sender.
    if (click) owner_->Click(owner_);
  }

 private:
  TLabel* owner_;
  bool pressed_ = false;
};

class QtImage : public QWidget {
 public:
  QtImage(TImage* owner, QWidget* parent) : QWidget(parent), owner_(owner) {
    setFocusPolicy(Qt::NoFocus);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    // When a filter is set and the picture is stale, Shown remakes it here, so the cost of
    // filtering falls on the paint that follows the changes.
    const BitmapView view = owner_->Shown();
    if (view.pixels == nullptr) return;
    const TPoint at = owner_->PictureOrigin();
    const QPoint origin(at.x, at.y);
    // For example: origin (-25, 10), a 151x80 picture, and a repaint of the whole 100x100 control.
    // The picture spans x -25..125 and y 10..89, so target is (0, 10) 100x80. Source, moved by
    // (25, -10), is (25, 0) 100x80.
    const QRect target = QRect(origin, QSize(view.width, view.height)).intersected(event->rect());
    if (target.isEmpty()) return;
    const QRect source = target.translated(-origin);
    // Only the visible part is handed to Qt, over the bitmap's own bytes: a picture of any width
    // the bitmap allows paints, though QImage itself takes no more than about 2^26 pixels a row.
    const std::size_t depth = view.true_colour ? 4 : 1;
    // The byte of source's top-left pixel in the bitmap: one byte a pixel for palette indices,
    // four for true colour.
    const uchar* first = view.pixels + static_cast<std::size_t>(source.y()) * view.stride +
                         static_cast<std::size_t>(source.x()) * depth;
    // The words 0xFFBBGGRR are the bytes R, G, B, 0xFF only on a little-endian machine.
    static_assert(std::endian::native == std::endian::little);
    // Built over a const buffer, the QImage reads these bytes in place. The bitmap's stride keeps
    // each row start right although the width covers only the visible part. Format_RGBX8888
    // ignores the fourth byte.
    QImage visible(first, source.width(), source.height(), static_cast<qsizetype>(view.stride),
                   view.true_colour ? QImage::Format_RGBX8888 : QImage::Format_Indexed8);
    if (!view.true_colour) {
      // A full table: the painter looks up every index without a bounds check, and indices
      // beyond the palette show black.
      QList<QRgb> colours(256, qRgb(0, 0, 0));
      // Palette words are 0x00BBGGRR: the low byte is red, the next green, the third blue.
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

 private:
  TImage* owner_;
};

// The form's window: lays its controls out, applies the tab order, centres itself and raises
// OnShow; closing the main form ends the message loop.
class QtForm : public QWidget {
 public:
  // No parent widget, so the form's widget is a top-level window.
  explicit QtForm(TForm* owner) : QWidget(nullptr), owner_(owner) {}

 protected:
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    if (event->spontaneous()) return;  // restored by the window manager, not shown by us
    // Lays out on every show of ours, not only the first, before OnShow runs.
    owner_->AlignControls();
    // Tab order and centring happen only at the first show; later shows do not move the window.
    if (!shown_) {
      shown_ = true;
      ApplyTabOrder();
      if (owner_->Position() == poScreenCenter) {
        CentreOnScreen();
        // A window manager puts its frame around the window as it maps it, so the frame is
        // known by the time the window is first exposed.
        if (QWindow* window = windowHandle()) window->installEventFilter(this);
      }
    }
    owner_->DoShow();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    QWindow* window = windowHandle();
    // Acts on the first expose only: the filter removes itself, so later exposes never move the
    // window.
    if (watched == window && event->type() == QEvent::Expose && window->isExposed()) {
      window->removeEventFilter(this);
      // Recentred only when the frame differs from the one the first centring allowed for. It is
      // also skipped unless the window is in the normal state, so a maximised, minimised or
      // full-screen window is not moved.
      if (window->frameMargins() != centred_frame_ && windowState() == Qt::WindowNoState) {
        CentreOnScreen();
      }
    }
    return QWidget::eventFilter(watched, event);
  }

  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    // Every resize, the user's included, lays the aligned controls out again.
    owner_->AlignControls();
  }

  void closeEvent(QCloseEvent* event) override {
    QWidget::closeEvent(event);
    // Only the main form ends the loop; closing any other form just hides it.
    if (Application != nullptr && Application->MainForm() == owner_) QCoreApplication::quit();
  }

 private:
  void ApplyTabOrder() {
    const std::vector<TControl*> order = TabOrderOf(*owner_);
    // Chains neighbours: the order a, b, c gives setTabOrder(a, b), then setTabOrder(b, c). A list
    // of one control or none makes no call.
    for (std::size_t i = 1; i < order.size(); ++i) {
      QWidget::setTabOrder(QtWidget(order[i - 1]), QtWidget(order[i]));
    }
    // The first control gets the focus only when nothing in the form has it yet.
    if (!order.empty() && focusWidget() == nullptr) QtWidget(order.front())->setFocus();
  }

  void CentreOnScreen() {
    QWindow* window = windowHandle();
    const QScreen* display = screen();
    // Before the native window exists there is nothing to move, and the call does nothing.
    if (window == nullptr || display == nullptr) return;
    // Remembered so that the expose filter can tell whether the frame changed after this centring.
    centred_frame_ = window->frameMargins();
    const QRect available = display->availableGeometry();
    // width() and height() are the widget's size, which is the client area; the frame comes from
    // centred_frame_.
    const TPoint at = CentredFramePosition(
        {available.x(), available.y(), available.width(), available.height()}, width(), height(),
        {centred_frame_.left(), centred_frame_.top(), centred_frame_.right(),
         centred_frame_.bottom()});
    // Through the native window: the widget learns of a new frame only when it next moves.
    window->setFramePosition({at.x, at.y});
  }

  TForm* owner_;
  bool shown_ = false;
  QMargins centred_frame_;  // the frame the last centring allowed for
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Controls

QColor ToQColor(TColor colour, const QPalette& system) {
  // clWindow and clWindowText follow the widget palette's Base and Text. Any other value is read
  // as 0x00BBGGRR: clSilver 0x00C0C0C0 gives (192, 192, 192), and 0x000000FF gives pure red.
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
  QStringList families;
  // Qt falls back per character along this list, so Chinese text finds a font that has it.
  for (const std::string& name : FontFallbacks(face)) families << ToQ(name);
  font.setFamilies(families);
  // A negative height is a character height in pixels, so -12 gives 12. A positive cell height
  // keeps three quarters: 16 gives 12, 13 gives 9 by truncation, and 1 gives 0, which is raised to
  // 1. A height of 0 leaves Qt's default size.
  if (height < 0) {
    font.setPixelSize(-height);
  } else if (height > 0) {
    font.setPixelSize(std::max(1, height * 3 / 4));  // a cell holds some space above the letters
  }
  return font;
}

TControl* ControlOfWidget(TControl& root, const QWidget* widget) {
  // Searches depth-first over root's tree, comparing each control's widget. Returns null when the
  // widget belongs to no control of that tree. Each call is linear in the tree's size.
  if (QtWidget(&root) == widget) return &root;
  for (TControl* control : root.Controls()) {
    if (TControl* found = ControlOfWidget(*control, widget)) return found;
  }
  return nullptr;
}

TControl::TControl(TControl* parent) : parent_(parent) {}

TControl::~TControl() {
  // The children first: their widgets are children of this one's.
  owned_.clear();
  peer_.reset();
}

// The peer is set before Adopt, so a parent never owns a control that has no widget.
void TControl::SetPeer(std::unique_ptr<Peer> peer, bool can_focus) {
  peer_ = std::move(peer);
  Adopt(can_focus);
}

TRect TControl::BoundsRect() const {
  // The widget's geometry is relative to its parent widget; for a form it is the client area
  // without the frame.
  const QRect place = QtWidget(this)->geometry();
  return {place.x(), place.y(), place.width(), place.height()};
}

void TControl::SetBounds(const TRect& bounds) {
  QtWidget(this)->setGeometry(bounds.left, bounds.top, bounds.width, bounds.height);
}

int TControl::ClientWidth() const { return QtWidget(this)->width(); }

int TControl::ClientHeight() const { return QtWidget(this)->height(); }

std::string TControl::Hint() const { return QtWidget(this)->toolTip().toStdString(); }

void TControl::SetHint(const std::string& hint) { QtWidget(this)->setToolTip(ToQ(hint)); }

bool TControl::Focused() const { return QtWidget(this)->hasFocus(); }

void TControl::SetPopupMenu(std::unique_ptr<TPopupMenu> popup) {
  popup_menu_ = std::move(popup);
  TPopupMenu* menu = popup_menu_.get();
  QWidget* widget = QtWidget(this);
  // With CustomContextMenu, Qt raises customContextMenuRequested on a right click or the menu key.
  // Without a menu, the widget's default behaviour returns.
  widget->setContextMenuPolicy(menu != nullptr ? Qt::CustomContextMenu : Qt::DefaultContextMenu);
  // Any earlier connection goes first, so replacing a menu never shows two menus and no lambda
  // keeps a pointer to a deleted one.
  QObject::disconnect(widget, &QWidget::customContextMenuRequested, nullptr, nullptr);
  if (menu == nullptr) return;
  QObject::connect(
      widget, &QWidget::customContextMenuRequested, widget, [widget, menu](const QPoint& at) {
        // Built afresh on each request from the current entries and their states, then run
        // modally. It is deleted with its actions when the lambda returns.
        QMenu shown(widget);
        for (const auto& item : menu->Items()) {
          QAction* action = shown.addAction(ToQ(item->Caption()));
          // Checkable for AutoCheck entries, and also for a checked plain entry so that its tick
          // shows.
          action->setCheckable(item->AutoCheck() || item->Checked());
          action->setChecked(item->Checked());
          TMenuItem* entry = item.get();
          // Click toggles Checked itself; the QAction's own check state goes away with the menu.
          QObject::connect(action, &QAction::triggered, widget, [entry] { entry->Click(); });
        }
        shown.exec(widget->mapToGlobal(at));
      });
}

TLabel::TLabel(TControl* parent) : TControl(parent) {
  // false: a label takes no focus.
  SetPeer(std::make_unique<Peer>(new QtLabel(this, ParentWidget(parent))), false);
}

std::string TLabel::Caption() const {
  return static_cast<const QLabel*>(QtWidget(this))->text().toStdString();
}

void TLabel::SetCaption(const std::string& caption) {
  auto* label = static_cast<QLabel*>(QtWidget(this));
  label->setText(ToQ(caption));
  // Resized to the new caption at once.
  label->adjustSize();
}

TBitBtn::TBitBtn(TControl* parent) : TControl(parent) {
  auto* button = new QPushButton(ParentWidget(parent));
  // Takes the focus both by Tab and by click.
  button->setFocusPolicy(Qt::StrongFocus);
  // A focused button answers Enter as well as Space.
  button->setAutoDefault(true);
  // The button itself is the sender.
  QObject::connect(button, &QPushButton::clicked, button, [this] { Click(this); });
  SetPeer(std::make_unique<Peer>(button), true);
}

std::string TBitBtn::Caption() const {
  return static_cast<const QPushButton*>(QtWidget(this))->text().toStdString();
}

void TBitBtn::SetCaption(const std::string& caption) {
  static_cast<QPushButton*>(QtWidget(this))->setText(ToQ(caption));
}

TPanel::TPanel(TControl* parent) : TControl(parent) {
  auto* frame = new QFrame(ParentWidget(parent));
  // A Panel frame, Raised, with a line width of 1 draws the raised 1-pixel bevel.
  frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
  frame->setLineWidth(1);
  frame->setFocusPolicy(Qt::NoFocus);
  // Without auto-fill, the palette's Window colour is not painted and the parent shows through.
  frame->setAutoFillBackground(true);
  SetPeer(std::make_unique<Peer>(frame), false);
  // Applies the default clWindow to the new widget.
  SetColor(color_);
}

void TPanel::SetColor(TColor colour) {
  color_ = colour;
  QWidget* widget = QtWidget(this);
  QPalette colours = widget->palette();
  // The widget's current palette supplies the system colour when colour is clWindow.
  colours.setColor(QPalette::Window, ToQColor(colour, colours));
  widget->setPalette(colours);
}

TImage::TImage(TControl* parent) : TControl(parent) {
  SetPeer(std::make_unique<Peer>(new QtImage(this, ParentWidget(parent))), false);
  bitmap_.SetOnChange([this] { Changed(); });
}

// update() queues a paint, so several calls before it lead to one paint.
void TImage::Invalidate() { QtWidget(this)->update(); }

// ---------------------------------------------------------------------------------------------
// Files dropped from the desktop

namespace {

class FileDropFilter : public QObject {
 public:
  // The filter is a child of the control's widget, so Qt deletes it with that widget.
  FileDropFilter(TControl* control, TDropQuery can_take, TDropEvent on_drop)
      : QObject(QtWidget(control)),
        control_(control),
        can_take_(std::move(can_take)),
        on_drop_(std::move(on_drop)) {}

  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        // Answered at every move, since the control under the pointer, and with it can_take's
        // answer, can change within one widget. Returning true keeps the event from the widget's
        // own handlers.
        Answer(*drag, Takes(ControlAt(*drag), *drag, DroppedFiles(drag->mimeData())));
        return true;
      }
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        TControl* control = ControlAt(*drop);
        std::vector<std::string> files = DroppedFiles(drop->mimeData());
        // can_take is asked again at the drop, for the control under the drop point.
        const bool take = Takes(control, *drop, files);
        Answer(*drop, take);
        if (take) {
          // Nothing is taken for a control deleted meanwhile.
          QMetaObject::invokeMethod(
              this,
              [this, control, widget = QPointer<QWidget>(QtWidget(control)),
               files = std::move(files)] {
                // The QPointer goes null if the control's widget is deleted before the loop gets
                // here. The call is posted to this filter, so Qt drops it if the filter is gone.
                if (widget) RunHandler([&] { on_drop_(control, files); });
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
  // Qt offers a drag that a child refuses to its parent, which must answer for the child.
  TControl* ControlAt(const QDropEvent& event) const {
    // childAt gives the deepest widget under the point, which may be an inner widget of a control.
    // Walking up stops at the first widget that belongs to a control of ours; otherwise the answer
    // is the control itself.
    QWidget* top = QtWidget(control_);
    QWidget* widget = top->childAt(event.position().toPoint());
    for (; widget != nullptr && widget != top; widget = widget->parentWidget()) {
      if (TControl* control = ControlOfWidget(*control_, widget)) return control;
    }
    return control_;
  }

  bool Takes(TControl* control, const QDropEvent& event,
             const std::vector<std::string>& files) const {
    // can_take is never asked for an empty list or for a source that does not allow copying.
    return !files.empty() && (event.possibleActions() & Qt::CopyAction) != 0 &&
           can_take_(control, files);
  }

  static void Answer(QDropEvent& event, bool take) {
    if (take) {
      // Copy, so the source keeps its files.
      event.setDropAction(Qt::CopyAction);
      event.accept();
    } else {
      event.ignore();
    }
  }

  TControl* control_;
  TDropQuery can_take_;
  TDropEvent on_drop_;
};

}  // namespace

std::vector<std::string> DroppedFiles(const QMimeData* data) {
  std::vector<std::string> files;
  // A drag with no URLs gives no files.
  if (data == nullptr || !data->hasUrls()) return files;
  for (const QUrl& url : data->urls()) {
    const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
    // A folder is no picture and no container; a missing file is taken, and shows as missing.
    if (path.isEmpty() || QFileInfo(path).isDir()) return {};
    files.push_back(path.toStdString());
  }
  return files;
}

void AcceptFileDrops(TControl* control, TDropQuery can_take, TDropEvent on_drop) {
  QWidget* widget = QtWidget(control);
  // Without setAcceptDrops, Qt sends the widget no drag events, so the filter would never see one.
  widget->setAcceptDrops(true);
  // Owned by the widget through its QObject parent.
  widget->installEventFilter(new FileDropFilter(control, std::move(can_take), std::move(on_drop)));
}

// ---------------------------------------------------------------------------------------------
// Form

TForm::TForm() : TControl(nullptr) { SetPeer(std::make_unique<Peer>(new QtForm(this)), false); }

std::string TForm::Caption() const { return QtWidget(this)->windowTitle().toStdString(); }

void TForm::SetCaption(const std::string& caption) { QtWidget(this)->setWindowTitle(ToQ(caption)); }

// resize sets the client area; the frame is added around it.
void TForm::SetClientSize(int width, int height) { QtWidget(this)->resize(width, height); }

void TForm::SetColor(TColor colour) {
  color_ = colour;
  QWidget* widget = QtWidget(this);
  QPalette colours = widget->palette();
  colours.setColor(QPalette::Window, ToQColor(colour, colours));
  widget->setPalette(colours);
  // Without auto-fill, the colour would not be painted.
  widget->setAutoFillBackground(true);
}

void TForm::SetFont(const TFont& font) {
  font_ = font;
  // Qt passes a widget's font on to its children, so every control in the form uses it.
  QtWidget(this)->setFont(MakeFont(font.name, font.height));
}

void TForm::Show() { QtWidget(this)->show(); }

// close raises closeEvent, which ends the loop when this is the main form.
void TForm::Close() { QtWidget(this)->close(); }

bool TForm::Visible() const { return QtWidget(this)->isVisible(); }

}  // namespace quenbrel
