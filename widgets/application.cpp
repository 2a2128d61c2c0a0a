#include "widgets/application.h"

#include <QFile>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <new>

#include "widgets/controls.h"
#include "widgets/dialogs.h"
#include "bytes/errors.h"
#include "files/paths.h"
#include "widgets/qt_text.h"

namespace quenbrel {

TApplication* Application = nullptr;

namespace {

// What Qt's own Simplified Chinese translation lacks: the file dialog's type of a folder, whose
// text Qt 6 moved to a context that the translation has not caught up with.
class MissingQtTexts : public QTranslator {
 public:
  QString translate(const char* context, const char* source, const char* /*disambiguation*/,
                    int /*n*/) const override {
    if (qstrcmp(context, "QAbstractFileIconProvider") == 0 && qstrcmp(source, "Folder") == 0) {
      return QString::fromUtf8("文件夹");
    }
    return {};
  }
  bool isEmpty() const override { return false; }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Application object

detail::ProgramArguments::ProgramArguments(const char* program)
    : program_name(program != nullptr && *program != '\0' ? program : "quenbrel") {
  argv[0] = program_name.data();
  argv[1] = nullptr;
}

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
  if (Application == this) Application = nullptr;
}

void TApplication::Initialize() {
  if (QFile::exists(QStringLiteral(":/MAINICON"))) {
    setWindowIcon(QIcon(QStringLiteral(":/MAINICON")));
  }
  // The file dialogs name file types in the default locale's language (the MIME database's).
  QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
  if (qt_texts_.load(QStringLiteral("qtbase_zh_CN"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    // The last one installed is asked first, so Qt's own file wins where it has a text.
    missing_qt_texts_ = std::make_unique<MissingQtTexts>();
    installTranslator(missing_qt_texts_.get());
    installTranslator(&qt_texts_);
  }
  setDesktopFileName(ToQ(ExtractFileName(program_name)));
}

void ShowMessage(const std::string& text) {
  ArrowWhileOpen arrow;
  Dialogs().MessageBox(Application != nullptr ? Application->Title() : std::string(), text);
}

void TApplication::SetTitle(const std::string& title) {
  title_ = title;
  setApplicationName(ToQ(title));
}

int TApplication::Run() {
  if (main_form_ == nullptr) return 0;
  main_form_->show();
  exec();
  return 0;
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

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
  ArrowWhileOpen arrow;
  Dialogs().ErrorBox(title_, ErrorBoxText(message));
}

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
    if (Application == nullptr) throw;
    Application->ShowException(std::current_exception());
  }
}

// ---------------------------------------------------------------------------------------------
// Cursor

void TScreen::SetCursor(TCursor cursor) {
  if (cursor == cursor_) return;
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

TScreen& Screen() {
  static TScreen screen;
  return screen;
}

}  // namespace quenbrel
