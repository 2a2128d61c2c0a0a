// The application object of Quenbrel's desktop layer: its message loop and default error box,
// and the application-wide cursor. One set of declarations for every platform; each platform's
// target (widgets_qt/ over Qt Widgets, widgets_win32/ over Win32) implements what is not inline
// here, and widgets/widgets.cpp what all of them share.
//
// Errors travel as exceptions (bytes/errors.h). An event handler of ours that lets one escape
// ends there, and the application's default error box shows it: its caption is the application
// title, it has an error icon and one OK button, and its text is the error's message with "."
// appended by ErrorBoxText. The window then carries on.
//
// Everything here runs on the one user-interface thread.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quenbrel {

// What raises an event: a control, a form or a menu entry.
class TObject {
 public:
  virtual ~TObject() = default;
};

// An event handler: it gets the object that raised the event.
using TNotifyEvent = std::function<void(TObject* sender)>;

// ---------------------------------------------------------------------------------------------
// Application object

class TForm;

class TApplication {
 public:
  // Only the program's own name reaches the platform: Quenbrel takes no command-line arguments.
  // The title starts as the program's file name; ExeName as ExecutablePath().
  explicit TApplication(const char* program);
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // Gives the application the icon of its MAINICON resource, when it has one, and makes the
  // platform's own texts (file dialogs, the overwrite question, message box buttons) Simplified
  // Chinese where the platform lets the program choose.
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

  // The platform's own application object behind this one.
  class Platform;
  Platform& GetPlatform() const { return *platform_; }

 private:
  void SetPlatformTitle();

  std::string program_name_;
  std::string title_;
  std::string exe_name_;
  std::unique_ptr<Platform> platform_;
  TForm* main_form_ = nullptr;
  std::vector<std::unique_ptr<TForm>> forms_;  // destroyed before the platform's object
};

// The one application object, while it exists.
extern TApplication* Application;

// Shows text in the message box (widgets/dialogs.h), the application title as caption. While it
// is open the pointer is the arrow, also under the hourglass, which comes back when it closes.
void ShowMessage(const std::string& text);

// Runs handler as an event handler of ours: an exception it lets out goes to the default error
// box (rethrown when there is no application object).
void RunHandler(const std::function<void()>& handler);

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

// ---------------------------------------------------------------------------------------------
// The application-wide cursor

enum TCursor { crDefault, crArrow, crHourGlass };

class TScreen {
 public:
  TCursor Cursor() const { return cursor_; }
  // crHourGlass shows the hourglass over every window of the program; crDefault gives each
  // window back its own cursor.
  void SetCursor(TCursor cursor);
  // What the pointer shows over the program's windows: the arrow while a modal box is open
  // (ArrowWhileOpen), else Cursor().
  TCursor ShownCursor() const { return arrow_holds_ > 0 ? crArrow : cursor_; }

 private:
  friend class ArrowWhileOpen;
  void Apply(TCursor shown_before);

  TCursor cursor_ = crDefault;
  int arrow_holds_ = 0;
};

TScreen& Screen();

// Puts the arrow over the whole program for as long as a modal box is open, also under the
// hourglass, which comes back when the box closes.
class ArrowWhileOpen {
 public:
  ArrowWhileOpen();
  ~ArrowWhileOpen();
  ArrowWhileOpen(const ArrowWhileOpen&) = delete;
  ArrowWhileOpen& operator=(const ArrowWhileOpen&) = delete;
};

// The platform's part of the cursor: makes the pointer show shown over the program's windows
// (crDefault: each window's own cursor).
void ShowPointer(TCursor shown);

}  // namespace quenbrel
