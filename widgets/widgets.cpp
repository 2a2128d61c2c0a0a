// What every platform of the desktop layer shares: the error box's text and the message box
// around the platform's dialogs, the cursor's state, the controls' tree, layout and tab order,
// the preview's filtered picture.
#include <algorithm>
#include <new>

#include "bytes/errors.h"
#include "widgets/application.h"
#include "widgets/controls.h"
#include "widgets/dialogs.h"

namespace quenbrel {

// Set by the TApplication constructor and cleared by its destructor. While it is null, RunHandler
// lets exceptions escape to its caller and ShowMessage boxes get an empty caption.
TApplication* Application = nullptr;

// ---------------------------------------------------------------------------------------------
// Application object

void TApplication::SetTitle(const std::string& title) {
  title_ = title;
  SetPlatformTitle();
}

void TApplication::ShowException(const std::exception_ptr& error) {
  std::string message;
  try {
    // Rethrowing is how the exception's type is reached. bad_alloc is caught before
    // std::exception, of which it is a kind, so it gets a fixed text rather than its what().
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    message = "Out of memory";
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = "Unknown error";
  }
  // Counted in the screen's arrow holds while the box is open; leaving the scope after the box
  // returns gives the hold back.
  ArrowWhileOpen arrow;
  Dialogs().ErrorBox(title_, ErrorBoxText(message));
}

void ShowMessage(const std::string& text) {
  ArrowWhileOpen arrow;
  Dialogs().MessageBox(Application != nullptr ? Application->Title() : std::string(), text);
}

// Click, menu, OnShow and drop handlers run through here, so an exception in one becomes an error
// box and the message loop carries on.
void RunHandler(const std::function<void()>& handler) {
  try {
    handler();
  } catch (...) {
    // Without an application there is no box to show, so the exception goes on to the caller
    // unchanged.
    if (Application == nullptr) throw;
    Application->ShowException(std::current_exception());
  }
}

// ---------------------------------------------------------------------------------------------
// Cursor

void TScreen::SetCursor(TCursor cursor) {
  // The shown cursor is read before and after the change, so the platform is called only when what
  // shows actually changes. Setting the current cursor again makes no call.
  const TCursor before = ShownCursor();
  cursor_ = cursor;
  Apply(before);
}

void TScreen::Apply(TCursor shown_before) {
  if (ShownCursor() != shown_before) ShowPointer(ShownCursor());
}

TScreen& Screen() {
  static TScreen screen;
  return screen;
}

ArrowWhileOpen::ArrowWhileOpen() {
  TScreen& screen = Screen();
  const TCursor before = screen.ShownCursor();
  // A count, not a flag, so holders can nest: each adds one and later removes one.
  ++screen.arrow_holds_;
  screen.Apply(before);
}

ArrowWhileOpen::~ArrowWhileOpen() {
  TScreen& screen = Screen();
  const TCursor before = screen.ShownCursor();
  --screen.arrow_holds_;
  screen.Apply(before);
}

// ---------------------------------------------------------------------------------------------
// Dialogs

namespace {
// Null means PlatformDialogs(); tests install a scripted service in its place.
DialogService* installed_dialogs = nullptr;
}  // namespace

std::string TOpenOptions::ToString() const {
  // Indexed by TOpenOption's value, so the names follow the enum's order and the loop's bound of 6
  // is its count of enumerators. For example, {ofHideReadOnly, ofFileMustExist} prints
  // "[ofHideReadOnly, ofFileMustExist]", and no options print "[]".
  static const char* const kNames[] = {"ofHideReadOnly",    "ofEnableSizing",
                                       "ofPathMustExist",   "ofFileMustExist",
                                       "ofOverwritePrompt", "ofNoReadOnlyReturn"};
  std::string text = "[";
  for (int i = 0; i < 6; ++i) {
    if (!Contains(static_cast<TOpenOption>(i))) continue;
    // Anything beyond the "[" means a name is already in, so the separator goes only between
    // names.
    if (text.size() > 1) text += ", ";
    text += kNames[i];
  }
  return text + "]";
}

// Goes through Dialogs(), so a scripted service installed by a test answers instead of a real
// dialog.
bool TOpenDialog::Execute() { return Dialogs().RunFileDialog(*this); }

DialogService& Dialogs() {
  return installed_dialogs != nullptr ? *installed_dialogs : PlatformDialogs();
}

DialogService* SetDialogs(DialogService* service) {
  // The replaced service is handed back so that a test can reinstall it when done.
  DialogService* previous = installed_dialogs;
  installed_dialogs = service;
  return previous;
}

// ---------------------------------------------------------------------------------------------
// Controls

std::vector<std::string> FontFallbacks(const std::string& name) {
  std::vector<std::string> faces{name};
  if (name == "宋体" || name == "SimSun") faces.insert(faces.end(), {"SimSun", "宋体"});
  // Searched per character, so Chinese text finds a font that has it.
  faces.insert(faces.end(),
               {"NSimSun", "WenQuanYi Micro Hei", "Noto Sans CJK SC", "Droid Sans Fallback"});
  // Drops repeats and keeps each face's first place. "SimSun" first gives SimSun, SimSun, 宋体,
  // NSimSun…, and ends as SimSun, 宋体, NSimSun, WenQuanYi Micro Hei, Noto Sans CJK SC, Droid Sans
  // Fallback.
  std::vector<std::string> unique;
  for (const std::string& face : faces) {
    if (std::find(unique.begin(), unique.end(), face) == unique.end()) unique.push_back(face);
  }
  return unique;
}

void TMenuItem::Click() {
  // Toggled before the handler runs, so OnClick reads the new state.
  if (auto_check_) checked_ = !checked_;
  if (OnClick) RunHandler([&] { OnClick(this); });
}

TMenuItem* TPopupMenu::Add(std::string caption) {
  items_.push_back(std::make_unique<TMenuItem>(std::move(caption)));
  return items_.back().get();
}

// Called once, from SetPeer. controls_ keeps the creation order that layout, tab order and search
// walk. owned_ holds the unique_ptr that deletes the child with its parent. A form has no parent
// and so no owner.
void TControl::Adopt(bool can_focus) {
  can_focus_ = can_focus;
  if (parent_ != nullptr) {
    parent_->controls_.push_back(this);
    parent_->owned_.emplace_back(this);
  }
}

void TControl::Click(TObject* sender) {
  if (OnClick) RunHandler([&] { OnClick(sender); });
}

int TagOf(const TObject* sender) {
  // A null sender, or one of another class, casts to null and gives 0.
  const auto* control = dynamic_cast<const TControl*>(sender);
  return control != nullptr ? control->Tag() : 0;
}

TControl* TControl::FindControl(const std::string& name) {
  // Searches depth-first, checking self before the children in creation order. With duplicate
  // names, the first one found in that walk wins.
  if (name_ == name) return this;
  for (TControl* control : controls_) {
    if (TControl* found = control->FindControl(name)) return found;
  }
  return nullptr;
}

void TControl::AlignControls() {
  // For example, take a 400x300 client area with an alTop control of height 40 and an alClient
  // control. The top one gets {0, 0, 400, 40} and the client one {0, 40, 400, 260}.
  TRect free{0, 0, ClientWidth(), ClientHeight()};
  std::vector<TControl*> clients;
  for (TControl* control : controls_) {
    if (control->Align() == alTop) {
      const int height = control->Height();
      control->SetBounds({free.left, free.top, free.width, height});
      free.top += height;
      // Clamped so that alTop controls taller than the area leave alClient ones a height of 0
      // rather than a negative one.
      free.height = std::max(0, free.height - height);
    } else if (control->Align() == alClient) {
      clients.push_back(control);
    }
  }
  // alClient controls are placed only after every alTop one, whatever their creation order, and
  // several of them all get the same rectangle. alNone controls keep their bounds.
  for (TControl* control : clients) control->SetBounds(free);
}

std::vector<TControl*> TabOrderOf(const TControl& form) {
  std::vector<TControl*> order;
  std::vector<const TControl*> pending{&form};
  // An explicit stack walks the tree depth-first, each control before its children. Children are
  // pushed in reverse so they come off in creation order. Controls inside a panel are reached even
  // though the panel takes no focus.
  while (!pending.empty()) {
    const TControl* control = pending.back();
    pending.pop_back();
    for (auto child = control->Controls().rbegin(); child != control->Controls().rend(); ++child) {
      pending.push_back(*child);
    }
    if (control != &form && control->CanFocus() && control->TabOrder() >= 0) {
      order.push_back(const_cast<TControl*>(control));
    }
  }
  // The sort is stable, so it keeps that walk's order among equal TabOrder values.
  std::stable_sort(order.begin(), order.end(), [](const TControl* a, const TControl* b) {
    return a->TabOrder() < b->TabOrder();
  });
  return order;
}

TPoint CentredFramePosition(const TRect& available, int width, int height, const TMargins& frame) {
  // For example: available area {0, 0, 1920, 1040}, client 800x600, frame 1, 30, 1, 1. The outer
  // size is 802x631, so the corner is (559, 204), with 409 / 2 truncating to 204. A window larger
  // than the area gets a negative offset.
  const int outer_width = frame.left + width + frame.right;
  const int outer_height = frame.top + height + frame.bottom;
  return {available.left + (available.width - outer_width) / 2,
          available.top + (available.height - outer_height) / 2};
}

void TImage::SetCenter(bool center) {
  center_ = center;
  Invalidate();
}

TPoint TImage::PictureOrigin() const {
  // For example, a control 100 wide with a picture 151 wide gives (100 - 151) / 2 = -25. That cuts
  // 25 columns on the left and 26 on the right.
  if (!center_) return {0, 0};
  // Integer division truncates toward zero, as the layout wants.
  return {(Width() - bitmap_.Width()) / 2, (Height() - bitmap_.Height()) / 2};
}

void TImage::Changed() {
  // Only marks the picture stale, so the filtering waits for the next paint however many changes
  // come first.
  filtered_stale_ = true;
  Invalidate();
}

void TImage::SetColourFilter(ColourFilter filter) {
  filter_ = std::move(filter);
  filtered_.clear();
  // The buffer's memory is released too, so a filter cleared with an empty function keeps no copy
  // of the picture.
  filtered_.shrink_to_fit();
  filtered_stale_ = true;
  Invalidate();
}

BitmapView TImage::Shown() {
  if (!filter_) return bitmap_.View();
  const int width = bitmap_.Width();
  const int height = bitmap_.Height();
  const auto count = static_cast<std::size_t>(width);
  if (filtered_stale_) {
    filtered_stale_ = false;
    // One 32-bit word per pixel, with rows packed and no padding. A bitmap with no width or no
    // height gives an empty buffer.
    filtered_.assign(count * static_cast<std::size_t>(height), 0);
    for (int y = 0; y < height; ++y) {
      std::uint32_t* row = filtered_.data() + count * static_cast<std::size_t>(y);
      bitmap_.GetRow(0, y, row, width);
      filter_(row, count);
      // The top byte is forced to 0xFF whatever the filter left there, which gives the 0xFFBBGGRR
      // words the platform paints.
      for (std::size_t x = 0; x < count; ++x) row[x] |= 0xFF000000u;
    }
  }
  BitmapView view;
  // A bitmap with no pixels gets a default-constructed BitmapView; nothing here points it into the
  // empty buffer.
  if (width > 0 && height > 0) {
    view.pixels = reinterpret_cast<const std::uint8_t*>(filtered_.data());
    view.stride = count * 4;
    view.width = width;
    view.height = height;
  }
  return view;
}

void TForm::DoShow() {
  // Because it runs through RunHandler, a failing OnShow ends in an error box instead of leaving
  // the show event by an exception.
  if (OnShow) RunHandler([&] { OnShow(this); });
}

}  // namespace quenbrel
