// The desktop services of Quenbrel, as a thin layer over Qt Widgets: the application object with
// its message loop and default error box, the application-wide cursor, the file dialogs and the
// message box (behind one replaceable DialogService), and the controls of the main window.
//
// Errors travel as exceptions (platform/errors.h). An event handler of ours that lets one escape
// ends there, and the application's default error box shows it: its caption is the application
// title, it has an error icon and one OK button, and its text is the error's message with "."
// appended by ErrorBoxText. The window then carries on.
//
// Everything here runs on the one user-interface thread.
#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTranslator>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/errors.h"

class QMimeData;

namespace quenbrel {

using TObject = QObject;
// An event handler: it gets the object that raised the event.
using TNotifyEvent = std::function<void(TObject* sender)>;

// ---------------------------------------------------------------------------------------------
// Application object

class TForm;

namespace detail {
// The arguments handed to Qt must outlive the application object, so they sit in a base that
// is built before it.
struct ProgramArguments {
  explicit ProgramArguments(const char* program);
  int argc = 1;
  char* argv[2] = {};
  std::string program_name;
};
}  // namespace detail

class TApplication : private detail::ProgramArguments, public QApplication {
 public:
  // Only the program's own name reaches Qt: Quenbrel takes no command-line arguments. The
  // title starts as the program's file name; ExeName as ExecutablePath().
  explicit TApplication(const char* program);
  ~TApplication() override;
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // Gives the application the icon of its MAINICON resource (":/MAINICON"), when it has one,
  // and makes Qt's own texts (file dialogs, the overwrite question, message box buttons)
  // Simplified Chinese whatever the user's locale, from Qt's translation qtbase_zh_CN.qm and the
  // few texts that file lacks. Without that file Qt's texts stay English.
  void Initialize();

  // The title names the application for the desktop and is the caption of every message box
  // and of the default error box.
  const std::string& Title() const { return title_; }
  void SetTitle(const std::string& title);

  // Creates a form owned by the application; the first one created becomes the main form.
  template <class Form>
  void CreateForm(Form*& reference) {
    auto form = std::make_unique<Form>();
    reference = form.get();
    if (main_form_ == nullptr) main_form_ = form.get();
    forms_.push_back(std::move(form));
  }
  TForm* MainForm() const { return main_form_; }

  // Shows the main form and runs the message loop until it is closed; returns 0.
  int Run();
  // Dispatches every pending window message, user input included, and returns.
  void ProcessMessages();

  // The program's own executable. Tests point it elsewhere.
  const std::string& ExeName() const { return exe_name_; }
  void SetExeName(std::string path) { exe_name_ = std::move(path); }

  // The default error box for an exception that no handler caught.
  void ShowException(const std::exception_ptr& error);

  // The boundary of the message loop: an exception out of any event ends up in the error box.
  bool notify(QObject* receiver, QEvent* event) override;

 private:
  std::string title_;
  std::string exe_name_;
  QTranslator qt_texts_;
  std::unique_ptr<QTranslator> missing_qt_texts_;
  TForm* main_form_ = nullptr;
  std::vector<std::unique_ptr<QWidget>> forms_;
};

// The one application object, while it exists.
extern TApplication* Application;

// Runs handler as an event handler of ours: an exception it lets out goes to the default error
// box (rethrown when there is no application object).
void RunHandler(const std::function<void()>& handler);

// ---------------------------------------------------------------------------------------------
// The application-wide cursor

enum TCursor { crDefault, crArrow, crHourGlass };

class TScreen {
 public:
  TCursor Cursor() const { return cursor_; }
  // crHourGlass shows the hourglass over every window of the program; crDefault gives each
  // window back its own cursor.
  void SetCursor(TCursor cursor);

 private:
  TCursor cursor_ = crDefault;
};

TScreen& Screen();

// ---------------------------------------------------------------------------------------------
// Dialogs and message boxes

enum TOpenOption {
  ofHideReadOnly,      // no read-only check box
  ofEnableSizing,      // the dialog can be resized
  ofPathMustExist,     // the chosen file's folder must exist
  ofFileMustExist,     // the chosen file must exist
  ofOverwritePrompt,   // a save dialog asks before an existing file is chosen
  ofNoReadOnlyReturn,  // a read-only file cannot be chosen
};

class TOpenOptions {
 public:
  constexpr TOpenOptions() = default;
  constexpr TOpenOptions(std::initializer_list<TOpenOption> options) {
    for (const TOpenOption option : options) bits_ |= Bit(option);
  }
  constexpr bool Contains(TOpenOption option) const { return (bits_ & Bit(option)) != 0; }
  constexpr TOpenOptions& operator<<(TOpenOption option) {
    bits_ |= Bit(option);
    return *this;
  }
  friend constexpr bool operator==(TOpenOptions, TOpenOptions) = default;
  // "[ofHideReadOnly, ofEnableSizing]": for test output.
  std::string ToString() const;

 private:
  static constexpr unsigned Bit(TOpenOption option) { return 1u << static_cast<unsigned>(option); }
  unsigned bits_ = 0;
};

inline constexpr TOpenOptions kDefaultOpenOptions{ofHideReadOnly, ofEnableSizing};

enum class DialogKind { Open, Save };

// A file dialog for one use: set its properties, Execute it, read FileName.
//   Filter       "description|patterns|description|patterns...", patterns separated by ";"
//   FilterIndex  the entry selected first, from 1
//   FileName     the proposed name (a full path opens the dialog in its folder); the chosen full
//                path after an Execute that returned true
//   InitialDir, Title, DefaultExt  empty for the dialog's own defaults
class TOpenDialog {
 public:
  explicit TOpenDialog(QWidget* owner) : TOpenDialog(owner, DialogKind::Open) {}
  virtual ~TOpenDialog() = default;

  std::string Filter;
  int FilterIndex = 1;
  std::string FileName;
  std::string InitialDir;
  std::string Title;
  std::string DefaultExt;
  TOpenOptions Options = kDefaultOpenOptions;

  // Runs the dialog modally through Dialogs(); true when the user confirmed a file.
  bool Execute();

  DialogKind Kind() const { return kind_; }
  QWidget* Owner() const { return owner_; }

 protected:
  TOpenDialog(QWidget* owner, DialogKind kind) : owner_(owner), kind_(kind) {}

 private:
  QWidget* owner_;
  DialogKind kind_;
};

class TSaveDialog : public TOpenDialog {
 public:
  explicit TSaveDialog(QWidget* owner) : TOpenDialog(owner, DialogKind::Save) {}
};

// The seam between the program and its modal dialogs. The real one builds Qt dialogs; tests
// install a scripted one (platform/scripted_dialogs.h).
class DialogService {
 public:
  virtual ~DialogService() = default;
  // Runs dialog modally. On OK it stores the chosen full path in dialog.FileName and returns
  // true; on cancel it returns false and leaves FileName alone.
  virtual bool RunFileDialog(TOpenDialog& dialog) = 0;
  // A modal box with one OK button; returns when it is dismissed.
  virtual void MessageBox(const std::string& caption, const std::string& text) = 0;
  // The same with an error icon.
  virtual void ErrorBox(const std::string& caption, const std::string& text) = 0;
};

// The service in use.
DialogService& Dialogs();
// Installs service (nullptr for the real dialogs) and returns the one it replaces.
DialogService* SetDialogs(DialogService* service);

// Shows text in the message box, the application title as caption. While it is open the
// pointer is the arrow, also under the hourglass, which comes back when it closes.
void ShowMessage(const std::string& text);

// The real dialogs, over QFileDialog and QMessageBox.
class QtDialogs : public DialogService {
 public:
  bool RunFileDialog(TOpenDialog& dialog) override;
  void MessageBox(const std::string& caption, const std::string& text) override;
  void ErrorBox(const std::string& caption, const std::string& text) override;
};

// Qt's name filters for a dialog filter: "BMP文件(*.bmp)|*.bmp" gives
// "BMP文件(*.bmp) (*.bmp)", which the dialog shows as "BMP文件(*.bmp)" (HideNameFilterDetails).
QStringList NameFilters(const std::string& filter);

// The Qt file dialog that QtDialogs runs for these settings, built but not shown. The options
// map as follows: ofFileMustExist picks an existing file; ofOverwritePrompt keeps Qt's
// question before replacing a file; without ofEnableSizing the dialog has a fixed size;
// ofPathMustExist and ofNoReadOnlyReturn are checked when the user confirms (RefusalOf), since
// Qt does not. Qt's dialog has no read-only check box, with or without ofHideReadOnly.
std::unique_ptr<QFileDialog> BuildFileDialog(const TOpenDialog& dialog);

// Why a file dialog with these settings must not accept path, or empty when it may.
std::string RefusalOf(const std::string& path, DialogKind kind, TOpenOptions options);

// The box QtDialogs runs: caption, icon, plain text, one OK button, modal to owner.
std::unique_ptr<QMessageBox> BuildMessageBox(QMessageBox::Icon icon, const std::string& caption,
                                             const std::string& text, QWidget* owner);

// ---------------------------------------------------------------------------------------------
// Controls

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
// anything besides local files.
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

// Lets one event handler run at a time. A handler enters first and does nothing when the gate
// is taken, so a click that a pump dispatches while another handler runs is refused.
class HandlerGate {
 public:
  class [[nodiscard]] Pass {
   public:
    explicit Pass(HandlerGate* gate) : gate_(gate) {}
    Pass(Pass&& other) noexcept : gate_(other.gate_) { other.gate_ = nullptr; }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    Pass& operator=(Pass&&) = delete;
    ~Pass() {
      if (gate_ != nullptr) gate_->busy_ = false;
    }
    explicit operator bool() const { return gate_ != nullptr; }

   private:
    HandlerGate* gate_;
  };

  Pass Enter() {
    if (busy_) return Pass(nullptr);
    busy_ = true;
    return Pass(this);
  }
  bool Busy() const { return busy_; }

 private:
  bool busy_ = false;
};

}  // namespace quenbrel
