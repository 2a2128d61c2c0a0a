// The user's input and the shown pictures on the Win32 platform: the mouse and key messages a
// user's input brings, sent to the controls' windows, and WM_PRINTCLIENT into a DIB.
#include "widgets_testing/user_input.h"
#include "widgets_win32/win32_widgets.h"

namespace quenbrel::test {

namespace {

// Packs a client point the way mouse messages carry it. Each coordinate is first cut to a signed
// 16-bit value, so -5 travels as 0xFFFB and reads back as -5 when the receiver takes the word as a
// short.
LPARAM At(int x, int y) {
  return MAKELPARAM(static_cast<WORD>(static_cast<short>(x)),
                    static_cast<WORD>(static_cast<short>(y)));
}

// Gives the middle of the window's client area in device pixels; for a client area of 200 by 100
// that is (100, 50).
LPARAM Middle(HWND window) {
  RECT client;
  GetClientRect(window, &client);
  return At(client.right / 2, client.bottom / 2);
}

// Delivers a key press as the message loop does: through IsDialogMessageW of the form first.
void PressKey(HWND target, WPARAM key, bool shift) {
  BYTE keys[256];
  GetKeyboardState(keys);
  // Shift is set in the thread's keyboard state, so whatever handles the key sees it through
  // GetKeyState; the saved state goes back once both messages are handled.
  const BYTE saved = keys[VK_SHIFT];
  keys[VK_SHIFT] = shift ? 0x80 : 0;
  SetKeyboardState(keys);
  MSG message{target, WM_KEYDOWN, key, 1, 0, {}};
  HWND form = GetAncestor(target, GA_ROOT);
  // The form may take the key itself, as it does Tab; the message is translated and dispatched to
  // the target only when the form does not take it.
  if (form == nullptr || !IsDialogMessageW(form, &message)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  message.message = WM_KEYUP;
  message.lParam = static_cast<LPARAM>(0xC0000001u);
  if (form == nullptr || !IsDialogMessageW(form, &message)) DispatchMessageW(&message);
  keys[VK_SHIFT] = saved;
  SetKeyboardState(keys);
  // Handles whatever the key posted, so its effects are in place when this returns.
  Application->ProcessMessages();
}

}  // namespace

// Both messages are sent, not posted, so the control handles the press and then the release at its
// middle before the queue is pumped.
void UserClick(TControl* control) {
  HWND window = Win32Window(control);
  SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, Middle(window));
  SendMessageW(window, WM_LBUTTONUP, 0, Middle(window));
  Application->ProcessMessages();
}

// The press lands in the middle and the release at release_at, which is in the control's own units
// and is scaled to its window's DPI. A point outside the client area lets a test release off the
// control.
void UserPressRelease(TControl* control, TPoint release_at) {
  HWND window = Win32Window(control);
  SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, Middle(window));
  SendMessageW(window, WM_LBUTTONUP, 0,
               At(ToDevice(window, release_at.x), ToDevice(window, release_at.y)));
  Application->ProcessMessages();
}

void UserRightClick(TControl* control) {
  HWND window = Win32Window(control);
  SendMessageW(window, WM_RBUTTONDOWN, MK_RBUTTON, Middle(window));
  SendMessageW(window, WM_RBUTTONUP, 0, Middle(window));
  Application->ProcessMessages();
}

// Only queues the press and the release; nothing handles them until a message loop next runs.
void PostClick(TControl* control) {
  HWND window = Win32Window(control);
  PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, Middle(window));
  PostMessageW(window, WM_LBUTTONUP, 0, Middle(window));
}

// With back set, Shift is held, so the Tab moves to the previous stop.
void UserTab(bool back) { PressKey(GetFocus(), VK_TAB, back); }

void UserHelpKey(TControl* control) {
  // The control takes the focus first, so the F1 goes to it.
  SetFocus(Win32Window(control));
  PressKey(Win32Window(control), VK_F1, false);
}

bool Activate(TForm& form) {
  HWND window = Win32Window(&form);
  // Where the desktop hands the focus over by events of its own (X's, under wine), the window
  // is active and has its focus only once they have come: wait for them, a while.
  for (int tries = 0; tries < 300; ++tries) {
    // Up to 300 rounds with a 10 ms sleep each, about three seconds plus the pumping. An early
    // true needs the form active and the focus on one of its children.
    SetForegroundWindow(window);
    SetActiveWindow(window);
    Application->ProcessMessages();
    const HWND focus = GetFocus();
    if (GetActiveWindow() == window && focus != nullptr && IsChild(window, focus)) return true;
    Sleep(10);
  }
  // Once the rounds run out the focus no longer matters: an active form is enough.
  return GetActiveWindow() == window;
}

TControl* FocusedControl(TForm& form) {
  HWND focus = GetFocus();
  // Gives null when nothing has the focus or the focus lies outside the form; ControlOfWindow also
  // gives null for a window that is none of ours.
  if (focus == nullptr || !IsChild(Win32Window(&form), focus)) return nullptr;
  return ControlOfWindow(focus);
}

ShownPicture Grab(TControl* control) {
  HWND window = Win32Window(control);
  RECT client;
  GetClientRect(window, &client);
  ShownPicture shown{client.right, client.bottom, {}};
  // An empty client area yields the size with no colours.
  if (shown.width <= 0 || shown.height <= 0) return shown;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = shown.width;
  info.bmiHeader.biHeight = -shown.height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP picture = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ previous = SelectObject(dc, picture);
  SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
  // The window drew into the section through GDI; GdiFlush completes any batched drawing before
  // the bits are read.
  GdiFlush();
  const auto* words = static_cast<const std::uint32_t*>(bits);
  const std::size_t count =
      static_cast<std::size_t>(shown.width) * static_cast<std::size_t>(shown.height);
  shown.colours.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t word = words[i];  // 0x00RRGGBB
    // Swaps the red and blue bytes, so 0x00112233 becomes 0x00332211. Because of the negative
    // height, rows run from the top, left to right.
    shown.colours.push_back((word >> 16 & 0xFF) | (word & 0xFF00) | (word & 0xFF) << 16);
  }
  SelectObject(dc, previous);
  DeleteObject(picture);
  DeleteDC(dc);
  return shown;
}

// clWindow and clWindowText resolve to the current system colours; any other colour keeps its low
// 24 bits.
std::uint32_t SystemColour(TColor colour) { return ToColorRef(colour); }

}  // namespace quenbrel::test
