// The controls over Win32: the form and the panel are windows of our classes, labels STATIC
// controls (SS_NOTIFY, so that they see the pointer), buttons BUTTON controls, the preview a window
// of our class painting the working bitmap with SetDIBitsToDevice. Tooltips come from one
// TOOLTIPS_CLASS window per form; dropped files from DragAcceptFiles / WM_DROPFILES.
#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>

#include "widgets_win32/win32_widgets.h"

namespace quenbrel {

namespace {

// The window property that links a window to its TControl. Peer sets it, ControlOfWindow reads it,
// and ~Peer removes it before the window is destroyed.
constexpr wchar_t kControlProperty[] = L"Quenbrel.Control";
constexpr wchar_t kFormClass[] = L"QuenbrelForm";
constexpr wchar_t kPanelClass[] = L"QuenbrelPanel";
constexpr wchar_t kImageClass[] = L"QuenbrelImage";
constexpr UINT kRunDrop = WM_APP + 1;  // a drop taken, handed on from the message loop

LRESULT CALLBACK ContainerProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK ImageProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

// Registers the three classes once per process, before the first window is created; both
// CreateChild and the form's constructor call it. The panel's class is the form's without the
// icon, and the image's class is the panel's with ImageProc as its procedure.
void RegisterClasses() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  WNDCLASSEXW form{};
  form.cbSize = sizeof(form);
  form.lpfnWndProc = ContainerProc;
  form.hInstance = Instance();
  form.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  form.lpszClassName = kFormClass;
  // The application's icon, MAINICON, for the window and its task-bar button.
  form.hIcon = LoadIconW(Instance(), L"MAINICON");
  form.hIconSm = static_cast<HICON>(LoadImageW(Instance(), L"MAINICON", IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  RegisterClassExW(&form);
  WNDCLASSEXW panel = form;
  panel.lpszClassName = kPanelClass;
  panel.hIcon = nullptr;
  panel.hIconSm = nullptr;
  RegisterClassExW(&panel);
  WNDCLASSEXW image = panel;
  image.lpfnWndProc = ImageProc;
  image.lpszClassName = kImageClass;
  RegisterClassExW(&image);
}

// A brush for a colour of ours; the program has few colours, so they are kept.
HBRUSH BrushOf(TColor colour) {
  // The system colours use the system's brushes. Every other colour gets one solid brush, created
  // on first use and returned again on each later call for that colour.
  switch (colour) {
    case clWindow:
      return GetSysColorBrush(COLOR_WINDOW);
    case clWindowText:
      return GetSysColorBrush(COLOR_WINDOWTEXT);
    default:
      break;
  }
  static std::map<TColor, HBRUSH> brushes;
  HBRUSH& brush = brushes[colour];
  if (brush == nullptr) brush = CreateSolidBrush(ToColorRef(colour));
  return brush;
}

// The colour a control's window fills its background with.
TColor ColourOf(const TControl* control) {
  // Walks up the parents to the nearest form or panel, so a label in a panel gets the panel's
  // colour; a null control gives clWindow.
  if (const auto* form = dynamic_cast<const TForm*>(control)) return form->Color();
  if (const auto* panel = dynamic_cast<const TPanel*>(control)) return panel->Color();
  return control != nullptr ? ColourOf(control->Parent()) : clWindow;
}

// The topmost ancestor, which is the form for any control placed on one; a control with no parent
// is its own root.
TControl* RootOf(TControl* control) {
  while (control != nullptr && control->Parent() != nullptr) control = control->Parent();
  return control;
}

// Forms keep their tooltip window and their font in their peer; the controls share them.
struct FormShare {
  // The one tooltip window of the form, which every control's hint is added to.
  HWND tooltip = nullptr;
  // The form's current font, made by MakeFont; SetFont replaces it and ~TControl deletes it.
  HFONT font = nullptr;
  // Set on the first Show, so the tab order and the centring are done only once.
  bool shown = false;
  // The focused child saved when the form is deactivated, given the focus again on activation.
  HWND last_focus = nullptr;
};
// Entries are keyed by the form. TForm's constructor creates one, and ~TControl extracts it.
std::map<const TControl*, FormShare>& Shares() {
  static std::map<const TControl*, FormShare> shares;
  return shares;
}
// Null for a control whose root has no entry.
FormShare* ShareOf(TControl* control) {
  auto found = Shares().find(RootOf(control));
  return found != Shares().end() ? &found->second : nullptr;
}

// Peer bounds are kept in 96-DPI units and scaled to the window's DPI here; at 144 DPI a left of
// 10 becomes 15 device pixels.
void ApplyBounds(TControl& control) {
  HWND window = Win32Window(&control);
  const TRect& place = control.GetPeer().bounds;
  SetWindowPos(window, nullptr, ToDevice(window, place.left), ToDevice(window, place.top),
               ToDevice(window, place.width), ToDevice(window, place.height),
               SWP_NOZORDER | SWP_NOACTIVATE);
}

// A label's size: its caption's in the form's font.
void FitLabel(TLabel& label) {
  // Measures the caption in the control's font, stores the size back in 96-DPI units, and resizes
  // the window in device pixels, keeping its position.
  HWND window = Win32Window(&label);
  const std::wstring text = Widen(label.Caption());
  HDC dc = GetDC(window);
  // The control's font; the system's while the form has set none.
  auto* font = reinterpret_cast<HGDIOBJ>(SendMessageW(window, WM_GETFONT, 0, 0));
  HGDIOBJ previous = SelectObject(dc, font != nullptr ? font : GetStockObject(DEFAULT_GUI_FONT));
  SIZE size{};
  // An empty caption keeps the height of a line.
  GetTextExtentPoint32W(dc, text.empty() ? L" " : text.c_str(),
                        text.empty() ? 1 : static_cast<int>(text.size()), &size);
  // An empty caption is measured as one space for the line height and then given no width.
  if (text.empty()) size.cx = 0;
  SelectObject(dc, previous);
  ReleaseDC(window, dc);
  TRect& place = label.GetPeer().bounds;
  place.width = FromDevice(window, size.cx);
  place.height = FromDevice(window, size.cy);
  SetWindowPos(window, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Gives every window under root the form's font and its places at the window's DPI again.
void Relayout(TControl& root, HFONT font) {
  // Goes depth first through every descendant. Labels are refitted after the new font arrives,
  // because their size depends on it.
  for (TControl* control : root.Controls()) {
    SendMessageW(Win32Window(control), WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    ApplyBounds(*control);
    if (auto* label = dynamic_cast<TLabel*>(control)) FitLabel(*label);
    Relayout(*control, font);
  }
}

// Builds the font for the window's DPI.
HFONT MakeFont(const TFont& font, HWND window) {
  LOGFONTW face{};
  // A negative height keeps its sign and is scaled by its magnitude, so -12 at 144 DPI becomes
  // -18.
  face.lfHeight = font.height < 0 ? -ToDevice(window, -font.height) : ToDevice(window, font.height);
  // Any character set: the face's own covers the Chinese captions.
  face.lfCharSet = DEFAULT_CHARSET;
  face.lfQuality = CLEARTYPE_QUALITY;
  const std::wstring name = InstalledFace(font.name);
  // Copies at most LF_FACESIZE - 1 characters into the zeroed struct, so a longer name is cut but
  // stays terminated.
  wcsncpy(face.lfFaceName, name.c_str(), LF_FACESIZE - 1);
  return CreateFontIndirectW(&face);
}

// ---- the preview's and every control's context menu

bool ShowPopup(TControl* control, LPARAM at) {
  // Returns true whenever the control has a menu, even if nothing is chosen, so the caller does
  // not pass the message on.
  if (control == nullptr || control->PopupMenu() == nullptr) return false;
  HWND window = Win32Window(control);
  // The coordinates are read as signed, so screens left of or above the primary one give negative
  // positions.
  POINT point{static_cast<short>(LOWORD(at)), static_cast<short>(HIWORD(at))};
  if (at == -1) {  // the menu key: at the control's middle
    RECT client;
    GetClientRect(window, &client);
    point = {client.right / 2, client.bottom / 2};
    ClientToScreen(window, &point);
  }
  HMENU menu = CreatePopupMenu();
  const auto& items = control->PopupMenu()->Items();
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Command ids start at 1 because TrackPopupMenu with TPM_RETURNCMD returns 0 when nothing is
    // chosen; choosing id 3 clicks items[2].
    AppendMenuW(menu, MF_STRING | (items[i]->Checked() ? MF_CHECKED : MF_UNCHECKED), i + 1,
                Widen(items[i]->Caption()).c_str());
  }
  const auto chosen = static_cast<std::size_t>(
      TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, point.x, point.y, 0, window, nullptr));
  DestroyMenu(menu);
  if (chosen >= 1 && chosen <= items.size()) items[chosen - 1]->Click();
  return true;
}

// Returns false at crDefault, so the caller lets DefWindowProcW show the class's cursor.
bool SetShownCursor() {
  const TCursor shown = Screen().ShownCursor();
  if (shown == crDefault) return false;
  SetCursor(LoadCursorW(nullptr, shown == crHourGlass ? IDC_WAIT : IDC_ARROW));
  return true;
}

// ---- files dropped from the desktop

struct DropSite {
  // One entry is added for each call of AcceptFileDrops; ~Peer removes the entries of its owner.
  TControl* control;
  TDropQuery can_take;
  TDropEvent on_drop;
};
std::vector<DropSite>& DropSites() {
  static std::vector<DropSite> sites;
  return sites;
}
// A linear search that returns the first entry for the control.
const DropSite* SiteOf(const TControl* control) {
  for (const DropSite& site : DropSites()) {
    if (site.control == control) return &site;
  }
  return nullptr;
}

struct PendingDrop {
  TControl* site;
  TControl* sender;
  // Kept so that RunDrop can tell whether the sender's window is still there and still belongs to
  // the same control.
  HWND sender_window;
  std::vector<std::string> files;
};

// The innermost window of ours under point (client coordinates of window).
HWND WindowAt(HWND window, POINT point) {
  // Descends through the visible children containing the point, mapping it into each child's
  // client coordinates, and stops where no deeper child holds it.
  for (;;) {
    HWND child = ChildWindowFromPointEx(window, point, CWP_SKIPINVISIBLE);
    if (child == nullptr || child == window) return window;
    MapWindowPoints(window, child, &point, 1);
    window = child;
  }
}

// A drop is taken only when every path is a non-empty path to a non-folder. It goes to the nearest
// site at or above the control under the point, and only if that site's can_take agrees.
void TakeDrop(HWND form, HDROP drop) {
  POINT point{};
  DragQueryPoint(drop, &point);
  std::vector<std::string> files;
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  bool only_files = count > 0;
  for (UINT i = 0; i < count && only_files; ++i) {
    // Room for the terminator; the resize then trims the string to the characters copied.
    std::wstring path(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
    path.resize(DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size())));
    // A folder is no picture and no container; a missing file is taken, and shows as missing.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (path.empty() ||
        (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)) {
      only_files = false;
    }
    files.push_back(Narrow(path));
  }
  // Releases the drop handle. Every query on it must come before this line, even for a drop that
  // is refused.
  DragFinish(drop);
  if (!only_files) return;
  // The drop point is in the form's client coordinates, as WindowAt expects.
  TControl* sender = ControlOfWindow(WindowAt(form, point));
  const DropSite* site = nullptr;
  for (TControl* control = sender; control != nullptr && site == nullptr;
       control = control->Parent()) {
    site = SiteOf(control);
  }
  if (site == nullptr || !site->can_take(sender, files)) return;
  // Handed on from the loop, so that Explorer does not wait for what the drop starts.
  auto pending = std::make_unique<PendingDrop>(
      PendingDrop{site->control, sender, Win32Window(sender), std::move(files)});
  // On success RunDrop takes ownership of the PendingDrop; if posting fails, the unique_ptr frees
  // it here.
  if (PostMessageW(form, kRunDrop, 0, reinterpret_cast<LPARAM>(pending.get()))) pending.release();
}

void RunDrop(LPARAM lparam) {
  // Takes back ownership of the PendingDrop posted by TakeDrop, which is freed on every path out.
  const std::unique_ptr<PendingDrop> pending(reinterpret_cast<PendingDrop*>(lparam));
  // Nothing is taken for a control deleted meanwhile.
  const DropSite* site = SiteOf(pending->site);
  // The window handle could now belong to another control, so the control found through it must
  // still be the sender.
  if (site == nullptr || !IsWindow(pending->sender_window) ||
      ControlOfWindow(pending->sender_window) != pending->sender) {
    return;
  }
  // The handler is copied out first, because running it may change DropSites and leave site
  // dangling.
  const TDropEvent on_drop = site->on_drop;
  RunHandler([&] { on_drop(pending->sender, pending->files); });
}

// ---- window procedures

void ActivateForm(TControl& form, bool active) {
  // Deactivation saves the focused child. Activation restores that child if its window still
  // exists, and otherwise gives the focus to the first control in tab order.
  FormShare* share = ShareOf(&form);
  if (share == nullptr) return;
  HWND window = Win32Window(&form);
  if (!active) {
    HWND focus = GetFocus();
    if (focus != nullptr && IsChild(window, focus)) share->last_focus = focus;
    return;
  }
  if (share->last_focus != nullptr && IsWindow(share->last_focus)) {
    SetFocus(share->last_focus);
    return;
  }
  const std::vector<TControl*> order = TabOrderOf(form);
  if (!order.empty()) SetFocus(Win32Window(order.front()));
}

LRESULT ContainerMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  TControl* control = ControlOfWindow(window);
  if (control == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  switch (message) {
    case WM_COMMAND:
      // Clicks from a BUTTON child carry its window in lparam; the command runs only for a
      // TBitBtn.
      if (HIWORD(wparam) == BN_CLICKED && lparam != 0) {
        if (auto* button =
                dynamic_cast<TBitBtn*>(ControlOfWindow(reinterpret_cast<HWND>(lparam)))) {
          button->Click(button);
        }
        return 0;
      }
      break;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      HDC dc = reinterpret_cast<HDC>(wparam);
      // Child labels and buttons draw their text in the system text colour over this container's
      // colour, and the returned brush fills the rest.
      SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      SetBkColor(dc, ToColorRef(ColourOf(control)));
      return reinterpret_cast<LRESULT>(BrushOf(ColourOf(control)));
    }
    case WM_ERASEBKGND: {
      RECT client;
      GetClientRect(window, &client);
      FillRect(reinterpret_cast<HDC>(wparam), &client, BrushOf(ColourOf(control)));
      // Returning 1 tells the system the background is erased.
      return 1;
    }
    case WM_PAINT:
      // Only a panel paints its bevel here; a form's WM_PAINT goes to DefWindowProcW.
      if (dynamic_cast<TPanel*>(control) != nullptr) {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        RECT client;
        GetClientRect(window, &client);
        DrawEdge(dc, &client, BDR_RAISEDINNER, BF_RECT);  // the raised bevel of 1 pixel
        EndPaint(window, &paint);
        return 0;
      }
      break;
    case WM_SETCURSOR:
      if (SetShownCursor()) return TRUE;
      break;
    case WM_CONTEXTMENU:
      // wparam is the window that was clicked, which may be a child of this container, so that
      // child's menu is shown.
      if (ShowPopup(ControlOfWindow(reinterpret_cast<HWND>(wparam)), lparam)) return 0;
      break;
    case WM_SIZE:
      control->AlignControls();
      return 0;
    case WM_ACTIVATE:
      ActivateForm(*control, LOWORD(wparam) != WA_INACTIVE);
      return 0;
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      // The form's font is remade at the new DPI, which also lays out the children again; the
      // window then takes the rectangle the system suggests.
      if (auto* form = dynamic_cast<TForm*>(control)) form->SetFont(form->Font());
      SetWindowPos(window, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_DROPFILES:
      TakeDrop(window, reinterpret_cast<HDROP>(wparam));
      return 0;
    case kRunDrop:
      RunDrop(lparam);
      return 0;
    case WM_DESTROY:
      // Destroying the main form posts the quit message that ends Run's loop.
      if (Application != nullptr && Application->MainForm() == control) PostQuitMessage(0);
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK ContainerProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // An exception never unwinds through the system's frames: it ends here, in the error box.
  try {
    return ContainerMessage(window, message, wparam, lparam);
  } catch (...) {
    if (Application != nullptr) Application->ShowException(std::current_exception());
    return 0;
  }
}

// Paints the visible part of the picture, target (device pixels of the control), from view whose
// top-left corner lies at origin: rows of 0x00RRGGBB words, as a 32-bit DIB wants them.
void PaintPicture(HDC dc, const BitmapView& view, POINT origin, const RECT& target) {
  // target is in client coordinates and lies within the picture, so with origin (10, 20) and
  // target at (15, 30) the copy starts at picture column 5, row 10.
  const int width = target.right - target.left;
  const int height = target.bottom - target.top;
  std::vector<std::uint32_t> rows(static_cast<std::size_t>(width) *
                                  static_cast<std::size_t>(height));
  std::uint32_t colours[256];
  if (!view.true_colour) {
    // Indices beyond the palette show black.
    std::fill(std::begin(colours), std::end(colours), 0u);
    for (std::size_t i = 0; i < view.palette.size() && i < 256; ++i) {
      const std::uint32_t c = view.palette[i];
      // Swaps the low and high bytes of each palette entry, so 0x00332211 becomes 0x00112233.
      colours[i] = (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
    }
  }
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row =
        view.pixels + static_cast<std::size_t>(target.top - origin.y + y) * view.stride;
    std::uint32_t* out =
        rows.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    const auto first = static_cast<std::size_t>(target.left - origin.x);
    for (int x = 0; x < width; ++x) {
      const std::size_t column = first + static_cast<std::size_t>(x);
      if (view.true_colour) {
        // Bytes R, G, B, 0xFF.
        const std::uint8_t* pixel = row + column * 4;
        out[x] = static_cast<std::uint32_t>(pixel[0]) << 16 |
                 static_cast<std::uint32_t>(pixel[1]) << 8 | pixel[2];
      } else {
        out[x] = colours[row[column]];
      }
    }
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  // The header's negative height makes rows.data() the top row, as it was filled.
  SetDIBitsToDevice(dc, target.left, target.top, static_cast<DWORD>(width),
                    static_cast<DWORD>(height), 0, 0, 0, static_cast<UINT>(height), rows.data(),
                    &info, DIB_RGB_COLORS);
}

// Paints area of the preview into screen: off screen first, so that the picture never flickers
// through the background.
void PaintImage(TImage& image, HWND window, HDC screen, const RECT& area) {
  // Everything is drawn into a buffer the size of area. The viewport offset lets the drawing use
  // client coordinates while landing at the buffer's corner.
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  if (width <= 0 || height <= 0) return;
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP buffer = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ previous = SelectObject(dc, buffer);
  SetViewportOrgEx(dc, -area.left, -area.top, nullptr);
  // The part of area that the picture leaves free shows the parent's colour.
  FillRect(dc, &area, BrushOf(ColourOf(image.Parent())));
  const BitmapView view = image.Shown();
  if (view.pixels != nullptr) {
    RECT client;
    GetClientRect(window, &client);
    // At its natural size in device pixels, centred by the same rule as PictureOrigin.
    const POINT origin =
        image.Center() ? POINT{(client.right - view.width) / 2, (client.bottom - view.height) / 2}
                       : POINT{0, 0};
    const RECT picture{origin.x, origin.y, origin.x + view.width, origin.y + view.height};
    RECT target;
    if (IntersectRect(&target, &picture, &area)) PaintPicture(dc, view, origin, target);
  }
  // The origin is reset so BitBlt reads the buffer from its own corner.
  SetViewportOrgEx(dc, 0, 0, nullptr);
  BitBlt(screen, area.left, area.top, width, height, dc, 0, 0, SRCCOPY);
  SelectObject(dc, previous);
  DeleteObject(buffer);
  DeleteDC(dc);
}

LRESULT CALLBACK ImageProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  try {
    auto* image = dynamic_cast<TImage*>(ControlOfWindow(window));
    if (image != nullptr) {
      switch (message) {
        case WM_ERASEBKGND:
          // Nothing is erased, because WM_PAINT covers the whole update area through the buffer.
          return 1;
        case WM_PAINT: {
          PAINTSTRUCT paint;
          HDC dc = BeginPaint(window, &paint);
          PaintImage(*image, window, dc, paint.rcPaint);
          EndPaint(window, &paint);
          return 0;
        }
        case WM_PRINTCLIENT: {
          RECT client;
          GetClientRect(window, &client);
          // Paints the whole client area into the caller's DC, which is how the window's picture
          // is captured.
          PaintImage(*image, window, reinterpret_cast<HDC>(wparam), client);
          return 0;
        }
        case WM_CONTEXTMENU:
          if (ShowPopup(image, lparam)) return 0;
          break;
        default:
          break;
      }
    }
    return DefWindowProcW(window, message, wparam, lparam);
  } catch (...) {
    if (Application != nullptr) Application->ShowException(std::current_exception());
    return 0;
  }
}

// A label reports a click when the left button is pressed and released over it, as the Qt
// platform's does; the STATIC control would report the press alone.
LRESULT CALLBACK LabelProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR /*id*/,
                           DWORD_PTR data) {
  try {
    // The label pointer that the constructor passed to SetWindowSubclass.
    auto* label = reinterpret_cast<TLabel*>(data);
    // One static shared by every label, so only one press is tracked at a time; capture makes the
    // release arrive even off the label.
    static HWND pressed = nullptr;
    switch (message) {
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK:
        pressed = window;
        SetCapture(window);
        return 0;
      case WM_LBUTTONUP: {
        const bool was_pressed = pressed == window;
        pressed = nullptr;
        if (GetCapture() == window) ReleaseCapture();
        RECT client;
        GetClientRect(window, &client);
        const POINT at{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
        // A release outside the client area, say at (-3, 5), ends the press without a click.
        if (was_pressed && PtInRect(&client, at)) label->Click(label);
        return 0;
      }
      case WM_CAPTURECHANGED:
        // Losing the capture to another window forgets the press.
        if (pressed == window) pressed = nullptr;
        break;
      case WM_NCDESTROY:
        RemoveWindowSubclass(window, LabelProc, 0);
        break;
      default:
        break;
    }
    return DefSubclassProc(window, message, wparam, lparam);
  } catch (...) {
    if (Application != nullptr) Application->ShowException(std::current_exception());
    return 0;
  }
}

// A window's text (a label's or button's caption, the form's) as UTF-8.
std::string WindowText(HWND window) {
  // Room for the terminator; the resize then trims the string to the length copied.
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return Narrow(text);
}

// Creates a visible child of the parent's window with no size; ApplyBounds sizes it later. It
// takes the form's font if the form has one, and throws if creation fails.
HWND CreateChild(const wchar_t* window_class, DWORD style, DWORD extended, const TControl* parent,
                 const std::string& text = {}) {
  RegisterClasses();
  HWND window = CreateWindowExW(extended, window_class, Widen(text).c_str(),
                                WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | style, 0, 0, 0, 0,
                                Win32Window(parent), nullptr, Instance(), nullptr);
  if (window == nullptr) throw std::runtime_error("CreateWindowExW failed");
  if (FormShare* share = ShareOf(const_cast<TControl*>(parent))) {
    if (share->font != nullptr) {
      SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(share->font), FALSE);
    }
  }
  return window;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Controls

TControl::Peer::Peer(TControl* owner, HWND window) : owner_(owner), window_(window) {
  // Links the window to its owner, so the window procedures can find the control.
  SetPropW(window_, kControlProperty, owner_);
}

TControl::Peer::~Peer() {
  auto& sites = DropSites();
  sites.erase(std::remove_if(sites.begin(), sites.end(),
                             [this](const DropSite& site) { return site.control == owner_; }),
              sites.end());
  // The property goes first, so messages sent during destruction find no control and reach
  // DefWindowProcW.
  if (IsWindow(window_)) {
    RemovePropW(window_, kControlProperty);
    DestroyWindow(window_);
  }
}

TControl* ControlOfWindow(HWND window) {
  return window != nullptr ? static_cast<TControl*>(GetPropW(window, kControlProperty)) : nullptr;
}

int ToDevice(HWND window, int value) {
  // A window for which GetDpiForWindow gives 0, or no window at all, counts as 96 DPI; 10 at 144
  // DPI becomes 15.
  const UINT dpi = window != nullptr ? GetDpiForWindow(window) : 96;
  return MulDiv(value, static_cast<int>(dpi != 0 ? dpi : 96), 96);
}

int FromDevice(HWND window, int value) {
  const UINT dpi = window != nullptr ? GetDpiForWindow(window) : 96;
  // The inverse of ToDevice: 15 device pixels at 144 DPI become 10.
  return MulDiv(value, 96, static_cast<int>(dpi != 0 ? dpi : 96));
}

COLORREF ToColorRef(TColor colour) {
  switch (colour) {
    case clWindow:
      return GetSysColor(COLOR_WINDOW);
    case clWindowText:
      return GetSysColor(COLOR_WINDOWTEXT);
    default:
      return colour & 0x00FFFFFF;  // COLORREF is 0x00BBGGRR too
  }
}

// Tries each face that FontFallbacks lists and keeps the first one installed; if none is, the
// given name is used as it is.
std::wstring InstalledFace(const std::string& name) {
  HDC dc = GetDC(nullptr);
  std::wstring found;
  for (const std::string& face : FontFallbacks(name)) {
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    const std::wstring wide = Widen(face);
    wcsncpy(wanted.lfFaceName, wide.c_str(), LF_FACESIZE - 1);
    bool present = false;
    EnumFontFamiliesExW(
        dc, &wanted,
        [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM present_flag) -> int {
          *reinterpret_cast<bool*>(present_flag) = true;
          // Returning 0 stops the enumeration at the first match.
          return 0;
        },
        reinterpret_cast<LPARAM>(&present), 0);
    if (present) {
      found = wide;
      break;
    }
  }
  ReleaseDC(nullptr, dc);
  return found.empty() ? Widen(name) : found;
}

TControl::TControl(TControl* parent) : parent_(parent) {}

TControl::~TControl() {
  // The children first: their windows are children of this one's.
  owned_.clear();
  // The share is taken out before the window goes, but its font is deleted only after
  // peer_.reset() destroys the window that may still use it.
  const auto share = Shares().extract(this);
  peer_.reset();
  if (!share.empty() && share.mapped().font != nullptr) DeleteObject(share.mapped().font);
}

void TControl::SetPeer(std::unique_ptr<Peer> peer, bool can_focus) {
  peer_ = std::move(peer);
  Adopt(can_focus);
}

TRect TControl::BoundsRect() const {
  // A child's bounds are the stored ones, in 96-DPI units relative to its parent.
  if (parent_ != nullptr) return peer_->bounds;
  // A form: its client area on the screen.
  HWND window = Win32Window(this);
  POINT corner{0, 0};
  ClientToScreen(window, &corner);
  return {FromDevice(window, corner.x), FromDevice(window, corner.y), ClientWidth(),
          ClientHeight()};
}

void TControl::SetBounds(const TRect& bounds) {
  HWND window = Win32Window(this);
  if (parent_ != nullptr) {
    peer_->bounds = bounds;
    ApplyBounds(*this);
    return;
  }
  // For a form the bounds describe the client area. The rectangle grows to the outer frame, and
  // its negative left and top move the window so the client area starts at bounds.left and
  // bounds.top.
  RECT outer{0, 0, ToDevice(window, bounds.width), ToDevice(window, bounds.height)};
  AdjustWindowRectExForDpi(&outer, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)),
                           GetDpiForWindow(window));
  SetWindowPos(window, nullptr, ToDevice(window, bounds.left) + outer.left,
               ToDevice(window, bounds.top) + outer.top, outer.right - outer.left,
               outer.bottom - outer.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

int TControl::ClientWidth() const {
  RECT client;
  GetClientRect(Win32Window(this), &client);
  return FromDevice(Win32Window(this), client.right);
}

int TControl::ClientHeight() const {
  RECT client;
  GetClientRect(Win32Window(this), &client);
  return FromDevice(Win32Window(this), client.bottom);
}

std::string TControl::Hint() const { return Narrow(peer_->hint); }

void TControl::SetHint(const std::string& hint) {
  FormShare* share = ShareOf(this);
  const std::wstring text = Widen(hint);
  if (share != nullptr && share->tooltip != nullptr) {
    TOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    // The tool is keyed by the control's window and subclasses it, so the tooltip sees the pointer
    // over it.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = GetParent(Win32Window(this));
    tool.uId = reinterpret_cast<UINT_PTR>(Win32Window(this));
    tool.lpszText = const_cast<wchar_t*>(text.c_str());
    // The stored hint decides between delete, add and update, so it must be replaced only after
    // this.
    if (text.empty()) {
      SendMessageW(share->tooltip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    } else if (peer_->hint.empty()) {
      SendMessageW(share->tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    } else {
      SendMessageW(share->tooltip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    }
  }
  peer_->hint = text;
}

bool TControl::Focused() const { return GetFocus() == Win32Window(this); }

void TControl::SetPopupMenu(std::unique_ptr<TPopupMenu> menu) { popup_menu_ = std::move(menu); }

TLabel::TLabel(TControl* parent) : TControl(parent) {
  // SS_NOPREFIX shows an ampersand in the caption as it is.
  HWND window = CreateChild(L"STATIC", SS_LEFT | SS_NOTIFY | SS_NOPREFIX, 0, parent);
  SetPeer(std::make_unique<Peer>(this, window), false);
  SetWindowSubclass(window, LabelProc, 0, reinterpret_cast<DWORD_PTR>(this));
}

std::string TLabel::Caption() const { return WindowText(Win32Window(this)); }

void TLabel::SetCaption(const std::string& caption) {
  SetWindowTextW(Win32Window(this), Widen(caption).c_str());
  FitLabel(*this);
}

TBitBtn::TBitBtn(TControl* parent) : TControl(parent) {
  HWND window = CreateChild(L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 0, parent);
  SetPeer(std::make_unique<Peer>(this, window), true);
}

std::string TBitBtn::Caption() const { return WindowText(Win32Window(this)); }

void TBitBtn::SetCaption(const std::string& caption) {
  SetWindowTextW(Win32Window(this), Widen(caption).c_str());
}

TPanel::TPanel(TControl* parent) : TControl(parent) {
  // WS_EX_CONTROLPARENT lets dialog navigation reach the panel's children, and WS_CLIPCHILDREN
  // keeps the bevel off them.
  HWND window = CreateChild(kPanelClass, WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, parent);
  SetPeer(std::make_unique<Peer>(this, window), false);
}

void TPanel::SetColor(TColor colour) {
  color_ = colour;
  // TRUE makes WM_ERASEBKGND refill the window in the new colour.
  InvalidateRect(Win32Window(this), nullptr, TRUE);
}

TImage::TImage(TControl* parent) : TControl(parent) {
  HWND window = CreateChild(kImageClass, 0, 0, parent);
  SetPeer(std::make_unique<Peer>(this, window), false);
  // Any change to the bitmap reaches the control through Changed().
  bitmap_.SetOnChange([this] { Changed(); });
}

void TImage::Invalidate() { InvalidateRect(Win32Window(this), nullptr, FALSE); }

void AcceptFileDrops(TControl* control, TDropQuery can_take, TDropEvent on_drop) {
  DropSites().push_back({control, std::move(can_take), std::move(on_drop)});
  // Explorer offers files to the window under the pointer with WS_EX_ACCEPTFILES or to its
  // nearest such parent: the form takes them all and finds the control under the pointer.
  DragAcceptFiles(Win32Window(RootOf(control)), TRUE);
}

// ---------------------------------------------------------------------------------------------
// Form

TForm::TForm() : TControl(nullptr) {
  RegisterClasses();
  HWND window = CreateWindowExW(
      WS_EX_CONTROLPARENT, kFormClass, L"", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
      CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, Instance(), nullptr);
  if (window == nullptr) throw std::runtime_error("CreateWindowExW failed");
  SetPeer(std::make_unique<Peer>(this, window), false);
  FormShare& share = Shares()[this];
  share.tooltip =
      CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                      WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                      CW_USEDEFAULT, CW_USEDEFAULT, window, nullptr, Instance(), nullptr);
  // A maximum width makes long hints wrap onto several lines.
  if (share.tooltip != nullptr) SendMessageW(share.tooltip, TTM_SETMAXTIPWIDTH, 0, 600);
}

std::string TForm::Caption() const { return WindowText(Win32Window(this)); }

void TForm::SetCaption(const std::string& caption) {
  SetWindowTextW(Win32Window(this), Widen(caption).c_str());
}

void TForm::SetClientSize(int width, int height) {
  const TRect place = BoundsRect();
  // Keeps the form's current place on the screen.
  SetBounds({place.left, place.top, width, height});
}

void TForm::SetColor(TColor colour) {
  color_ = colour;
  InvalidateRect(Win32Window(this), nullptr, TRUE);
}

void TForm::SetFont(const TFont& font) {
  font_ = font;
  FormShare& share = Shares()[this];
  HFONT previous = share.font;
  // The old font stays selected in the windows until Relayout hands them the new one, so it is
  // deleted last.
  share.font = MakeFont(font, Win32Window(this));
  SendMessageW(Win32Window(this), WM_SETFONT, reinterpret_cast<WPARAM>(share.font), FALSE);
  Relayout(*this, share.font);
  if (previous != nullptr) DeleteObject(previous);
}

void TForm::Show() {
  HWND window = Win32Window(this);
  // A visible form is left as it is.
  if (IsWindowVisible(window)) return;
  FormShare& share = Shares()[this];
  AlignControls();
  if (!share.shown) {
    share.shown = true;
    // Tab walks the windows with WS_TABSTOP in their order among their siblings.
    HWND previous = HWND_TOP;
    // Each stop is placed after the one before it in the Z order, which is the order Tab follows.
    for (TControl* control : TabOrderOf(*this)) {
      SetWindowPos(Win32Window(control), previous, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      previous = Win32Window(control);
    }
    if (Position() == poScreenCenter) {
      MONITORINFO monitor{};
      monitor.cbSize = sizeof(monitor);
      GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
      RECT outer;
      RECT client;
      GetWindowRect(window, &outer);
      GetClientRect(window, &client);
      POINT corner{0, 0};
      ClientToScreen(window, &corner);
      // The frame is measured as the distances between the client area and the outer rectangle on
      // each side.
      const TMargins frame{corner.x - outer.left, corner.y - outer.top,
                           outer.right - corner.x - client.right,
                           outer.bottom - corner.y - client.bottom};
      const RECT& work = monitor.rcWork;
      const TPoint at = CentredFramePosition(
          {work.left, work.top, work.right - work.left, work.bottom - work.top}, client.right,
          client.bottom, frame);
      SetWindowPos(window, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  DoShow();
  ShowWindow(window, SW_SHOW);
  // Paints at once instead of waiting for the message loop.
  UpdateWindow(window);
}

// WM_CLOSE goes through the window procedure; DefWindowProcW then destroys the window.
void TForm::Close() { SendMessageW(Win32Window(this), WM_CLOSE, 0, 0); }

bool TForm::Visible() const { return IsWindowVisible(Win32Window(this)) != FALSE; }

}  // namespace quenbrel
