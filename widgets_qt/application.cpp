// The application object and the cursor over Qt: QApplication, its translations of Qt's own
// texts, and Qt's override cursor.
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>

#include "files/paths.h"
#include "widgets_qt/qt_text.h"
#include "widgets_qt/qt_widgets.h"

namespace quenbrel {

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

detail::ProgramArguments::ProgramArguments(const std::string& program) : program_name(program) {
  argv[0] = program_name.data();
  argv[1] = nullptr;
}

TApplication::Platform::Platform(const std::string& program)
    : ProgramArguments(program), QApplication(argc, argv) {}

bool TApplication::Platform::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    if (Application != nullptr) Application->ShowException(std::current_exception());
    return true;
  }
}

TApplication::TApplication(const char* program)
    : program_name_(program != nullptr && *program != '\0' ? program : "quenbrel"),
      title_(ExtractFileName(program_name_)),
      exe_name_(ExecutablePath()),
      platform_(std::make_unique<Platform>(program_name_)) {
  Application = this;
}

TApplication::~TApplication() {
  // The forms go before Qt's application object does.
  forms_.clear();
  if (Application == this) Application = nullptr;
}

void TApplication::Initialize() {
  if (QFile::exists(QStringLiteral(":/MAINICON"))) {
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/MAINICON")));
  }
  // The file dialogs name file types in the default locale's language (the MIME database's).
  QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
  if (platform_->qt_texts.load(QStringLiteral("qtbase_zh_CN"),
                               QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    // The last one installed is asked first, so Qt's own file wins where it has a text.
    platform_->missing_qt_texts = std::make_unique<MissingQtTexts>();
    QApplication::installTranslator(platform_->missing_qt_texts.get());
    QApplication::installTranslator(&platform_->qt_texts);
  }
  QGuiApplication::setDesktopFileName(ToQ(ExtractFileName(program_name_)));
}

void TApplication::SetPlatformTitle() { QApplication::setApplicationName(ToQ(title_)); }

int TApplication::Run() {
  if (main_form_ == nullptr) return 0;
  main_form_->Show();
  QApplication::exec();
  return 0;
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

// Qt's override cursor is a stack, and wins over a message box's own cursor: the one entry of
// ours is changed in place.
void ShowPointer(TCursor shown) {
  const bool had = QGuiApplication::overrideCursor() != nullptr;
  const Qt::CursorShape shape = shown == crHourGlass ? Qt::WaitCursor : Qt::ArrowCursor;
  if (shown == crDefault) {
    if (had) QGuiApplication::restoreOverrideCursor();
  } else if (had) {
    QGuiApplication::changeOverrideCursor(shape);
  } else {
    QGuiApplication::setOverrideCursor(shape);
  }
}

}  // namespace quenbrel
