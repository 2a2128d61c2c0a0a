// The application object and the cursor over Win32: the message loop (GetMessageW, with
// IsDialogMessageW so that Tab walks the buttons), the pump (PeekMessageW / DispatchMessageW),
// the hourglass (LoadCursorW(IDC_WAIT)).
#include "files/paths.h"
#include "widgets_win32/win32_widgets.h"

namespace quenbrel {

namespace {

// The form a message belongs to, for IsDialogMessageW.
HWND TopLevelOf(HWND window) {
  HWND top = window != nullptr ? GetAncestor(window, GA_ROOT) : nullptr;
  return top != nullptr && ControlOfWindow(top) != nullptr ? top : nullptr;
}

void Dispatch(MSG& message) {
  HWND form = TopLevelOf(message.hwnd);
  if (form != nullptr && IsDialogMessageW(form, &message)) return;
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

}  // namespace

std::wstring Widen(const std::string& text) {
  if (text.empty()) return {};
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

std::string Narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), length,
                      nullptr, nullptr);
  return narrow;
}

TApplication::Platform::Platform() : instance(GetModuleHandleW(nullptr)) {
  // The manifest asks for per-monitor DPI awareness; a program without it (the tests) asks here.
  SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);
  // The common item dialogs are COM objects of the one user-interface thread.
  com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
}

TApplication::Platform::~Platform() {
  if (com) CoUninitialize();
}

TApplication::TApplication(const char* program)
    : program_name_(program != nullptr && *program != '\0' ? program : "quenbrel"),
      title_(ExtractFileName(program_name_)),
      exe_name_(ExecutablePath()),
      platform_(std::make_unique<Platform>()) {
  Application = this;
}

TApplication::~TApplication() {
  // The forms' windows go before the COM apartment does.
  forms_.clear();
  if (Application == this) Application = nullptr;
}

// The icon comes from the resource MAINICON through the form's window class; the system's
// dialogs speak the user's language, which a program cannot choose for them.
void TApplication::Initialize() {}

// A Win32 program's task-bar button shows its main window's caption: the title has nothing else
// to name.
void TApplication::SetPlatformTitle() {}

int TApplication::Run() {
  if (main_form_ == nullptr) return 0;
  main_form_->Show();
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) Dispatch(message);
  return 0;
}

void TApplication::ProcessMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // For the loop of Run, which ends on it.
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    Dispatch(message);
  }
}

// Our windows answer WM_SETCURSOR from Screen().ShownCursor(); setting the cursor here shows it at
// once, without waiting for the pointer to move. Back at crDefault the next move gives each window
// its own cursor again.
void ShowPointer(TCursor shown) {
  SetCursor(LoadCursorW(nullptr, shown == crHourGlass ? IDC_WAIT : IDC_ARROW));
}

}  // namespace quenbrel
