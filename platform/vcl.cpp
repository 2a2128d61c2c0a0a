/*
 * Builds a small widget layer over Qt. TApplication wraps QApplication, keeps the main form and
 * shows any exception escaping an event handler in an error box, through notify and RunHandler.
 * Message and file dialogs go through Dialogs(), which returns the service installed by SetDialogs
 * or else the Qt one, and FileDialog adds existence and read-only checks before accepting. Labels,
 * buttons, panels and images run their click handlers through RunHandler. File drops are offered
 * to a query and then handed over from the event loop. Forms centre themselves on first show, lay
 * out alTop and alClient children, and chain the tab order by TabOrder.
 */
#include "platform/vcl.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCloseEvent>
#include <QDropEvent>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLibraryInfo>
#include <QLocale>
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
#include <new>

#include "platform/paths.h"

namespace quenbrel {

// Set by the TApplication constructor and cleared by its destructor. RunHandler, ShowMessage,
// BoxOwner and closing the main form all check it for null.
TApplication* Application = nullptr;

namespace {

QString ToQ(const std::string& text) { return QString::fromStdString(text); }

// Puts the arrow over the whole program for as long as a modal box is open: Qt's override
// cursor is a stack and would otherwise keep the hourglass over the box too.
class ArrowWhileOpen {
 public:
  ArrowWhileOpen() { QGuiApplication::setOverrideCursor(Qt::ArrowCursor); }
  ~ArrowWhileOpen() { QGuiApplication::restoreOverrideCursor(); }
  ArrowWhileOpen(const ArrowWhileOpen&) = delete;
  ArrowWhileOpen& operator=(const ArrowWhileOpen&) = delete;
};

// The owner of a message box is the active window, else the main form. It is null when neither
// exists, and BuildMessageBox then makes the box application-modal.
QWidget* BoxOwner() {
  if (QWidget* active = QApplication::activeWindow()) return active;
  return Application != nullptr ? Application->MainForm() : nullptr;
}

// Built on first use only, so it is never made while an installed service answers every call.
QtDialogs& RealDialogs() {
  static QtDialogs dialogs;
  return dialogs;
}

// Set by SetDialogs. While it is null, Dialogs() falls back to RealDialogs.
DialogService* installed_dialogs = nullptr;

// A Qt file dialog that also checks what Qt leaves unchecked before it accepts.
class FileDialog : public QFileDialog {
 public:
  FileDialog(QWidget* owner, DialogKind kind, TOpenOptions options)
      : QFileDialog(owner), kind_(kind), options_(options) {}

  // Only the first selected file is checked. A refusal shows a warning and keeps the dialog open,
  // because the base accept is then never called.
  void accept() override {
    const QStringList files = selectedFiles();
    if (!files.isEmpty()) {
      const std::string refusal = RefusalOf(files.first().toStdString(), kind_, options_);
      if (!refusal.empty()) {
        QMessageBox::warning(this, windowTitle(), ToQ(refusal));
        return;
      }
    }
    QFileDialog::accept();
  }

 private:
  DialogKind kind_;
  TOpenOptions options_;
};

// What Qt's own Simplified Chinese translation lacks: the file dialog's type of a folder, whose
// text Qt 6 moved to a context that the translation has not caught up with.
class MissingQtTexts : public QTranslator {
 public:
  // Every other text gets an empty answer, which Qt treats as no translation from this translator.
  QString translate(const char* context, const char* source, const char* /*disambiguation*/,
                    int /*n*/) const override {
    if (qstrcmp(context, "QAbstractFileIconProvider") == 0 && qstrcmp(source, "Folder") == 0) {
      return QString::fromUtf8("文件夹");
    }
    return {};
  }
  bool isEmpty() const override { return false; }
};

// stat follows links, so a link to a folder counts as a folder. Any stat failure counts as no
// folder.
bool IsFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A missing path or anything other than a regular file is not read-only, so names for new files
// pass RefusalOf.
bool IsReadOnlyFile(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  // The write bits count too: root may write anywhere, but a file without them is read-only.
  return (info.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Application object

detail::ProgramArguments::ProgramArguments(const char* program)
    : program_name(program != nullptr && *program != '\0' ? program : "quenbrel") {
  // argv points into program_name, and Qt requires argc and argv to stay valid as long as
  // QApplication lives. A null or empty name becomes the fixed default.
  argv[0] = program_name.data();
  argv[1] = nullptr;
}

// QApplication takes argc and argv from the ProgramArguments base, whose storage lives as long as
// this object.
TApplication::TApplication(const char* program)
    : ProgramArguments(program),
      QApplication(argc, argv),
      title_(ExtractFileName(program_name)),
      exe_name_(ExecutablePath()) {
  Application = this;
}

TApplication::~TApplication() {
  // The forms go before Qt's application object does.
  forms_.clear();
  // The global is cleared only while it still points here, so a newer application object stays
  // registered.
  if (Application == this) Application = nullptr;
}

void TApplication::Initialize() {
  // The icon is optional: only an existing resource under this name sets it.
  if (QFile::exists(QStringLiteral(":/MAINICON"))) {
    setWindowIcon(QIcon(QStringLiteral(":/MAINICON")));
  }
  // The file dialogs name file types in the default locale's language (the MIME database's).
  QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
  // Both translators are installed only when Qt's Chinese catalogue loads from Qt's translation
  // folder. Otherwise Qt's built-in texts stay.
  if (qt_texts_.load(QStringLiteral("qtbase_zh_CN"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    // The last one installed is asked first, so Qt's own file wins where it has a text.
    missing_qt_texts_ = std::make_unique<MissingQtTexts>();
    installTranslator(missing_qt_texts_.get());
    installTranslator(&qt_texts_);
  }
  // The desktop file name is the base name of the program, e.g. /opt/x/quenbrel gives quenbrel.
  setDesktopFileName(ToQ(ExtractFileName(program_name)));
}

void TApplication::SetTitle(const std::string& title) {
  title_ = title;
  setApplicationName(ToQ(title));
}

// Without a main form, nothing is shown and no event loop runs. The result of exec is dropped, and
// 0 is returned either way.
int TApplication::Run() {
  if (main_form_ == nullptr) return 0;
  main_form_->show();
  exec();
  return 0;
}

// Handles only the events already waiting, then returns without waiting for more.
void TApplication::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

// Rethrowing is the only way to learn the type behind an exception_ptr. bad_alloc is caught before
// std::exception, which it also is, so it gets its fixed text. Anything not derived from
// std::exception counts as unknown.
void TApplication::ShowException(const std::exception_ptr& error) {
  std::string message;
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    message = "Out of memory";
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = "Unknown error";
  }
  // Keeps an hourglass set through TScreen from showing over the error box.
  ArrowWhileOpen arrow;
  Dialogs().ErrorBox(title_, ErrorBoxText(message));
}

// Every Qt event handler runs inside this call. An exception from one is shown in an error box,
// and the event counts as handled instead of unwinding through Qt's event loop.
bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ShowException(std::current_exception());
    return true;
  }
}

void RunHandler(const std::function<void()>& handler) {
  try {
    handler();
  } catch (...) {
    // With no application object there is nowhere to show the error, so the exception goes on to
    // the caller.
    if (Application == nullptr) throw;
    Application->ShowException(std::current_exception());
  }
}

// ---------------------------------------------------------------------------------------------
// Cursor

void TScreen::SetCursor(TCursor cursor) {
  if (cursor == cursor_) return;
  // Qt keeps override cursors as a stack, and this keeps at most one entry of its own on it.
  // Leaving crDefault pushes one, moving between two non-default cursors changes it in place, and
  // returning to crDefault pops it. Any non-default cursor other than crHourGlass shows the arrow.
  const bool had = cursor_ != crDefault;
  const bool has = cursor != crDefault;
  const Qt::CursorShape shape = cursor == crHourGlass ? Qt::WaitCursor : Qt::ArrowCursor;
  if (had && has) {
    QGuiApplication::changeOverrideCursor(shape);
  } else if (has) {
    QGuiApplication::setOverrideCursor(shape);
  } else {
    QGuiApplication::restoreOverrideCursor();
  }
  cursor_ = cursor;
}

// One screen object for the whole program, so its remembered cursor always matches the entry it
// pushed on Qt's stack.
TScreen& Screen() {
  static TScreen screen;
  return screen;
}

// ---------------------------------------------------------------------------------------------
// Dialogs

std::string TOpenOptions::ToString() const {
  // Indexed by each option's numeric value, so this order must follow the first six TOpenOption
  // values. For example, a set holding options 0 and 3 prints [ofHideReadOnly, ofFileMustExist].
  static const char* const kNames[] = {"ofHideReadOnly",    "ofEnableSizing",
                                       "ofPathMustExist",   "ofFileMustExist",
                                       "ofOverwritePrompt", "ofNoReadOnlyReturn"};
  std::string text = "[";
  for (int i = 0; i < 6; ++i) {
    if (!Contains(static_cast<TOpenOption>(i))) continue;
    if (text.size() > 1) text += ", ";
    text += kNames[i];
  }
  return text + "]";
}

// Goes through Dialogs(), so an installed service answers instead of Qt. The Qt service writes the
// chosen path to FileName only when it returns true.
bool TOpenDialog::Execute() { return Dialogs().RunFileDialog(*this); }

DialogService& Dialogs() {
  return installed_dialogs != nullptr ? *installed_dialogs : RealDialogs();
}

// Returns the replaced service so the caller can put it back. Passing null restores the Qt
// dialogs.
DialogService* SetDialogs(DialogService* service) {
  DialogService* previous = installed_dialogs;
  installed_dialogs = service;
  return previous;
}

void ShowMessage(const std::string& text) {
  ArrowWhileOpen arrow;
  // Without an application object the box gets an empty caption.
  Dialogs().MessageBox(Application != nullptr ? Application->Title() : std::string(), text);
}

// Descriptions and patterns alternate, separated by "|". For example, "Text|*.txt;*.log|All|*"
// gives "Text (*.txt *.log)" and "All (*)". A trailing description without patterns is dropped.
QStringList NameFilters(const std::string& filter) {
  QStringList filters;
  const QStringList parts = ToQ(filter).split(u'|');
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(u';', u' ');
    filters << parts[i] + QStringLiteral(" (") + patterns.trimmed() + u')';
  }
  return filters;
}

std::unique_ptr<QFileDialog> BuildFileDialog(const TOpenDialog& settings) {
  const TOpenOptions options = settings.Options;
  auto dialog = std::make_unique<FileDialog>(settings.Owner(), settings.Kind(), options);
  // Qt's own dialog on every desktop, so that the checks of FileDialog::accept always apply.
  dialog->setOption(QFileDialog::DontUseNativeDialog, true);
  dialog->setOption(QFileDialog::HideNameFilterDetails, true);
  dialog->setModal(true);
  if (settings.Kind() == DialogKind::Save) {
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // Qt asks before overwriting unless told not to, so asking is switched off exactly when
    // ofOverwritePrompt is absent.
    dialog->setOption(QFileDialog::DontConfirmOverwrite, !options.Contains(ofOverwritePrompt));
  } else {
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // Without ofFileMustExist, an open may name a file that does not exist yet.
    dialog->setFileMode(options.Contains(ofFileMustExist) ? QFileDialog::ExistingFile
                                                          : QFileDialog::AnyFile);
  }
  const QStringList filters = NameFilters(settings.Filter);
  if (!filters.isEmpty()) {
    dialog->setNameFilters(filters);
    // FilterIndex counts from 1, and values out of range are pinned to the ends. For example, 0
    // picks the first filter, and 9 with three filters picks the third.
    const auto index = std::clamp<qsizetype>(settings.FilterIndex - 1, 0, filters.size() - 1);
    dialog->selectNameFilter(filters[index]);
  }
  if (!settings.InitialDir.empty()) dialog->setDirectory(ToQ(settings.InitialDir));
  if (!settings.Title.empty()) dialog->setWindowTitle(ToQ(settings.Title));
  if (!settings.DefaultExt.empty()) dialog->setDefaultSuffix(ToQ(settings.DefaultExt));
  if (!settings.FileName.empty()) dialog->selectFile(ToQ(settings.FileName));
  // Without ofEnableSizing, the dialog is fixed at its preferred size, taken after every setting
  // above so that it fits them.
  if (options.Contains(ofEnableSizing)) {
    dialog->setSizeGripEnabled(true);
  } else {
    dialog->setSizeGripEnabled(false);
    dialog->setFixedSize(dialog->sizeHint());
  }
  return dialog;
}

std::string RefusalOf(const std::string& path, DialogKind kind, TOpenOptions options) {
  if (path.empty() || IsFolder(path)) return {};  // the dialog opens a folder itself
  // Both options check only the folder part here, and a bare name with no folder part passes.
  // Whether the file itself exists on open is left to Qt's ExistingFile mode.
  if (options.Contains(ofPathMustExist) || options.Contains(ofFileMustExist)) {
    std::string folder = ExtractFilePath(path);
    if (!folder.empty() && !IsFolder(folder)) {
      return path + "\n文件夹不存在。\n请检查路径后重试。";
    }
  }
  // Read-only files are refused only when saving with ofNoReadOnlyReturn.
  if (kind == DialogKind::Save && options.Contains(ofNoReadOnlyReturn) && IsReadOnlyFile(path)) {
    return path + "\n此文件为只读文件。\n请换一个文件名重试。";
  }
  return {};
}

std::unique_ptr<QMessageBox> BuildMessageBox(QMessageBox::Icon icon, const std::string& caption,
                                             const std::string& text, QWidget* owner) {
  auto box = std::make_unique<QMessageBox>(icon, ToQ(caption), ToQ(text), QMessageBox::Ok, owner);
  box->setTextFormat(Qt::PlainText);  // paths and messages are never markup
  box->setDefaultButton(QMessageBox::Ok);
  box->setEscapeButton(QMessageBox::Ok);
  // With an owner, the box blocks only that window. Without one, it blocks the whole application.
  box->setWindowModality(owner != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
  return box;
}

bool QtDialogs::RunFileDialog(TOpenDialog& settings) {
  const auto dialog = BuildFileDialog(settings);
  // A cancelled dialog leaves FileName unchanged.
  if (dialog->exec() != QDialog::Accepted) return false;
  const QStringList files = dialog->selectedFiles();
  if (files.isEmpty()) return false;
  settings.FileName = files.first().toStdString();
  return true;
}

void QtDialogs::MessageBox(const std::string& caption, const std::string& text) {
  // exec blocks in a nested event loop until the box is closed, and the box is deleted on return.
  BuildMessageBox(QMessageBox::NoIcon, caption, text, BoxOwner())->exec();
}

void QtDialogs::ErrorBox(const std::string& caption, const std::string& text) {
  BuildMessageBox(QMessageBox::Critical, caption, text, BoxOwner())->exec();
}

// ---------------------------------------------------------------------------------------------
// Controls

QColor ToQColor(TColor colour, const QPalette& system) {
  // clWindow and clWindowText follow the given palette. Any other value is read as red, green and
  // blue bytes from the low end, e.g. 0x0000FF gives pure red and 0xFF0000 pure blue.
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
  QStringList families{ToQ(face)};
  // Either of the two names for this face lists both of them first.
  if (face == "宋体" || face == "SimSun") families << QStringLiteral("SimSun") << ToQ("宋体");
  // Qt falls back per character along this list, so Chinese text finds a font that has it.
  families << QStringLiteral("NSimSun") << QStringLiteral("WenQuanYi Micro Hei")
           << QStringLiteral("Noto Sans CJK SC") << QStringLiteral("Droid Sans Fallback");
  families.removeDuplicates();
  font.setFamilies(families);
  // A negative height is a pixel size taken as it is. A positive height is a cell height, of which
  // three quarters is used: 16 gives 12 pixels, and 1 gives 1 rather than 0. Zero keeps Qt's
  // default size.
  if (height < 0) {
    font.setPixelSize(-height);
  } else if (height > 0) {
    font.setPixelSize(std::max(1, height * 3 / 4));  // a cell holds some space above the letters
  }
  return font;
}

void TControl::Click(TObject* sender) {
  // Run through RunHandler, so an exception in the handler is shown instead of passed on to Qt.
  if (OnClick) RunHandler([&] { OnClick(sender); });
}

// Gives 0 for a null sender and for any object that is not a TControl.
int TagOf(const TObject* sender) {
  const auto* control = dynamic_cast<const TControl*>(sender);
  return control != nullptr ? control->Tag() : 0;
}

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

void TLabel::mouseReleaseEvent(QMouseEvent* event) {
  // A click needs a left press followed by a left release inside the label. Pressing, dragging out
  // and releasing gives no click.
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
  // Every activation Qt reports as clicked ends in exactly one Click call.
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
  // Without this, the colour SetColor puts in the palette would not be painted as the background.
  setAutoFillBackground(true);
}

void TPanel::SetColor(TColor colour) {
  QPalette colours = palette();
  colours.setColor(QPalette::Window, ToQColor(colour, colours));
  setPalette(colours);
}

TImage::TImage(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::NoFocus);
  // Any change to the bitmap marks the filtered copy stale and asks for a repaint. The copy is
  // rebuilt only at the next paint.
  bitmap_.SetOnChange([this] {
    filtered_stale_ = true;
    update();
  });
}

void TImage::SetColourFilter(ColourFilter filter) {
  filter_ = std::move(filter);
  // The old copy is dropped at once, and the new filter takes effect at the next paint.
  filtered_ = QImage();
  filtered_stale_ = true;
  update();
}

void TImage::SetCenter(bool center) {
  center_ = center;
  update();
}

QPoint TImage::PictureOrigin() const {
  // For example, a 100-pixel-wide image control with a 30-pixel bitmap gives x 35. A 131-pixel
  // bitmap gives x -15, so both edges are cut.
  if (!center_) return {0, 0};
  // Integer division truncates toward zero, as the layout wants.
  return {(width() - bitmap_.Width()) / 2, (height() - bitmap_.Height()) / 2};
}

void TImage::paintEvent(QPaintEvent* event) {
  // With a filter, the whole picture is converted into a cached copy. Without one, the bitmap's
  // own bytes are painted.
  if (filter_) {
    PaintFiltered();
    return;
  }
  const BitmapView view = bitmap_.View();
  if (view.pixels == nullptr) return;
  const QPoint origin = PictureOrigin();
  // Only the picture's overlap with the repainted area is drawn. For example, origin (10,10), a
  // 100x50 picture and a repaint of 60x60 at (0,0) give target (10,10) 50x50 and source (0,0)
  // 50x50.
  const QRect target = QRect(origin, QSize(view.width, view.height)).intersected(event->rect());
  if (target.isEmpty()) return;
  const QRect source = target.translated(-origin);
  // Only the visible part is handed to Qt, over the bitmap's own bytes: a picture of any width
  // the bitmap allows paints, though QImage itself takes no more than about 2^26 pixels a row.
  const std::size_t depth = view.true_colour ? 4 : 1;
  // The address of the source's top-left pixel: rows are stride bytes apart, and a pixel is 4
  // bytes in true colour or 1 byte of palette index.
  const uchar* first = view.pixels + static_cast<std::size_t>(source.y()) * view.stride +
                       static_cast<std::size_t>(source.x()) * depth;
  // The words 0xFFBBGGRR are the bytes R, G, B, 0xFF only on a little-endian machine.
  static_assert(std::endian::native == std::endian::little);
  // This QImage wraps the bitmap's memory without copying it, so it must not outlive this paint.
  QImage visible(first, source.width(), source.height(), static_cast<qsizetype>(view.stride),
                 view.true_colour ? QImage::Format_RGBX8888 : QImage::Format_Indexed8);
  if (!view.true_colour) {
    // A full table: the painter looks up every index without a bounds check, and indices beyond
    // the palette show black.
    QList<QRgb> colours(256, qRgb(0, 0, 0));
    for (std::size_t i = 0; i < view.palette.size(); ++i) {
      // Palette words keep red in the low byte, the same order ToQColor reads.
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
  // Rebuilt only when stale, so repaints with no change reuse the copy.
  if (filtered_stale_) {
    filtered_stale_ = false;
    const int width = bitmap_.Width();
    const int height = bitmap_.Height();
    // Words 0xFFBBGGRR, as the bitmap keeps true colour, so that the rows need no reordering.
    filtered_ =
        width > 0 && height > 0 ? QImage(width, height, QImage::Format_RGBX8888) : QImage();
    const auto count = static_cast<std::size_t>(width);
    for (int y = 0; y < filtered_.height(); ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(filtered_.scanLine(y));
      // Each row is fetched as 32-bit words and filtered in place. The top byte is then forced
      // opaque, so whatever the filter leaves there never matters.
      bitmap_.GetRow(0, y, row, width);
      filter_(row, count);
      for (std::size_t x = 0; x < count; ++x) row[x] |= 0xFF000000u;
    }
  }
  // An empty bitmap leaves a null image, and nothing is drawn.
  if (filtered_.isNull()) return;
  QPainter painter(this);
  painter.drawImage(PictureOrigin(), filtered_);
}

// ---------------------------------------------------------------------------------------------
// Files dropped from the desktop

namespace {

// Filters the drag and drop events of one control. It offers the TControl under the pointer and
// the dropped local files to can_take, and an accepted drop calls on_drop later from the event
// loop.
class FileDropFilter : public QObject {
 public:
  FileDropFilter(QWidget* control, TDropQuery can_take, TDropEvent on_drop)
      : QObject(control),
        control_(control),
        can_take_(std::move(can_take)),
        on_drop_(std::move(on_drop)) {}

  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        // Enter and move get the same answer, so the pointer shows whether the control under it
        // would take the files. The event is consumed either way.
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
  QObject* ControlAt(const QDropEvent& event) const {
    // Walks up from the deepest widget under the pointer to the first TControl below control_.
    // Empty space, or a widget with no such control above it, counts as control_ itself.
    QWidget* widget = control_->childAt(event.position().toPoint());
    for (; widget != nullptr && widget != control_; widget = widget->parentWidget()) {
      if (dynamic_cast<TControl*>(widget) != nullptr) return widget;
    }
    return control_;
  }

  bool Takes(QObject* control, const QDropEvent& event,
             const std::vector<std::string>& files) const {
    // Only copy drops of a non-empty list are taken, and can_take is asked last.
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

std::vector<std::string> DroppedFiles(const QMimeData* data) {
  std::vector<std::string> files;
  if (data == nullptr || !data->hasUrls()) return files;
  for (const QUrl& url : data->urls()) {
    const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
    // A single URL that is not a local file rejects the whole drop with an empty list.
    if (path.isEmpty()) return {};
    files.push_back(path.toStdString());
  }
  return files;
}

void AcceptFileDrops(QWidget* control, TDropQuery can_take, TDropEvent on_drop) {
  control->setAcceptDrops(true);
  // The filter's parent is the control, so it is deleted along with it.
  control->installEventFilter(new FileDropFilter(control, std::move(can_take), std::move(on_drop)));
}

TForm::TForm() : QWidget(nullptr) {}

std::string TForm::Caption() const { return windowTitle().toStdString(); }

void TForm::SetCaption(const std::string& caption) { setWindowTitle(ToQ(caption)); }

void TForm::SetClientSize(int width, int height) { resize(width, height); }

void TForm::SetColor(TColor colour) {
  QPalette colours = palette();
  colours.setColor(QPalette::Window, ToQColor(colour, colours));
  setPalette(colours);
  // Needed for the palette colour to be painted as the form's background.
  setAutoFillBackground(true);
}

QPoint CentredFramePosition(const QRect& available, const QSize& client, const QMargins& frame) {
  const int width = frame.left() + client.width() + frame.right();
  const int height = frame.top() + client.height() + frame.bottom();
  // For example, an available area of 1920x1040 at (0,0), an 800x600 client and frame margins of
  // 1, 30, 1 and 1 give an outer size of 802x631 and a position of (559, 204).
  return {available.x() + (available.width() - width) / 2,
          available.y() + (available.height() - height) / 2};
}

void TForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (event->spontaneous()) return;  // restored by the window manager, not shown by us
  AlignControls();
  // Tab order and centring happen on the first show only. Later shows just realign the controls
  // and call OnShow.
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

bool TForm::eventFilter(QObject* watched, QEvent* event) {
  QWindow* window = windowHandle();
  // The filter removes itself at the first exposure, so it runs once. It recentres only when the
  // frame differs from the one used for centring and the window is not maximised, minimised or
  // full screen.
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
  // Kept so that eventFilter can tell whether the window manager changed the frame after centring.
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
  // Closing the main form ends the event loop, so Run returns.
  if (Application != nullptr && Application->MainForm() == this) QCoreApplication::quit();
}

void TForm::AlignControls() {
  // alTop children stack from the top in children() order, each at full width and its own height.
  // Every alClient child then fills all that is left. For example, a 300-high form with alTop
  // children of 30 and 40 gives the client area y 70 and height 230.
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
  // findChildren reaches controls at any depth. A negative TabOrder or no focus policy keeps a
  // control out, and stable_sort keeps equal TabOrder values in the order found.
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
  // Focus goes to the first control in order only when nothing in the form has focus yet.
  if (!order.empty() && focusWidget() == nullptr) order.front().second->setFocus();
}

}  // namespace quenbrel
