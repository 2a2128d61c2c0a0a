// The platform layer's shared parts and its controls as the window uses them, on the platform
// of this build: the error box's text, the dialogs' options, the message box and the error box
// through the scripted dialogs, clicks, centring, the handler gate.
#include <gtest/gtest.h>

#include "bytes/errors.h"
#include "files/paths.h"
#include "tests/support/files.h"
#include "widgets/application.h"
#include "widgets/controls.h"
#include "widgets/dialogs.h"
#include "widgets_testing/scripted_dialogs.h"
#include "widgets_testing/user_input.h"

namespace quenbrel {
namespace {

// The cases tie the rule to the message's last byte. "/" (0x2F) sits just above "." (0x2E) and
// gets a stop, while "-", ")", ",", a space and "." itself do not. Each byte of a multi-byte UTF-8
// character is 0x80 or above, so Chinese text, an emoji and even a cut-off sequence all get one.
// An empty message stays empty.
TEST(ErrorBoxText, AppendsAFullStopAfterCharactersThatSortAfterIt) {
  const struct {
    std::string message, shown;
  } cases[] = {
      {"", ""},
      {"Disk full", "Disk full."},
      {"Bitmap image is not valid", "Bitmap image is not valid."},
      {"Ends with a stop.", "Ends with a stop."},
      {"I/O error 5", "I/O error 5."},
      {"a/", "a/."},  // "/" sorts right after "."
      {"a-", "a-"},   // "-" sorts before it
      {"(x)", "(x)"},
      {"x,", "x,"},
      {"trailing ", "trailing "},
      {"开机BMP文件不存在！", "开机BMP文件不存在！."},  // a 3-byte character, above "."
      {"句号。", "句号。."},
      {"emoji 😀", "emoji 😀."},  // a 4-byte character
      {"broken \xE6\x96", "broken \xE6\x96."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(ErrorBoxText(c.message), c.shown);
  }
}

TEST(OpenOptions, DefaultsAndSets) {
  // The open dialog starts out hiding read-only files and resizable; the save dialog's defaults
  // are compared with the shared constant instead.
  EXPECT_EQ(TOpenDialog(nullptr).Options, (TOpenOptions{ofHideReadOnly, ofEnableSizing}));
  EXPECT_EQ(TSaveDialog(nullptr).Options, kDefaultOpenOptions);
  TOpenOptions options{ofPathMustExist};
  options << ofFileMustExist;
  EXPECT_TRUE(options.Contains(ofFileMustExist));
  EXPECT_FALSE(options.Contains(ofHideReadOnly));
  EXPECT_EQ(options.ToString(), "[ofPathMustExist, ofFileMustExist]");
  EXPECT_EQ(TOpenOptions{}.ToString(), "[]");
}

TEST(MessageBox, ShowsTheArrowEvenUnderTheHourglass) {
  ScriptedDialogs dialogs;
  ShowMessage("first");
  // The recorded box must carry the arrow while it is up, yet the screen's hourglass has to come
  // back once it closes.
  Screen().SetCursor(crHourGlass);
  ShowMessage("StartUpRes.dll文件合成完成");
  EXPECT_EQ(Screen().ShownCursor(), crHourGlass);  // back after the box
  Screen().SetCursor(crDefault);

  ASSERT_EQ(dialogs.Messages().size(), 2u);
  const auto& plain = dialogs.Messages()[0];
  EXPECT_EQ(plain.caption, "Quenbrel");
  EXPECT_EQ(plain.text, "first");
  EXPECT_EQ(plain.cursor, crArrow);
  const auto& busy = dialogs.Messages()[1];
  EXPECT_EQ(busy.text, "StartUpRes.dll文件合成完成");
  EXPECT_EQ(busy.cursor, crArrow);
  EXPECT_EQ(busy.screen_cursor, crHourGlass);
  EXPECT_TRUE(dialogs.Errors().empty());
}

TEST(DefaultErrorBox, CatchesWhatHandlersLetOut) {
  ScriptedDialogs dialogs;
  TForm window;
  auto* button = new TBitBtn(&window);
  button->SetBounds({0, 0, 80, 25});
  // Each handler throws. The click must not let the exception out but hand it to the default error
  // box, which adds the stop and the application's title; a std::bad_alloc is expected as "Out of
  // memory."
  button->OnClick = [](TObject*) { throw Error("Bitmap image is not valid"); };
  auto* label = new TLabel(&window);
  label->SetBounds({0, 40, 0, 0});
  label->SetCaption("label");
  label->OnClick = [](TObject*) { throw Error("开机BMP文件不存在！"); };
  auto* out_of_memory = new TBitBtn(&window);
  out_of_memory->SetBounds({100, 0, 80, 25});
  out_of_memory->OnClick = [](TObject*) { throw std::bad_alloc(); };
  window.Show();
  test::UserClick(button);
  test::UserClick(label);
  test::UserClick(out_of_memory);

  ASSERT_EQ(dialogs.Errors().size(), 3u);
  EXPECT_EQ(dialogs.Errors()[0].text, "Bitmap image is not valid.");
  EXPECT_EQ(dialogs.Errors()[1].text, "开机BMP文件不存在！.");
  EXPECT_EQ(dialogs.Errors()[2].text, "Out of memory.");
  for (const auto& error : dialogs.Errors()) EXPECT_EQ(error.caption, "Quenbrel");
}

TEST(Controls, LabelsClickOnReleaseInsideAndCarryTheirTag) {
  TForm window;
  auto* label = new TLabel(&window);
  label->SetCaption("文件1：");
  label->SetTag(3);
  std::vector<int> tags;
  label->OnClick = [&](TObject* sender) { tags.push_back(TagOf(sender)); };
  window.Show();
  // Only a left press released inside counts: the right click and the press released at (-5, -5),
  // outside the label, leave the handler unrun, so one tag is recorded.
  test::UserClick(label);
  test::UserRightClick(label);
  test::UserPressRelease(label, {-5, -5});  // released outside
  EXPECT_EQ(tags, std::vector<int>{3});
  EXPECT_FALSE(label->CanFocus());
  TObject plain;
  EXPECT_EQ(TagOf(&plain), 0);
  EXPECT_EQ(TagOf(nullptr), 0);
}

TEST(CentredFramePosition, CentresTheWholeWindowOnTheAvailableArea) {
  const TMargins frame{4, 30, 4, 4};  // outer 814 x 600
  const struct {
    const char* name;
    TRect available;
    TMargins frame;
    TPoint position;
  } cases[] = {
      {"no frame", {0, 0, 1920, 1080}, {}, {557, 257}},
      {"a frame", {0, 0, 1920, 1080}, frame, {553, 240}},
      {"a panel along the top", {0, 32, 1024, 736}, frame, {105, 100}},
      {"a panel along the left", {48, 0, 1232, 1024}, frame, {257, 212}},
      {"the second of two screens", {1920, 0, 1280, 1024}, frame, {2153, 212}},
      {"an odd leftover rounds down", {0, 0, 1025, 769}, frame, {105, 84}},
      {"a screen smaller than the window", {0, 0, 801, 587}, frame, {-6, -6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case uses an 806 x 566 client area and expects the frame's top-left corner. For the
    // top panel: x = (1024 - 814) / 2 = 105, y = 32 + (736 - 600) / 2 = 100. Leftovers of 211 and
    // 169 halve to 105 and 84; on the small screen both leftovers are -13 and the corner is -6,
    // -6.
    EXPECT_EQ(CentredFramePosition(c.available, 806, 566, c.frame), c.position);
  }
}

TEST(HandlerGate, OneAtATime) {
  HandlerGate gate;
  {
    // Enter returns a token that tests true only for the first caller; while it lives the gate
    // stays busy and further entries are turned away, and leaving the scope frees it.
    const auto first = gate.Enter();
    EXPECT_TRUE(first);
    EXPECT_TRUE(gate.Busy());
    const auto second = gate.Enter();
    EXPECT_FALSE(second);
    EXPECT_TRUE(gate.Busy());
  }
  EXPECT_FALSE(gate.Busy());
  // This token is a temporary, so the gate is free again once the statement ends.
  EXPECT_TRUE(gate.Enter());
}

TEST(ApplicationObject, TitleAndExeName) {
  ASSERT_NE(Application, nullptr);
  EXPECT_EQ(Application->Title(), "Quenbrel");
  EXPECT_EQ(Application->ExeName(), ExecutablePath());
  const std::string saved = Application->ExeName();
  // ExtractFilePath keeps the trailing separator. The name is put back afterwards because
  // Application is one global object that later tests share.
  Application->SetExeName("/tmp/elsewhere/quenbrel");
  EXPECT_EQ(ExtractFilePath(Application->ExeName()), "/tmp/elsewhere/");
  Application->SetExeName(saved);
}

}  // namespace
}  // namespace quenbrel
