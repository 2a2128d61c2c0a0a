// The controls of Quenbrel's main window: the form, labels, buttons, panels and the picture
// control, their colours and fonts, the preview's context menu, and files dropped from the
// desktop. One set of declarations; each platform's target implements the controls over its own
// windows (a control's Peer), widgets/widgets.cpp what they share.
//
// A control belongs to the control it is created in: that one deletes it with itself, and
// places it within its client area.
//
// Everything here runs on the one user-interface thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "widgets/application.h"

namespace quenbrel {

// Colours are 0x00BBGGRR; values with the top byte set name system colours.
using TColor = std::uint32_t;
inline constexpr TColor clSilver = 0x00C0C0C0;
inline constexpr TColor clWindow = 0xFF000005;      // the window background
inline constexpr TColor clWindowText = 0xFF000008;  // the window text

struct TPoint {
  int x = 0;
  int y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

// A control's place: its top-left corner in the parent's client area and its size.
struct TRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const TRect&, const TRect&) = default;
};

struct TMargins {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  friend bool operator==(const TMargins&, const TMargins&) = default;
};

// A font: its face and height, negative for a character height in pixels, positive for a cell
// height, both at 96 pixels per inch. A Chinese face that the system lacks falls back to a CJK
// font that it has.
struct TFont {
  std::string name;
  int height = 0;
  friend bool operator==(const TFont&, const TFont&) = default;
};

// The faces tried, in order, for name: name itself, then the Chinese fonts that render every
// caption of the program where SimSun (宋体) is missing.
std::vector<std::string> FontFallbacks(const std::string& name);

enum TAlign { alNone, alTop, alClient };
enum THelpType { htContext, htKeyword };
enum TPosition { poDesigned, poScreenCenter };

// ---------------------------------------------------------------------------------------------
// Context menus

// An entry of a context menu. With AutoCheck, choosing it toggles Checked before OnClick runs.
class TMenuItem : public TObject {
 public:
  explicit TMenuItem(std::string caption) : caption_(std::move(caption)) {}
  const std::string& Caption() const { return caption_; }
  bool AutoCheck() const { return auto_check_; }
  void SetAutoCheck(bool auto_check) { auto_check_ = auto_check; }
  bool Checked() const { return checked_; }
  void SetChecked(bool checked) { checked_ = checked; }

  // What choosing the entry does: toggles Checked with AutoCheck, then raises OnClick as an
  // event handler (RunHandler).
  void Click();

  TNotifyEvent OnClick;

 private:
  std::string caption_;
  bool auto_check_ = false;
  bool checked_ = false;
};

class TPopupMenu {
 public:
  TMenuItem* Add(std::string caption);
  const std::vector<std::unique_ptr<TMenuItem>>& Items() const { return items_; }

 private:
  std::vector<std::unique_ptr<TMenuItem>> items_;
};

// ---------------------------------------------------------------------------------------------
// Controls

class TControl : public TObject {
 public:
  ~TControl() override;
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  // The name a form gives its control: what FindControl looks for.
  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  // The integer a handler reads from its sender.
  int Tag() const { return tag_; }
  void SetTag(int tag) { tag_ = tag; }

  // How the parent lays the control out (AlignControls): alTop spans the top at the control's
  // height, alClient fills what is left.
  TAlign Align() const { return align_; }
  void SetAlign(TAlign align) { align_ = align; }

  // The control's place in its form's tab order; -1 for a control that takes no focus.
  int TabOrder() const { return tab_order_; }
  void SetTabOrder(int order) { tab_order_ = order; }

  // The place in the parent's client area, in pixels at 96 per inch.
  TRect BoundsRect() const;
  void SetBounds(const TRect& bounds);
  int Left() const { return BoundsRect().left; }
  int Top() const { return BoundsRect().top; }
  int Width() const { return BoundsRect().width; }
  int Height() const { return BoundsRect().height; }
  // The size of the client area, where the children lie.
  int ClientWidth() const;
  int ClientHeight() const;

  // The tooltip; empty for none.
  std::string Hint() const;
  void SetHint(const std::string& hint);

  // The control whose client area holds this one; nullptr for a form.
  TControl* Parent() const { return parent_; }
  // The controls created in this one, in their order of creation.
  const std::vector<TControl*>& Controls() const { return controls_; }
  // This control or the first of its descendants named name; nullptr when none is.
  TControl* FindControl(const std::string& name);

  // The menu that a right click or the menu key brings up over the control, which keeps it; none
  // by default.
  TPopupMenu* PopupMenu() const { return popup_menu_.get(); }
  void SetPopupMenu(std::unique_ptr<TPopupMenu> menu);

  // Whether the control has the keyboard focus.
  bool Focused() const;
  // Whether the control can take the focus (buttons can, labels, panels and images cannot).
  bool CanFocus() const { return can_focus_; }

  TNotifyEvent OnClick;

  // Raises OnClick with sender, as an event handler (RunHandler).
  void Click(TObject* sender);

  // Lays out the children by their Align: alTop ones stacked from the top, alClient ones over
  // what is left.
  void AlignControls();

  // The platform's window behind the control.
  class Peer;
  Peer& GetPeer() const { return *peer_; }

 protected:
  explicit TControl(TControl* parent);
  // The platform's constructors call this once.
  void SetPeer(std::unique_ptr<Peer> peer, bool can_focus);

 private:
  // Takes the place in the parent, which then owns this control.
  void Adopt(bool can_focus);

  std::string name_;
  int tag_ = 0;
  TAlign align_ = alNone;
  int tab_order_ = -1;
  bool can_focus_ = false;
  TControl* parent_;
  std::vector<TControl*> controls_;
  std::vector<std::unique_ptr<TControl>> owned_;
  std::unique_ptr<TPopupMenu> popup_menu_;
  std::unique_ptr<Peer> peer_;
};

// The Tag of sender, or 0 when it is not one of our controls.
int TagOf(const TObject* sender);

// A text label that sizes itself to its caption and reports clicks (a press and a release of the
// left button inside it). It takes no focus.
class TLabel : public TControl {
 public:
  explicit TLabel(TControl* parent);
  std::string Caption() const;
  void SetCaption(const std::string& caption);
};

// A push button. HelpKeyword is stored for context help, which this program never asks for.
class TBitBtn : public TControl {
 public:
  explicit TBitBtn(TControl* parent);
  std::string Caption() const;
  void SetCaption(const std::string& caption);
  THelpType HelpType() const { return help_type_; }
  void SetHelpType(THelpType type) { help_type_ = type; }
  const std::string& HelpKeyword() const { return help_keyword_; }
  void SetHelpKeyword(const std::string& keyword) { help_keyword_ = keyword; }

 private:
  THelpType help_type_ = htContext;
  std::string help_keyword_;
};

// A plain panel with a raised bevel of 1 pixel.
class TPanel : public TControl {
 public:
  explicit TPanel(TControl* parent);
  TColor Color() const { return color_; }
  void SetColor(TColor colour);

 private:
  TColor color_ = clWindow;
};

// Shows its bitmap at its natural size: centred when Center is on (the top-left corner at
// ((width - picture width) / 2, (height - picture height) / 2), truncated toward zero, so that
// a larger picture is clipped evenly), else at the top-left corner. Where the picture does not
// reach, the parent's background shows. It repaints whenever the bitmap changes: it holds the
// bitmap's one SetOnChange hook, so code that sets another must keep calling Invalidate().
class TImage : public TControl {
 public:
  explicit TImage(TControl* parent);
  TBitmap& Bitmap() { return bitmap_; }
  const TBitmap& Bitmap() const { return bitmap_; }
  bool Center() const { return center_; }
  void SetCenter(bool center);
  // Where the picture's top-left corner lies in the control, in its places at 96 pixels per
  // inch. The Win32 platform shows the picture unscaled in device pixels and centres it there, so
  // at other DPIs its corner lies at the same rule applied to the device sizes.
  TPoint PictureOrigin() const;
  // Asks for a repaint.
  void Invalidate();

  // Changes colours in place: count colours 0x00BBGGRR.
  using ColourFilter = std::function<void(std::uint32_t* colours, std::size_t count)>;
  // While a filter is set, the control shows every colour of its bitmap through it; the bitmap
  // itself is left alone. The filtered picture is made at the first paint after each change of
  // the bitmap, so a run of changes costs one pass and a repaint none. An empty filter shows the
  // bitmap as it is.
  void SetColourFilter(ColourFilter filter);

  // What the platform paints: the bitmap's own pixels, or with a filter set the filtered
  // picture, rows of words 0xFFBBGGRR (true colour, palette empty), remade here when stale.
  BitmapView Shown();

 private:
  void Changed();

  TBitmap bitmap_;
  bool center_ = false;
  ColourFilter filter_;
  std::vector<std::uint32_t> filtered_;
  bool filtered_stale_ = true;
};

// Where poScreenCenter puts a window whose client area is width x height and whose frame adds
// frame around it: the top-left corner of the frame, so that the whole window, frame included,
// is centred on the screen's available area (offsets halved with truncation toward zero).
TPoint CentredFramePosition(const TRect& available, int width, int height, const TMargins& frame);

// The controls under form that take the focus, in their tab order (ties in their order of
// creation): the order Tab walks.
std::vector<TControl*> TabOrderOf(const TControl& form);

// A top-level window. It lays out its aligned controls, follows the tab order of its controls,
// gives the focus to the first of them when first shown, and raises OnShow whenever it is shown.
// With poScreenCenter it is centred, frame included, when first shown. Closing the application's
// main form ends the message loop.
class TForm : public TControl {
 public:
  TForm();
  std::string Caption() const;
  void SetCaption(const std::string& caption);
  void SetClientSize(int width, int height);
  TColor Color() const { return color_; }
  void SetColor(TColor colour);
  TPosition Position() const { return position_; }
  void SetPosition(TPosition position) { position_ = position; }
  // The font of the form, which every control in it uses.
  const TFont& Font() const { return font_; }
  void SetFont(const TFont& font);

  void Show();
  void Close();
  bool Visible() const;

  TNotifyEvent OnShow;

  // The platform's form raises OnShow through this, as an event handler.
  void DoShow();

 private:
  TColor color_ = clWindow;
  TPosition position_ = poDesigned;
  TFont font_;
};

// ---------------------------------------------------------------------------------------------
// Files dropped from the desktop

// Whether a drop of files on sender would be taken.
using TDropQuery = std::function<bool(TObject* sender, const std::vector<std::string>& files)>;
// Takes files dropped on sender.
using TDropEvent = std::function<void(TObject* sender, const std::vector<std::string>& files)>;

// Lets control take local files dragged onto it, always as a copy, so that the program they come
// from never removes them. The sender is the control under the pointer: control itself, or the
// innermost of our controls inside it there. Only local files are taken, and no folder among
// them. can_take decides whether a drop would be taken (while a drag is over the control, where
// the platform asks, and again when the drop lands). A drop taken is answered at once and handed
// to on_drop from the message loop right after, as an event handler (RunHandler), so that the
// program dropped from does not wait for what it starts.
void AcceptFileDrops(TControl* control, TDropQuery can_take, TDropEvent on_drop);

}  // namespace quenbrel
