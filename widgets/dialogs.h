// The file dialogs and message boxes of Quenbrel's desktop layer, behind one replaceable
// DialogService, so that tests script them (widgets_testing/scripted_dialogs.h). Each platform
// gives the real service (PlatformDialogs).
//
// Everything here runs on the one user-interface thread.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>

namespace quenbrel {

class TControl;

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
  explicit TOpenDialog(TControl* owner) : TOpenDialog(owner, DialogKind::Open) {}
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
  TControl* Owner() const { return owner_; }

 protected:
  TOpenDialog(TControl* owner, DialogKind kind) : owner_(owner), kind_(kind) {}

 private:
  TControl* owner_;
  DialogKind kind_;
};

class TSaveDialog : public TOpenDialog {
 public:
  explicit TSaveDialog(TControl* owner) : TOpenDialog(owner, DialogKind::Save) {}
};

// The seam between the program and its modal dialogs. The real one builds Qt dialogs; tests
// install a scripted one (widgets_testing/scripted_dialogs.h).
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

// The platform's real dialogs and boxes.
DialogService& PlatformDialogs();

}  // namespace quenbrel
