/*
 * Checks the Qt side of the platform layer: how filter strings become Qt name filters, how the
 * built file dialogs and message boxes are set up, which paths the save and open options refuse,
 * and which of Qt's texts come out translated. Real dialogs are run too. RealDialogs swaps in the
 * Qt dialog service for one test, and WhileModal arms a timer before the blocking call so it can
 * act inside the modal window's own event loop. Other tests cover the override cursor, form
 * centring on the offscreen screen, errors thrown during Qt event delivery and font fallback.
 */
#include "widgets_qt/qt_widgets.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractProxyModel>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <filesystem>

#include "bytes/errors.h"
#include "files/paths.h"
#include "tests/support/files.h"
#include "tests/support/test_support.h"
#include "widgets_testing/scripted_dialogs.h"

namespace quenbrel {
namespace {

using test::TempDir;

// A filter is description and pattern pairs split by "|". The patterns, separated by ";", become a
// space-separated list in parentheses after the description. Text without a "|" pair, empty or
// not, gives no filters.
TEST(NameFilters, DescriptionThenPatternsInParentheses) {
  const struct {
    std::string filter;
    QStringList filters;
  } cases[] = {
      {"BMP文件(*.bmp)|*.bmp", {QString::fromUtf8("BMP文件(*.bmp) (*.bmp)")}},
      {"JVQ开机文件(*.DLL)|StartUpRes.dll",
       {QString::fromUtf8("JVQ开机文件(*.DLL) (StartUpRes.dll)")}},
      {"Pictures|*.bmp;*.dib|All|*", {"Pictures (*.bmp *.dib)", "All (*)"}},
      {"", {}},
      {"no patterns", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    EXPECT_EQ(NameFilters(c.filter), c.filters);
  }
}

// The real dialogs, built for the settings the window uses and inspected without being run.
TEST(RealFileDialog, TakesEverySetting) {
  TempDir dir;
  TForm owner;
  const QString folder = QString::fromStdString(dir.path().string());

  TOpenDialog pick_bmp(&owner);
  pick_bmp.Filter = "BMP文件(*.bmp)|*.bmp";
  TOpenDialog pick_container(&owner);
  pick_container.Filter = "JVQ开机文件(*.DLL)|StartUpRes.dll";
  pick_container.FileName = "StartUpRes.dll";
  // Neither these options nor the save dialog's include ofEnableSizing, so both dialogs come out
  // fixed in size, unlike pick_bmp with its defaults. Of the three, only this one, with
  // ofFileMustExist, gets ExistingFile.
  pick_container.Options = {ofPathMustExist, ofFileMustExist};
  TSaveDialog save_container(&owner);
  save_container.Filter = "JVQ开机文件(*.DLL)|StartUpRes.dll";
  // A full path: the name box gets only the file name and the dialog opens in the path's folder,
  // as the check after the loop shows.
  save_container.FileName = dir.File("StartUpRes.dll");
  save_container.Options = {ofOverwritePrompt, ofHideReadOnly, ofPathMustExist, ofNoReadOnlyReturn};

  const struct {
    const char* name;
    const TOpenDialog& settings;
    QFileDialog::AcceptMode accept;
    QFileDialog::FileMode mode;
    QString filter;
    QString shown;  // the filter as the dialog shows it
    bool resizable;
    bool confirms_overwrite;
    QString proposed;  // the name box
  } cases[] = {
      {"open a BMP", pick_bmp, QFileDialog::AcceptOpen, QFileDialog::AnyFile,
       QString::fromUtf8("BMP文件(*.bmp) (*.bmp)"), QString::fromUtf8("BMP文件(*.bmp)"), true, true,
       ""},
      {"open a container", pick_container, QFileDialog::AcceptOpen, QFileDialog::ExistingFile,
       QString::fromUtf8("JVQ开机文件(*.DLL) (StartUpRes.dll)"),
       QString::fromUtf8("JVQ开机文件(*.DLL)"), false, true, "StartUpRes.dll"},
      {"save a container", save_container, QFileDialog::AcceptSave, QFileDialog::AnyFile,
       QString::fromUtf8("JVQ开机文件(*.DLL) (StartUpRes.dll)"),
       QString::fromUtf8("JVQ开机文件(*.DLL)"), false, true, "StartUpRes.dll"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dialog = BuildFileDialog(c.settings);
    EXPECT_EQ(dialog->parentWidget(), QtWidget(&owner));
    EXPECT_TRUE(dialog->isModal());
    EXPECT_EQ(dialog->acceptMode(), c.accept);
    EXPECT_EQ(dialog->fileMode(), c.mode);
    EXPECT_EQ(dialog->nameFilters(), QStringList{c.filter});
    EXPECT_EQ(dialog->selectedNameFilter(), c.shown);
    EXPECT_TRUE(dialog->testOption(QFileDialog::HideNameFilterDetails));
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    // The expectations leave DontConfirmOverwrite unset in all three dialogs, the open ones
    // included, though only the save dialog asks for ofOverwritePrompt.
    EXPECT_EQ(!dialog->testOption(QFileDialog::DontConfirmOverwrite), c.confirms_overwrite);
    EXPECT_EQ(dialog->isSizeGripEnabled(), c.resizable);
    // A fixed dialog has equal minimum and maximum sizes, so this check agrees with the size grip
    // one.
    EXPECT_EQ(dialog->minimumSize() != dialog->maximumSize(), c.resizable);
    EXPECT_TRUE(dialog->defaultSuffix().isEmpty());
    // fileNameEdit is the name box of Qt's own widget-based dialog, which DontUseNativeDialog
    // makes sure is the one built.
    const auto* name_box = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name_box, nullptr);
    EXPECT_EQ(name_box->text(), c.proposed);
  }
  // A full proposed path opens the dialog in its folder.
  EXPECT_EQ(BuildFileDialog(save_container)->directory().absolutePath(), folder);
}

TEST(RealFileDialog, RefusesWhatTheOptionsForbid) {
  TempDir dir;
  test::WriteBytes(dir.File("writable.dll"), {1});
  test::WriteBytes(dir.File("locked.dll"), {1});
  ::chmod(dir.File("locked.dll").c_str(), 0444);
  const TOpenOptions save{ofOverwritePrompt, ofHideReadOnly, ofPathMustExist, ofNoReadOnlyReturn};
  const std::string no_folder = "\n文件夹不存在。\n请检查路径后重试。";
  const std::string read_only = "\n此文件为只读文件。\n请换一个文件名重试。";
  const struct {
    const char* name;
    std::string path;
    DialogKind kind;
    TOpenOptions options;
    std::string refusal;  // after the path; empty when accepted
  } cases[] = {
      {"new file in an existing folder", dir.File("new.dll"), DialogKind::Save, save, ""},
      {"file in a missing folder", dir.File("none/new.dll"), DialogKind::Save, save, no_folder},
      {"missing folder without the option",
       dir.File("none/new.dll"),
       DialogKind::Save,
       {ofOverwritePrompt},
       ""},
      {"writable file", dir.File("writable.dll"), DialogKind::Save, save, ""},
      {"read-only file", dir.File("locked.dll"), DialogKind::Save, save, read_only},
      {"read-only file without the option",
       dir.File("locked.dll"),
       DialogKind::Save,
       {ofPathMustExist},
       ""},
      {"a folder is opened, not refused", dir.path().string(), DialogKind::Save, save, ""},
      {"open: missing folder with the defaults", dir.File("none/a.bmp"), DialogKind::Open,
       kDefaultOpenOptions, ""},
      {"open: missing folder, path must exist",
       dir.File("none/a.bmp"),
       DialogKind::Open,
       {ofPathMustExist, ofFileMustExist},
       no_folder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // RefusalOf gives the path followed by the reason, or an empty string when the path may be
    // taken. ofPathMustExist refuses the missing folder and ofNoReadOnlyReturn the read-only file.
    // Without those options, or for an open dialog with the defaults, the same paths pass, and a
    // folder is passed on rather than refused.
    EXPECT_EQ(RefusalOf(c.path, c.kind, c.options), c.refusal.empty() ? "" : c.path + c.refusal);
  }
}

// Qt's own texts in the dialogs and boxes come from its Simplified Chinese translation, which the
// application object loads.
TEST(QtTexts, DialogsAndMessageBoxesAreChinese) {
  // A missing button becomes text, so a failed lookup fails the comparison instead of
  // dereferencing null.
  const auto text = [](const QAbstractButton* button) {
    return button != nullptr ? button->text().toStdString() : std::string("(no button)");
  };
  TSaveDialog save(nullptr);
  save.Filter = "JVQ开机文件(*.DLL)|StartUpRes.dll";
  const auto save_dialog = BuildFileDialog(save);
  const auto* save_buttons = save_dialog->findChild<QDialogButtonBox*>();
  ASSERT_NE(save_buttons, nullptr);
  EXPECT_EQ(save_dialog->windowTitle().toStdString(), "另存为");
  EXPECT_EQ(text(save_buttons->button(QDialogButtonBox::Save)), "保存(&S)");
  EXPECT_EQ(text(save_buttons->button(QDialogButtonBox::Cancel)), "取消");
  EXPECT_EQ(save_dialog->findChild<QLabel*>(QStringLiteral("fileNameLabel"))->text().toStdString(),
            "文件名称(&N)：");

  const auto open_dialog = BuildFileDialog(TOpenDialog(nullptr));
  const auto* open_buttons = open_dialog->findChild<QDialogButtonBox*>();
  ASSERT_NE(open_buttons, nullptr);
  EXPECT_EQ(open_dialog->windowTitle().toStdString(), "打开");
  EXPECT_EQ(text(open_buttons->button(QDialogButtonBox::Open)), "打开(&O)");
  EXPECT_EQ(text(open_buttons->button(QDialogButtonBox::Cancel)), "取消");

  // The file list's dates too, in the application's locale rather than the system's.
  test::TempDir folder;
  test::WriteBytes(folder.File("a.bmp"), "BM");
  TOpenDialog in_folder(nullptr);
  in_folder.InitialDir = folder.path().string();
  const auto listing = BuildFileDialog(in_folder);
  const QAbstractProxyModel* list = listing->proxyModel();
  ASSERT_NE(list, nullptr);
  const auto* files = qobject_cast<const QFileSystemModel*>(list->sourceModel());
  ASSERT_NE(files, nullptr);
  // Column 3 of QFileSystemModel is the modification date. The index is mapped through the proxy
  // so the text read is what the list shows.
  const QModelIndex entry =
      list->mapFromSource(files->index(QString::fromStdString(folder.File("a.bmp")), 3));
  const QDateTime modified = files->lastModified(list->mapToSource(entry));
  ASSERT_TRUE(modified.isValid());
  EXPECT_EQ(list->data(entry).toString(),
            QLocale(QLocale::Chinese, QLocale::China).toString(modified, QLocale::ShortFormat));
  // This makes sure the Chinese short format really differs from the C locale's, so that the
  // previous check proves something.
  EXPECT_NE(list->data(entry).toString(), QLocale::c().toString(modified, QLocale::ShortFormat));

  // The question a save dialog asks before it replaces a file, and its buttons.
  EXPECT_EQ(
      QCoreApplication::translate("QFileDialog", "%1 already exists.\nDo you want to replace it?")
          .toStdString(),
      "%1 已存在。\n您想要替换它吗？");
  // The question uses the standard Yes and No buttons, whose translated texts are checked on a
  // plain box built here.
  QMessageBox question(QMessageBox::Warning, "Quenbrel", "x", QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(text(question.button(QMessageBox::Yes)), "是(&Y)");
  EXPECT_EQ(text(question.button(QMessageBox::No)), "否(&N)");

  for (const QMessageBox::Icon icon : {QMessageBox::NoIcon, QMessageBox::Critical}) {
    // Both icons the program's boxes use; the OK text must be translated whichever one is shown.
    const auto box = BuildMessageBox(icon, "Quenbrel", "StartUpRes.dll文件分解完成", nullptr);
    EXPECT_EQ(text(box->button(QMessageBox::Ok)), "确定");
  }
  // The dialogs' type column: a folder (a text Qt's own translation lacks) and a BMP file, whose
  // type the MIME database gives in the default locale's language.
  TempDir dir;
  test::WriteBytes(dir.File("boot.bmp"), test::Bmp24(1, 1, test::TestColour));
  const QFileIconProvider types;
  EXPECT_EQ(types.type(QFileInfo(QString::fromStdString(dir.path().string()))).toStdString(),
            "文件夹");
  EXPECT_EQ(types.type(QFileInfo(QString::fromStdString(dir.File("boot.bmp")))).toStdString(),
            "Windows BMP 图像");
}

// Acts on the modal windows that come up from inside their own event loops, until act says done.
void WhileModal(const std::function<bool(QWidget*)>& act) {
  // The timer lives on the heap and outlives this call. It must be armed before the blocking
  // Execute or ShowMessage, and the modal window's nested event loop delivers its timeouts every 5
  // ms. Since act may be called many times, it must return false until its work is done; then the
  // timer stops and deletes itself through deleteLater.
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    QWidget* modal = QApplication::activeModalWidget();
    // Only a modal window that is already shown reaches act, which filters by type itself, so a
    // warning box and its file dialog can be told apart.
    if (modal != nullptr && modal->isVisible() && act(modal)) {
      timer->stop();
      timer->deleteLater();
    }
  });
  timer->start();
}

// Installs the real dialogs for one test.
class RealDialogs {
 public:
  // real_ is declared before previous_, so it is built before its address goes to SetDialogs. The
  // destructor puts the earlier service back so later tests get their own dialogs again.
  RealDialogs() : previous_(SetDialogs(&real_)) {}
  ~RealDialogs() { SetDialogs(previous_); }

 private:
  QtDialogs real_;
  DialogService* previous_;
};

TEST(RealDialogsRun, MessageBoxIsModalWithTheArrowAndTheTitle) {
  RealDialogs real;
  QString caption, text;
  Qt::CursorShape cursor = Qt::BlankCursor;
  WhileModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box == nullptr) return false;
    caption = box->windowTitle();
    text = box->text();
    cursor = QGuiApplication::overrideCursor()->shape();
    box->button(QMessageBox::Ok)->click();
    return true;
  });
  // Setting the hourglass first lets the test see the box switch to the arrow while it is up and
  // the wait cursor return afterwards.
  Screen().SetCursor(crHourGlass);
  ShowMessage("StartUpRes.dll文件分解完成");
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  Screen().SetCursor(crDefault);
  EXPECT_EQ(caption, "Quenbrel");
  EXPECT_EQ(text, QString::fromUtf8("StartUpRes.dll文件分解完成"));
  EXPECT_EQ(cursor, Qt::ArrowCursor);
}

TEST(RealDialogsRun, OpenDialogGivesTheTypedFullPath) {
  RealDialogs real;
  TempDir dir;
  const std::string picked = dir.File("picked.bmp");  // need not exist with the defaults
  WhileModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (dialog == nullptr) return false;
    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
        ->setText(QString::fromStdString(picked));
    static_cast<QDialog*>(dialog)->accept();  // as the Open button does
    return true;
  });
  TOpenDialog dialog(nullptr);
  dialog.Filter = "BMP文件(*.bmp)|*.bmp";
  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.FileName, picked);

  // Cancelling returns false and leaves FileName as it was before the dialog ran.
  WhileModal([](QWidget* modal) {
    auto* file_dialog = qobject_cast<QFileDialog*>(modal);
    if (file_dialog != nullptr) file_dialog->reject();
    return file_dialog != nullptr;
  });
  TOpenDialog cancelled(nullptr);
  cancelled.FileName = "kept.bmp";
  EXPECT_FALSE(cancelled.Execute());
  EXPECT_EQ(cancelled.FileName, "kept.bmp");
}

TEST(RealDialogsRun, SaveDialogRefusesAMissingFolderAndAReadOnlyFile) {
  RealDialogs real;
  TempDir dir;
  test::WriteBytes(dir.File("locked.dll"), {1});
  ::chmod(dir.File("locked.dll").c_str(), 0444);
  for (const std::string& path : {dir.File("none/StartUpRes.dll"), dir.File("locked.dll")}) {
    SCOPED_TRACE(path);
    QStringList warnings;
    int stage = 0;
    // A three-step script: type the path and queue Accept; record the warning the refusal raises
    // and close it; then, since a refused dialog stays up, cancel it. Each step waits for its own
    // window type, so timeouts in between do nothing.
    WhileModal([&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      auto* box = qobject_cast<QMessageBox*>(modal);
      if (stage == 0 && dialog != nullptr) {
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
            ->setText(QString::fromStdString(path));
        stage = 1;
        // Queued, so that the warning it brings up runs outside this timer's callback.
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
      } else if (stage == 1 && box != nullptr) {
        warnings << box->text();
        stage = 2;
        box->accept();
      } else if (stage == 2 && dialog != nullptr) {
        dialog->reject();
        return true;
      }
      return false;
    });
    TSaveDialog dialog(nullptr);
    dialog.Filter = "JVQ开机文件(*.DLL)|StartUpRes.dll";
    dialog.Options = {ofOverwritePrompt, ofHideReadOnly, ofPathMustExist, ofNoReadOnlyReturn};
    // Cancelled after the refusal, so Execute reports false, and exactly one warning, starting
    // with the typed path, was shown.
    EXPECT_FALSE(dialog.Execute());
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].startsWith(QString::fromStdString(path)));
  }
}

TEST(RealMessageBox, OneOkButtonTitleCaptionPlainText) {
  QWidget owner;
  const struct {
    QMessageBox::Icon icon;
  } cases[] = {{QMessageBox::NoIcon}, {QMessageBox::Critical}};
  for (const auto& c : cases) {
    // The text format is plain, so the tags stay in the text as typed instead of making the name
    // bold.
    const auto box = BuildMessageBox(c.icon, "Quenbrel", "<b>a.bmp</b> done", &owner);
    EXPECT_EQ(box->windowTitle(), "Quenbrel");
    EXPECT_EQ(box->text(), "<b>a.bmp</b> done");
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->icon(), c.icon);
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->standardButton(box->buttons().front()), QMessageBox::Ok);
    EXPECT_EQ(box->parentWidget(), &owner);
  }
}

TEST(Cursor, HourglassAndBackToDefault) {
  // No override cursor may be left over from an earlier test, since the checks below count on a
  // single level.
  ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
  Screen().SetCursor(crHourGlass);
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  // The layer keeps at most one override: a second hourglass pushes nothing, so a single crDefault
  // clears it back to none.
  Screen().SetCursor(crHourGlass);  // setting it twice stacks nothing
  Screen().SetCursor(crDefault);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(Screen().Cursor(), crDefault);
}

// An object whose events throw, to reach the error box through the message loop itself.
class Thrower : public QObject {
 public:
  // QEvent::User throws the library's Error and the next type a std::bad_alloc; every other event
  // goes to QObject as usual.
  bool event(QEvent* event) override {
    if (event->type() == QEvent::User) throw Error("Read beyond end of file");
    if (event->type() == QEvent::User + 1) throw std::bad_alloc();
    return QObject::event(event);
  }
};

// The offscreen platform draws a frame of 2 pixels around a window and keeps a window's client
// area on its 800 x 800 screen, so a window smaller than the screen shows the centring.
TEST(FormPosition, ScreenCenterCentresTheWindowWithItsFrame) {
  TForm centred;
  centred.SetClientSize(400, 300);
  centred.SetPosition(poScreenCenter);
  centred.Show();
  QWidget& form = *QtWidget(&centred);
  // Processing events lets the offscreen platform place the shown window before its geometry is
  // read.
  QApplication::processEvents();
  const QRect available = form.screen()->availableGeometry();
  const QMargins frame = form.windowHandle()->frameMargins();
  EXPECT_EQ(form.size(), QSize(400, 300));
  EXPECT_EQ(form.frameGeometry().size(), QSize(400, 300).grownBy(frame));
  // The expected corner comes from CentredFramePosition, fed with this screen's available area and
  // the platform's real frame margins. The Manhattan check then allows at most 2 pixels off the
  // true centre for rounding.
  const TPoint centre =
      CentredFramePosition({available.x(), available.y(), available.width(), available.height()},
                           400, 300, {frame.left(), frame.top(), frame.right(), frame.bottom()});
  EXPECT_EQ(form.frameGeometry().topLeft(), QPoint(centre.x, centre.y));
  const QPoint off_centre = form.frameGeometry().center() - available.center();
  EXPECT_LE(off_centre.manhattanLength(), 2) << off_centre.x() << ", " << off_centre.y();

  TForm designed;
  designed.SetClientSize(400, 300);
  // Without SetPosition, a position given before Show is kept as it was.
  QtWidget(&designed)->move(129, 70);
  designed.Show();
  QApplication::processEvents();
  EXPECT_EQ(QtWidget(&designed)->pos(), QPoint(129, 70)) << "poDesigned keeps its place";
}

TEST(DefaultErrorBox, CatchesWhatQtEventsLetOut) {
  ScriptedDialogs dialogs;
  Thrower thrower;
  QEvent user(QEvent::User);
  // sendEvent delivers at once, so both errors are recorded before the checks below.
  QCoreApplication::sendEvent(&thrower, &user);
  QEvent out_of_memory(static_cast<QEvent::Type>(QEvent::User + 1));
  QCoreApplication::sendEvent(&thrower, &out_of_memory);

  ASSERT_EQ(dialogs.Errors().size(), 2u);
  EXPECT_EQ(dialogs.Errors()[0].text, "Read beyond end of file.");
  EXPECT_EQ(dialogs.Errors()[1].text, "Out of memory.");
  for (const auto& error : dialogs.Errors()) EXPECT_EQ(error.caption, "Quenbrel");
}

TEST(Fonts, SongTiFallsBackToAChineseFont) {
  // A negative height asks for a pixel size: -12 gives 12 pixels, and the requested family stays
  // first in the list.
  const QFont font = MakeFont("宋体", -12);
  EXPECT_EQ(font.pixelSize(), 12);
  EXPECT_EQ(font.families().front(), QString::fromUtf8("宋体"));
  const QFontMetrics metrics(font);
  // Each of these characters must have a glyph in the font that is resolved, through fallback if
  // the requested family is absent.
  for (const char32_t c : {U'文', U'件', U'开', U'机', U'宽', U'度', U'：'}) {
    EXPECT_TRUE(metrics.inFontUcs4(c)) << static_cast<std::uint32_t>(c);
  }
  EXPECT_GT(metrics.horizontalAdvance(QString::fromUtf8("打开BMP文件1")), 60);
}

}  // namespace
}  // namespace quenbrel
