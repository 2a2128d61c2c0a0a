// The Qt platform of the desktop layer (widgets/): what lies behind the shared declarations, for
// the platform's own sources and for the tests that look at the Qt widgets themselves.
#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QFont>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTranslator>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "widgets/application.h"
#include "widgets/controls.h"
#include "widgets/dialogs.h"

class QMimeData;

namespace quenbrel {

namespace detail {
// The arguments handed to Qt must outlive its application object, so they sit in a base that
// is built before it.
struct ProgramArguments {
  explicit ProgramArguments(const std::string& program);
  int argc = 1;
  char* argv[2] = {};
  std::string program_name;
};
}  // namespace detail

// Qt's application object, whose notify is the boundary of the message loop: an exception out of
// any event ends up in the default error box.
class TApplication::Platform : private detail::ProgramArguments, public QApplication {
 public:
  explicit Platform(const std::string& program);
  bool notify(QObject* receiver, QEvent* event) override;

  QTranslator qt_texts;
  std::unique_ptr<QTranslator> missing_qt_texts;
};

// The Qt widget behind a control; the peer deletes it with the control.
class TControl::Peer {
 public:
  explicit Peer(QWidget* widget) : widget_(widget) {}
  ~Peer() { delete widget_.data(); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  QWidget* Widget() const { return widget_.data(); }

 private:
  QPointer<QWidget> widget_;
};

// The Qt widget of control; nullptr for nullptr.
inline QWidget* QtWidget(const TControl* control) {
  return control != nullptr ? control->GetPeer().Widget() : nullptr;
}

// The control among root and its descendants whose widget is widget; nullptr when none.
TControl* ControlOfWidget(TControl& root, const QWidget* widget);

// The system colour or the colour value 0x00BBGGRR as Qt's colour.
QColor ToQColor(TColor colour, const QPalette& system);

// The font named face at height: negative for a character height in pixels, positive for a
// cell height, falling back along FontFallbacks.
QFont MakeFont(const std::string& face, int height);

// The local files that a drag carries (file URLs), in their order; empty when it carries none or
// anything besides local files, a folder among them.
std::vector<std::string> DroppedFiles(const QMimeData* data);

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

}  // namespace quenbrel
