// The Win32 platform of the desktop layer (widgets/): what lies behind the shared declarations, for
// the platform's own sources and for the tests that look at the windows themselves.
//
// Every control is a window of its own: the form and the panel are windows of our classes, labels
// are STATIC controls, buttons BUTTON controls, the preview a window of our class that paints the
// working bitmap. Places and sizes are kept at 96 pixels per inch (as the form is designed) and
// scaled to the window's DPI; the preview shows its picture at its natural size in device pixels.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
// windows.h before the system's headers that build on it.
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>
#include <shobjidl.h>
// clang-format on
// The dialog service's MessageBox is ours, not the macro for MessageBoxW.
#undef MessageBox

#include <string>
#include <vector>

#include "widgets/application.h"
#include "widgets/controls.h"
#include "widgets/dialogs.h"

namespace quenbrel {

// UTF-8, as the program keeps its texts, to and from Windows' UTF-16.
std::wstring Widen(const std::string& text);
std::string Narrow(const std::wstring& text);

// The application's share of Win32: the module, the window classes of ours, the COM apartment
// of the file dialogs.
class TApplication::Platform {
 public:
  explicit Platform();
  ~Platform();
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  HINSTANCE instance = nullptr;
  bool com = false;
};

// The window behind a control, and what the control keeps beside it.
class TControl::Peer {
 public:
  Peer(TControl* owner, HWND window);
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  HWND Handle() const { return window_; }
  TControl* Owner() const { return owner_; }
  // The control's place at 96 pixels per inch.
  TRect bounds;
  std::wstring hint;
  // The font the control's window uses; owned by the form that made it.
  HFONT font = nullptr;

 private:
  TControl* owner_;
  HWND window_;
};

// The window of control; nullptr for nullptr.
inline HWND Win32Window(const TControl* control) {
  return control != nullptr ? control->GetPeer().Handle() : nullptr;
}

// The control of ours whose window is window; nullptr for any other window.
TControl* ControlOfWindow(HWND window);

// Pixels at 96 per inch to the window's device pixels and back.
int ToDevice(HWND window, int value);
int FromDevice(HWND window, int value);

// The colour value 0x00BBGGRR of colour, system colours resolved.
COLORREF ToColorRef(TColor colour);

// The first of FontFallbacks(name) that the system has; name itself when it has none of them.
std::wstring InstalledFace(const std::string& name);

// The file dialog's filter entries of a dialog filter: "BMP文件(*.bmp)|*.bmp" gives one entry,
// shown as "BMP文件(*.bmp)", matching "*.bmp".
struct FilterEntry {
  std::wstring description;
  std::wstring patterns;  // separated by ";"
  friend bool operator==(const FilterEntry&, const FilterEntry&) = default;
};
std::vector<FilterEntry> FilterEntries(const std::string& filter);

// The options of the common item dialog (FOS_...) that these settings ask for. The system's own
// defaults are replaced, so that an open dialog with the program's defaults accepts a name that
// does not exist, as the Qt platform's does.
DWORD FileDialogOptions(DialogKind kind, TOpenOptions options);

// The real dialogs: the common item dialogs (IFileOpenDialog, IFileSaveDialog) and MessageBoxW.
class Win32Dialogs : public DialogService {
 public:
  bool RunFileDialog(TOpenDialog& dialog) override;
  void MessageBox(const std::string& caption, const std::string& text) override;
  void ErrorBox(const std::string& caption, const std::string& text) override;
};

// The window that owns a modal box: the active window of ours, else the main form.
HWND BoxOwner();

}  // namespace quenbrel
