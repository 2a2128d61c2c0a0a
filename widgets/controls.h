// The controls of Quenbrel's main window over Qt Widgets: the form, labels, buttons, panels and
// the picture control, their colours and fonts, and files dropped from the desktop.
//
// Everything here runs on the one user-interface thread.
#pragma once

#include <QFont>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "widgets/application.h"
#include "bitmap/bitmap.h"

class QMimeData;

namespace quenbrel {

// Colours are 0x00BBGGRR; values with the top byte set name system colours.
using TColor = std::uint32_t;
inline constexpr TColor clSilver = 0x00C0C0C0;
inline constexpr TColor clWindow = 0xFF000005;      // the window background
inline constexpr TColor clWindowText = 0xFF000008;  // the window text
QColor ToQColor(TColor colour, const QPalette& system);

// The font named face at height: negative for a character height in pixels, positive for a
// cell height. Chinese faces that the system lacks fall back to the CJK fonts it has.
QFont MakeFont(const std::string& face, int height);

enum TAlign { alNone, alTop, alClient };
enum THelpType { htContext, htKeyword };
enum TPosition { poDesigned, poScreenCenter };

// What every control of ours carries beside its Qt widget.
class TControl {
 public:
  virtual ~TControl() = default;

  // The integer a handler reads from its sender.
  int Tag() const { return tag_; }
  void SetTag(int tag) { tag_ = tag; }

  // How the owning form lays the control out: alTop spans the top at the control's height,
  // alClient fills what is left.
  TAlign Align() const { return align_; }
  void SetAlign(TAlign align) { align_ = align; }

  // The control's place in its form's tab order; -1 for a control that takes no focus.
  int TabOrder() const { return tab_order_; }
  void SetTabOrder(int order) { tab_order_ = order; }

  TNotifyEvent OnClick;

 protected:
  // Raises OnClick with sender, as an event handler (RunHandler).
  void Click(TObject* sender);

 private:
  int tag_ = 0;
  TAlign align_ = alNone;
  int tab_order_ = -1;
};

// The Tag of sender, or 0 when it is not one of our controls.
int TagOf(const TObject* sender);

// A text label that sizes itself to its caption and reports clicks. It takes no focus.
class TLabel : public QLabel, public TControl {
 public:
  explicit TLabel(QWidget* parent);
  std::string Caption() const;
  void SetCaption(const std::string& caption);
  std::string Hint() const;
  void SetHint(const std::string& hint);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool pressed_ = false;
};

// A push button. HelpKeyword is stored for context help, which this program never asks for.
class TBitBtn : public QPushButton, public TControl {
 public:
  explicit TBitBtn(QWidget* parent);
  std::string Caption() const;
  void SetCaption(const std::string& caption);
  std::string Hint() const;
  void SetHint(const std::string& hint);
  THelpType HelpType() const { return help_type_; }
  void SetHelpType(THelpType type) { help_type_ = type; }
  const std::string& HelpKeyword() const { return help_keyword_; }
  void SetHelpKeyword(const std::string& keyword) { help_keyword_ = keyword; }

 private:
  THelpType help_type_ = htContext;
  std::string help_keyword_;
};

// A plain panel with a raised bevel of 1 pixel.
class TPanel : public QFrame, public TControl {
 public:
  explicit TPanel(QWidget* parent);
  void SetColor(TColor colour);
};

// Shows its bitmap at its natural size: centred when Center is on (the top-left corner at
// ((width - picture width) / 2, (height - picture height) / 2), truncated toward zero, so that
// a larger picture is clipped evenly), else at the top-left corner. Where the picture does not
// reach, the parent's background shows. It repaints whenever the bitmap changes: it holds the
// bitmap's one SetOnChange hook, so code that sets another must keep calling update().
class TImage : public QWidget, public TControl {
 public:
  explicit TImage(QWidget* parent);
  TBitmap& Bitmap() { return bitmap_; }
  const TBitmap& Bitmap() const { return bitmap_; }
  bool Center() const { return center_; }
  void SetCenter(bool center);
  // Where the picture's top-left corner lies in the control.
  QPoint PictureOrigin() const;

  // Changes colours in place: count colours 0x00BBGGRR.
  using ColourFilter = std::function<void(std::uint32_t* colours, std::size_t count)>;
  // While a filter is set, the control shows every colour of its bitmap through it; the bitmap
  // itself is left alone. The filtered picture is made at the first paint after each change of
  // the bitmap, so a run of changes costs one pass and a repaint none. An empty filter shows the
  // bitmap as it is.
  void SetColourFilter(ColourFilter filter);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void PaintFiltered();

  TBitmap bitmap_;
  bool center_ = false;
  ColourFilter filter_;
  QImage filtered_;
  bool filtered_stale_ = true;
};

// Where poScreenCenter puts a window whose client area has the size client and whose frame adds
// frame around it: the top-left corner of the frame, so that the whole window, frame included,
// is centred on the screen's available area (offsets halved with truncation toward zero).
QPoint CentredFramePosition(const QRect& available, const QSize& client, const QMargins& frame);

// A top-level window. It lays out its aligned controls, follows the tab order of its controls,
// gives the focus to the first of them when first shown, and raises OnShow whenever it is shown.
// With poScreenCenter it is centred when first shown, and once more when first exposed if a window
// manager's frame has turned up in between (its size is known only once the window is mapped).
// Closing the application's main form ends the message loop.
class TForm : public QWidget {
 public:
  TForm();
  std::string Caption() const;
  void SetCaption(const std::string& caption);
  void SetClientSize(int width, int height);
  void SetColor(TColor colour);
  TPosition Position() const { return position_; }
  void SetPosition(TPosition position) { position_ = position; }

  TNotifyEvent OnShow;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void AlignControls();
  void ApplyTabOrder();
  void CentreOnScreen();
  bool shown_ = false;
  TPosition position_ = poDesigned;
  QMargins centred_frame_;  // the frame the last centring allowed for
};

// ---------------------------------------------------------------------------------------------
// Files dropped from the desktop

// The local files that a drag carries (file URLs), in their order; empty when it carries none or
// anything besides local files, a folder among them.
std::vector<std::string> DroppedFiles(const QMimeData* data);

// Whether a drop of files on sender would be taken.
using TDropQuery = std::function<bool(TObject* sender, const std::vector<std::string>& files)>;
// Takes files dropped on sender.
using TDropEvent = std::function<void(TObject* sender, const std::vector<std::string>& files)>;

// Lets control take local files dragged onto it, always as a copy, so that the program they come
// from never removes them. The sender is the control under the pointer: control itself, or the
// innermost of our controls inside it there (Qt offers a drag that a child refuses to its parent,
// which must answer for the child). While a drag is over the control, can_take decides whether
// a drop would be taken and the pointer shows the answer; it decides again when the drop lands.
// A drop taken is answered at once and handed to on_drop from the message loop right after, as
// an event handler (RunHandler), so that the program dropped from does not wait for what it
// starts.
void AcceptFileDrops(QWidget* control, TDropQuery can_take, TDropEvent on_drop);

}  // namespace quenbrel
