// The dialogs and boxes over Qt: QFileDialog, always Qt's own, and QMessageBox.
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>
#include <algorithm>

#include "files/paths.h"
#include "widgets_qt/qt_text.h"
#include "widgets_qt/qt_widgets.h"

namespace quenbrel {

namespace {

QWidget* BoxOwner() {
  if (QWidget* active = QApplication::activeWindow()) return active;
  // The program's main form, when no window of it is active.
  return Application != nullptr ? QtWidget(Application->MainForm()) : nullptr;
}

QtDialogs& RealDialogs() {
  static QtDialogs dialogs;
  return dialogs;
}

// Qt's file list writes the modification date in the words of the system's locale, English
// under the usual "C"; every other text of the dialog is Chinese, so the date follows the
// application's locale as well.
class DatesInTheApplicationsLocale : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;

  QVariant data(const QModelIndex& index, int role) const override {
    constexpr int kDateColumn = 3;
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (role != Qt::DisplayRole || index.column() != kDateColumn || files == nullptr) {
      return QIdentityProxyModel::data(index, role);
    }
    return QLocale().toString(files->lastModified(mapToSource(index)), QLocale::ShortFormat);
  }
};

// A Qt file dialog that also checks what Qt leaves unchecked before it accepts.
class FileDialog : public QFileDialog {
 public:
  FileDialog(QWidget* owner, DialogKind kind, TOpenOptions options)
      : QFileDialog(owner), kind_(kind), options_(options) {}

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

bool IsReadOnlyFile(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  // The write bits count too: root may write anywhere, but a file without them is read-only.
  return (info.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0;
}

}  // namespace

DialogService& PlatformDialogs() { return RealDialogs(); }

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
  auto dialog = std::make_unique<FileDialog>(QtWidget(settings.Owner()), settings.Kind(), options);
  // Qt's own dialog on every desktop, so that the checks of FileDialog::accept always apply.
  dialog->setOption(QFileDialog::DontUseNativeDialog, true);
  dialog->setOption(QFileDialog::HideNameFilterDetails, true);
  dialog->setProxyModel(new DatesInTheApplicationsLocale(dialog.get()));
  dialog->setModal(true);
  if (settings.Kind() == DialogKind::Save) {
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setOption(QFileDialog::DontConfirmOverwrite, !options.Contains(ofOverwritePrompt));
  } else {
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(options.Contains(ofFileMustExist) ? QFileDialog::ExistingFile
                                                          : QFileDialog::AnyFile);
  }
  const QStringList filters = NameFilters(settings.Filter);
  if (!filters.isEmpty()) {
    dialog->setNameFilters(filters);
    const auto index = std::clamp<qsizetype>(settings.FilterIndex - 1, 0, filters.size() - 1);
    dialog->selectNameFilter(filters[index]);
  }
  if (!settings.InitialDir.empty()) dialog->setDirectory(ToQ(settings.InitialDir));
  if (!settings.Title.empty()) dialog->setWindowTitle(ToQ(settings.Title));
  if (!settings.DefaultExt.empty()) dialog->setDefaultSuffix(ToQ(settings.DefaultExt));
  if (!settings.FileName.empty()) dialog->selectFile(ToQ(settings.FileName));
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
  if (options.Contains(ofPathMustExist) || options.Contains(ofFileMustExist)) {
    std::string folder = ExtractFilePath(path);
    if (!folder.empty() && !IsFolder(folder)) {
      return path + "\n文件夹不存在。\n请检查路径后重试。";
    }
  }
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
  box->setWindowModality(owner != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
  return box;
}

bool QtDialogs::RunFileDialog(TOpenDialog& settings) {
  const auto dialog = BuildFileDialog(settings);
  if (dialog->exec() != QDialog::Accepted) return false;
  const QStringList files = dialog->selectedFiles();
  if (files.isEmpty()) return false;
  settings.FileName = files.first().toStdString();
  return true;
}

void QtDialogs::MessageBox(const std::string& caption, const std::string& text) {
  BuildMessageBox(QMessageBox::NoIcon, caption, text, BoxOwner())->exec();
}

void QtDialogs::ErrorBox(const std::string& caption, const std::string& text) {
  BuildMessageBox(QMessageBox::Critical, caption, text, BoxOwner())->exec();
}

}  // namespace quenbrel
