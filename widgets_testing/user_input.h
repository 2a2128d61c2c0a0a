// What a user does to the window and what the window shows, through the platform's own input
// and painting: for tests, on every platform alike.
#pragma once

#include <cstdint>
#include <vector>

#include "widgets/controls.h"

namespace quenbrel::test {

// A click of the left button in the middle of control, delivered as the platform delivers a
// user's (through the message loop's boundary, so that an error reaches the error box).
void UserClick(TControl* control);
// A press of the left button in the middle of control and its release at release_at, in the
// control's own coordinates (outside it too).
void UserPressRelease(TControl* control, TPoint release_at);
// A right click in the middle of control.
void UserRightClick(TControl* control);
// Queues a click in the middle of control, which the next pump dispatches.
void PostClick(TControl* control);
// The Tab key, or Shift+Tab with back, pressed on the control with the focus.
void UserTab(bool back = false);
// The F1 key pressed on control.
void UserHelpKey(TControl* control);

// Makes form the active window and waits until it is; false when it does not become active.
bool Activate(TForm& form);
// The control of form that has the keyboard focus; nullptr for none.
TControl* FocusedControl(TForm& form);

// What control shows, painted afresh: its size and its pixels, colours 0x00BBGGRR, rows from the
// top.
struct ShownPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> colours;
  std::uint32_t At(int x, int y) const {
    return colours[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                   static_cast<std::size_t>(x)];
  }
};
ShownPicture Grab(TControl* control);

// The colour that the system colour clWindow or another TColor stands for on this platform.
std::uint32_t SystemColour(TColor colour);

}  // namespace quenbrel::test
