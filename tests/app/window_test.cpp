// The window as defined and as a user drives it, on the platform of this build.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "app/umain.h"
#include "files/paths.h"
#include "tests/support/bmp_file.h"
#include "tests/support/bytes.h"
#include "tests/support/files.h"
#include "tests/support/read_back.h"
#include "widgets_testing/scripted_dialogs.h"
#include "widgets_testing/user_input.h"

namespace quenbrel {
namespace {

using test::TempDir;
using test::TestColour;

// Members are built in declaration order, so the scripted dialogs exist before the form is
// constructed and are destroyed only after it. Every test body starts from a shown form with four
// empty slots.
class WindowTest : public ::testing::Test {
 protected:
  // Draining the queue after Show lets the show handling and the first layout run, so captions,
  // bounds and info labels are settled before a test reads them.
  void SetUp() override {
    form_.Show();
    Application->ProcessMessages();
  }

  // Writes a 24-bit picture coloured by TestColour into the temporary folder and returns its full
  // path. A second call with the same name overwrites the file, which lets a test change a picture
  // on disk.
  std::string Bmp(const std::string& name, int width, int height) {
    const std::string path = dir_.File(name);
    test::WriteBytes(path, test::Bmp24(width, height, TestColour));
    return path;
  }

  // Runs a handler as the message loop would: an error goes to the (scripted) error box.
  void Click(TControl* control) { test::UserClick(control); }

  // The four info labels in slot order 0 to 3, so comparing the whole vector shows that a step
  // touched one slot and left the other three alone.
  std::vector<std::string> InfoTexts() const {
    return {form_.Label2->Caption(), form_.Label4->Caption(), form_.Label6->Caption(),
            form_.Label8->Caption()};
  }

  ScriptedDialogs dialogs_;
  TempDir dir_;
  TfMain form_;
};

// ---- the window as defined

struct ControlCase {
  const char* name;
  bool button;
  // Expected TagOf value: for labels and open buttons it is the slot number, while btSave and
  // btDecode carry 0.
  int tag;
  int left, top;
  const char* caption;
  const char* hint;
  int tab_order;  // -1: takes no focus
};

// Labels come in pairs per slot: the name label at x 280 and the info label beside it at x 328,
// one row every 16 pixels from y 8 to y 56. Only the six buttons take focus, in tab orders 0 to 5.
const ControlCase kControls[] = {
    {"Label1", false, 0, 280, 8, "文件1：", kSlotHint, -1},
    {"Label2", false, 0, 328, 8, "-", kSlotHint, -1},
    {"Label3", false, 1, 280, 24, "文件2：", kSlotHint, -1},
    {"Label4", false, 1, 328, 24, "-", kSlotHint, -1},
    {"Label5", false, 2, 280, 40, "文件3：", kSlotHint, -1},
    {"Label6", false, 2, 328, 40, "-", kSlotHint, -1},
    {"Label7", false, 3, 280, 56, "文件4：", kSlotHint, -1},
    {"Label8", false, 3, 328, 56, "-", kSlotHint, -1},
    {"btOpen", true, 0, 24, 8, "打开BMP文件1", "", 0},
    {"btSave", true, 0, 656, 8, "合成JVQ StartUpRes", kComposeHint, 1},
    {"BitBtn1", true, 1, 152, 8, "打开BMP文件2", "", 2},
    {"btDecode", true, 0, 656, 40, "分解JVQ StartUpRes", kDecomposeHint, 3},
    {"BitBtn2", true, 2, 24, 40, "打开BMP文件3", "", 4},
    {"BitBtn3", true, 3, 152, 40, "打开BMP文件4", "", 5},
};

TEST_F(WindowTest, EveryControlIsWhereTheDefinitionPutsIt) {
  for (const ControlCase& c : kControls) {
    SCOPED_TRACE(c.name);
    TControl* control = form_.FindControl(c.name);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->Parent(), form_.Panel1);
    EXPECT_EQ(control->Left(), c.left);
    EXPECT_EQ(control->Top(), c.top);
    EXPECT_EQ(TagOf(control), c.tag);
    EXPECT_EQ(control->Hint(), c.hint);
    EXPECT_EQ(control->TabOrder(), c.tab_order);
    if (c.button) {
      auto* button = dynamic_cast<TBitBtn*>(control);
      ASSERT_NE(button, nullptr);
      EXPECT_EQ(button->Caption(), c.caption);
      // The two buttons at x 656 are 121 wide and the four open buttons are 113 wide.
      EXPECT_EQ(button->Width(), c.left == 656 ? 121 : 113);
      EXPECT_EQ(button->Height(), 25);
      EXPECT_TRUE(button->CanFocus());
      // A caption starting with the prefix marks one of the four open buttons. These use keyword
      // help; the other two use context help with no keyword.
      const bool opens = std::string(c.caption).rfind("打开", 0) == 0;
      EXPECT_EQ(button->HelpType(), opens ? htKeyword : htContext);
      EXPECT_EQ(button->HelpKeyword(), opens ? kOpenHelpKeyword : "");
    } else {
      auto* label = dynamic_cast<TLabel*>(control);
      ASSERT_NE(label, nullptr);
      EXPECT_EQ(label->Caption(), c.caption);
      EXPECT_FALSE(label->CanFocus());
      EXPECT_GT(label->Width(), 0);
      EXPECT_GT(label->Height(), 0);
    }
  }
  // The members are the controls of those names.
  EXPECT_EQ(form_.Label4->Name(), "Label4");
  EXPECT_EQ(form_.BitBtn2->Name(), "BitBtn2");
  EXPECT_EQ(form_.btDecode->Name(), "btDecode");
}

TEST_F(WindowTest, FormCaptionSizeColourAndLayout) {
  EXPECT_EQ(form_.Caption(), "Quenbrel");
  EXPECT_EQ(form_.ClientWidth(), 806);
  EXPECT_EQ(form_.ClientHeight(), 566);
  EXPECT_EQ(form_.Position(), poScreenCenter);
  EXPECT_EQ(form_.Color(), clSilver);
  // The fourth TRect value is a height here: 566 client rows minus the 80-row panel leave 486 rows
  // for the preview.
  EXPECT_EQ(form_.Panel1->BoundsRect(), (TRect{0, 0, 806, 80}));
  EXPECT_EQ(form_.Img->BoundsRect(), (TRect{0, 80, 806, 486}));
  EXPECT_TRUE(form_.Img->Center());
  EXPECT_EQ(form_.Panel1->Color(), clWindow);
  EXPECT_FALSE(form_.Panel1->CanFocus());

  // After a resize the panel and the preview follow the new width, and the preview takes every row
  // below the panel (700 - 80 = 620). Controls keep their fixed left and top.
  form_.SetClientSize(1000, 700);
  Application->ProcessMessages();
  EXPECT_EQ(form_.Panel1->BoundsRect(), (TRect{0, 0, 1000, 80}));
  EXPECT_EQ(form_.Img->BoundsRect(), (TRect{0, 80, 1000, 620}));
  EXPECT_EQ(form_.btSave->Left(), 656);  // does not follow the right edge
  EXPECT_EQ(form_.Label8->Left(), 328);
  EXPECT_EQ(form_.Label8->Top(), 56);
  form_.SetClientSize(300, 120);
  Application->ProcessMessages();
  EXPECT_EQ(form_.Panel1->BoundsRect(), (TRect{0, 0, 300, 80}));
  // At 120 client rows the preview keeps only 120 - 80 = 40 rows under the full-height panel.
  EXPECT_EQ(form_.Img->BoundsRect(), (TRect{0, 80, 300, 40}));
}

TEST_F(WindowTest, EveryControlUsesTheFormFontWhichRendersChinese) {
  EXPECT_EQ(form_.Font(), (TFont{"宋体", -12}));
  // Wide enough for its characters: a caption of squares or nothing would be far narrower.
  EXPECT_GE(form_.Label1->Width(), 36);
}

TEST_F(WindowTest, FocusStartsOnTheFirstButtonAndTabWalksTheButtons) {
  // Activation must succeed first; the first focus then lands on btOpen, which has tab order 0.
  ASSERT_TRUE(test::Activate(form_));
  EXPECT_EQ(test::FocusedControl(form_), form_.btOpen);
  EXPECT_TRUE(form_.btOpen->Focused());
  // Tab orders 1 to 5 in turn, then the walk wraps back to btOpen at 0.
  const std::vector<TControl*> order = {form_.btSave,  form_.BitBtn1, form_.btDecode,
                                        form_.BitBtn2, form_.BitBtn3, form_.btOpen};
  for (TControl* next : order) {
    test::UserTab();
    EXPECT_EQ(test::FocusedControl(form_), next) << next->Name();
  }
  // Shift-tab from btOpen wraps backwards to the last stop, BitBtn3.
  test::UserTab(/*back=*/true);
  EXPECT_EQ(test::FocusedControl(form_), form_.BitBtn3);
}

// Builds its own form instead of using the fixture's, because it must see the state before Show,
// when InfoLabel still returns null.
TEST(WindowStart, FormShowSetsTheTitleAndFillsTheInfoLabels) {
  ScriptedDialogs dialogs;
  TfMain form;
  EXPECT_EQ(form.InfoLabel(0), nullptr);
  // The caption is taken from the application title at show time. The title is therefore set just
  // before Show and restored afterwards for later tests.
  Application->SetTitle("Another title");
  form.Show();
  Application->SetTitle("Quenbrel");
  EXPECT_EQ(form.Caption(), "Another title");
  EXPECT_EQ(form.InfoLabel(0), form.Label2);
  EXPECT_EQ(form.InfoLabel(1), form.Label4);
  EXPECT_EQ(form.InfoLabel(2), form.Label6);
  EXPECT_EQ(form.InfoLabel(3), form.Label8);
  for (int slot = 0; slot < 4; ++slot) {
    EXPECT_TRUE(form.SlotFile(slot).empty());
    EXPECT_EQ(form.InfoLabel(slot)->Caption(), "-");
  }
  // No slot has been shown yet, so the working bitmap is empty and the preview shows the form
  // colour.
  EXPECT_EQ(form.WorkingBitmap().Width(), 0);
  EXPECT_EQ(test::Grab(form.Img).At(10, 10), clSilver);
}

// ---- ShowSlot

enum class SlotFile { Empty, Missing, Folder, Valid, ZeroBytes, Text, CutHeader, CutPixels };

struct ShowSlotCase {
  const char* name;
  int slot;
  SlotFile file;
  int result;  // -1: it throws error
  const char* error;
  const char* label;  // the slot's info label afterwards; nullptr: as before
  int width, height;  // the working bitmap afterwards
  friend void PrintTo(const ShowSlotCase& c, std::ostream* out) { *out << c.name; }
};

// In every failing or ignored case the 3 x 2 picture shown from slot 3 beforehand stays the
// working bitmap. Only a successful load replaces it, and a zero-byte file loads as an empty 0 x 0
// picture.
const ShowSlotCase kShowSlotCases[] = {
    {"below_range", -1, SlotFile::Valid, 0, "", nullptr, 3, 2},
    {"above_range", 4, SlotFile::Valid, 0, "", nullptr, 3, 2},
    {"empty_path", 1, SlotFile::Empty, 0, "", " 不存在", 3, 2},
    {"missing_file", 1, SlotFile::Missing, 0, "", " 不存在", 3, 2},
    {"folder", 1, SlotFile::Folder, 0, "", " 不存在", 3, 2},
    {"valid_bmp", 1, SlotFile::Valid, 1, "", " boot 1.bmp -> 宽度：5 x 高度：4", 5, 4},
    {"zero_bytes", 1, SlotFile::ZeroBytes, 1, "", " zero.bmp -> 宽度：0 x 高度：0", 0, 0},
    {"text_named_bmp", 1, SlotFile::Text, -1, "Bitmap image is not valid", nullptr, 3, 2},
    {"cut_header", 1, SlotFile::CutHeader, -1, "Stream read error", nullptr, 3, 2},
    {"cut_pixels", 1, SlotFile::CutPixels, -1, "Stream read error", nullptr, 3, 2},
};

class ShowSlotTest : public WindowTest, public ::testing::WithParamInterface<ShowSlotCase> {};

TEST_P(ShowSlotTest, CaptionInfoLabelAndBitmap) {
  const ShowSlotCase& c = GetParam();
  // Slot 3 is shown first, so there is a known caption, label set and 3 x 2 bitmap to compare
  // against after the case runs.
  const std::string previous = Bmp("previous.bmp", 3, 2);
  form_.SetSlotFile(3, previous);
  ASSERT_EQ(form_.ShowSlot(3), 1);
  const std::string before_caption = form_.Caption();
  const auto before_labels = InfoTexts();

  std::string path;
  switch (c.file) {
    case SlotFile::Empty:
      break;
    case SlotFile::Missing:
      path = dir_.File("missing.bmp");
      break;
    case SlotFile::Folder:
      path = dir_.File("folder.bmp");
      std::filesystem::create_directory(path);
      break;
    case SlotFile::Valid:
      path = Bmp("boot 1.bmp", 5, 4);
      break;
    case SlotFile::ZeroBytes:
      path = dir_.File("zero.bmp");
      test::WriteBytes(path, {});
      break;
    case SlotFile::Text:
      path = dir_.File("text.bmp");
      test::WriteBytes(
          path, {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e', '!', '\n'});
      break;
    case SlotFile::CutHeader:
      path = dir_.File("header.bmp");
      test::WriteBytes(path, {'B', 'M', 0, 0, 0, 0, 0, 0});
      break;
    case SlotFile::CutPixels: {
      path = dir_.File("pixels.bmp");
      auto bytes = test::Bmp24(5, 4, TestColour);
      // Dropping the last 10 bytes leaves a complete header whose pixel data runs short.
      bytes.resize(bytes.size() - 10);
      test::WriteBytes(path, bytes);
      break;
    }
  }
  // Out-of-range slots get no path, so ShowSlot sees only an index outside 0..3 and returns 0 with
  // nothing changed.
  if (c.slot >= 0 && c.slot <= 3) form_.SetSlotFile(c.slot, path);

  int result = -1;
  std::string error;
  try {
    // Called through the FormHost interface, the same route the host-service test uses, rather
    // than through TfMain directly.
    result = static_cast<FormHost&>(form_).ShowSlot(c.slot);
  } catch (const Error& e) {
    error = e.what();
  }
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(error, c.error);
  // The window caption changes only on a result of 1, and then becomes kPictureCaption followed by
  // the full path.
  EXPECT_EQ(form_.Caption(), c.result == 1 ? kPictureCaption + path : before_caption);
  auto expected_labels = before_labels;
  // Only the info label of the case's slot may change. A null label in the table means every label
  // keeps its previous text.
  if (c.label != nullptr) expected_labels[static_cast<std::size_t>(c.slot)] = c.label;
  EXPECT_EQ(InfoTexts(), expected_labels);
  EXPECT_EQ(form_.WorkingBitmap().Width(), c.width);
  EXPECT_EQ(form_.WorkingBitmap().Height(), c.height);
  if (c.width > 0) {
    // Checking the last column of row 1 confirms that real pixels came through, not only the size.
    // For width 3 this is still the earlier picture's pixel.
    EXPECT_EQ(form_.WorkingBitmap().Pixel(c.width - 1, 1), TestColour(c.width - 1, 1));
  }
  if (c.slot >= 0 && c.slot <= 3) {
    EXPECT_EQ(form_.SlotFile(c.slot), path);  // never cleared
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ShowSlotTest, ::testing::ValuesIn(kShowSlotCases),
                         [](const auto& test) { return std::string(test.param.name); });

// ---- the open buttons and the labels

TEST_F(WindowTest, OpenButtonStoresTheChosenPathAndShowsIt) {
  const std::string path = Bmp("third.bmp", 6, 3);
  dialogs_.AnswerFile(path);
  Click(form_.BitBtn2);
  // Exactly one open dialog was shown, owned by the form, with the BMP filter and default values
  // for everything else.
  ASSERT_EQ(dialogs_.FileDialogs().size(), 1u);
  const auto& dialog = dialogs_.FileDialogs()[0];
  EXPECT_EQ(dialog.kind, DialogKind::Open);
  EXPECT_EQ(dialog.owner, &form_);
  EXPECT_EQ(dialog.filter, "BMP文件(*.bmp)|*.bmp");
  EXPECT_EQ(dialog.filter_index, 1);
  EXPECT_EQ(dialog.options, (TOpenOptions{ofHideReadOnly, ofEnableSizing}));
  EXPECT_EQ(dialog.file_name, "");
  EXPECT_EQ(dialog.initial_dir, "");
  EXPECT_EQ(dialog.title, "");
  EXPECT_EQ(dialog.default_ext, "");
  // BitBtn2 stores the chosen path in slot 2 and shows that slot at once: the caption, the slot's
  // info label with file name and size, and the 6 x 3 working bitmap.
  EXPECT_EQ(form_.SlotFile(2), path);
  EXPECT_EQ(form_.Caption(), "图片 - " + path);
  EXPECT_EQ(form_.Label6->Caption(), " third.bmp -> 宽度：6 x 高度：3");
  EXPECT_EQ(InfoTexts(), (std::vector<std::string>{"-", "-", form_.Label6->Caption(), "-"}));
  EXPECT_EQ(form_.WorkingBitmap().Width(), 6);
  EXPECT_TRUE(dialogs_.Errors().empty());
}

TEST_F(WindowTest, EachOpenButtonFillsItsOwnSlot) {
  const std::vector<TBitBtn*> buttons = {form_.btOpen, form_.BitBtn1, form_.BitBtn2, form_.BitBtn3};
  for (int slot = 0; slot < 4; ++slot) {
    // The slot number sets both the file name and the width, e.g. slot 2 writes slot2.bmp 3 pixels
    // wide, so each label text can only come from its own file.
    const std::string path = Bmp("slot" + IntToStr(slot) + ".bmp", slot + 1, 2);
    dialogs_.AnswerFile(path);
    Click(buttons[static_cast<std::size_t>(slot)]);
    EXPECT_EQ(form_.SlotFile(slot), path);
    EXPECT_EQ(form_.InfoLabel(slot)->Caption(),
              " slot" + IntToStr(slot) + ".bmp -> 宽度：" + IntToStr(slot + 1) + " x 高度：2");
  }
  EXPECT_EQ(dialogs_.FileDialogs().size(), 4u);
}

TEST_F(WindowTest, CancellingAnEmptySlotChangesNothing) {
  // The cancel answer makes the open dialog return without a file. An empty slot then stays empty
  // and nothing on screen changes.
  dialogs_.AnswerCancel();
  Click(form_.BitBtn1);
  EXPECT_EQ(dialogs_.FileDialogs().size(), 1u);
  EXPECT_TRUE(form_.SlotFile(1).empty());
  EXPECT_EQ(form_.Caption(), "Quenbrel");
  EXPECT_EQ(InfoTexts(), (std::vector<std::string>{"-", "-", "-", "-"}));
  EXPECT_EQ(form_.WorkingBitmap().Width(), 0);
}

TEST_F(WindowTest, CancellingAFilledSlotShowsItAgain) {
  const std::string path = Bmp("again.bmp", 2, 2);
  dialogs_.AnswerFile(path);
  Click(form_.btOpen);
  // Rewriting the file after the first click proves that a cancel reloads the stored path from
  // disk instead of reusing the earlier picture.
  test::WriteBytes(path, test::Bmp24(7, 1, TestColour));  // the file changed meanwhile
  dialogs_.AnswerCancel();
  Click(form_.btOpen);
  EXPECT_EQ(form_.SlotFile(0), path);
  EXPECT_EQ(form_.Label2->Caption(), " again.bmp -> 宽度：7 x 高度：1");
  EXPECT_EQ(form_.WorkingBitmap().Width(), 7);
}

TEST_F(WindowTest, AFileThatDoesNotLoadReachesTheErrorBoxAndKeepsItsPath) {
  const std::string good = Bmp("good.bmp", 4, 4);
  dialogs_.AnswerFile(good);
  Click(form_.btOpen);
  const std::string text = dir_.File("notes.bmp");
  // This file holds text but ends in .bmp. Its load fails after the path is stored, so slot 0 now
  // names it while the caption, label and bitmap still show good.bmp.
  test::WriteBytes(text,
                   {'j', 'u', 's', 't', ' ', 's', 'o', 'm', 'e', ' ', 'n', 'o', 't', 'e', 's'});
  dialogs_.AnswerFile(text);
  Click(form_.btOpen);
  ASSERT_EQ(dialogs_.Errors().size(), 1u);
  EXPECT_EQ(dialogs_.Errors()[0].caption, "Quenbrel");
  // The error box text is the loader's message with a full stop added, and its caption is the
  // application title.
  EXPECT_EQ(dialogs_.Errors()[0].text, "Bitmap image is not valid.");
  EXPECT_EQ(form_.SlotFile(0), text);
  EXPECT_EQ(form_.Caption(), "图片 - " + good);
  EXPECT_EQ(form_.Label2->Caption(), " good.bmp -> 宽度：4 x 高度：4");
  EXPECT_EQ(form_.WorkingBitmap().Width(), 4);
  EXPECT_FALSE(form_.Busy());  // the handler ended

  // A missing file is stored like any other and shows as missing.
  dialogs_.AnswerFile(dir_.File("typed name.bmp"));
  Click(form_.btOpen);
  EXPECT_EQ(form_.SlotFile(0), dir_.File("typed name.bmp"));
  EXPECT_EQ(form_.Label2->Caption(), " 不存在");
  // A missing file is not a load error, so the count of error boxes stays at 1.
  EXPECT_EQ(dialogs_.Errors().size(), 1u);
}

// A container that comes back from the disk changed: the error box says so and the old file stays.
TEST_F(WindowTest, AComposeWhoseReadBackDiffersReachesTheErrorBoxAndKeepsTheOldFile) {
  dialogs_.AnswerFile(Bmp("first.bmp", 4, 2));
  Click(form_.btOpen);
  const std::string out = dir_.File("StartUpRes.dll");
  test::WriteBytes(out, {'o', 'l', 'd'});
  dialogs_.AnswerFile(out);
  {
    // The corrupting read-back is active only inside this block, so only the compose click sees a
    // changed container.
    const test::CorruptReadBack corrupt(100);
    Click(form_.btSave);
  }
  ASSERT_EQ(dialogs_.Errors().size(), 1u);
  EXPECT_EQ(dialogs_.Errors()[0].text,
            "Read-back of \"" + out + "\" differs from what was written.");
  // The earlier content of the target file survives the failed compose.
  EXPECT_EQ(test::ReadBytes(out), "old");
  EXPECT_FALSE(form_.Busy());
}

TEST_F(WindowTest, BothLabelsOfASlotShowIt) {
  for (TLabel* label : {form_.Label3, form_.Label4}) {
    // Resetting to "-" before each click shows that both the name label and the info label show
    // slot 1. That slot is empty, so it reads as missing and the caption is left alone.
    form_.Label4->SetCaption("-");
    Click(label);
    EXPECT_EQ(form_.Label4->Caption(), " 不存在") << label->Name();
    EXPECT_EQ(form_.Caption(), "Quenbrel");
  }
  const std::string path = Bmp("shared.bmp", 3, 3);
  form_.SetSlotFile(0, path);
  // Two slots may hold the same path; each shows it on its own and both give the same text.
  form_.SetSlotFile(2, path);  // the same file in two slots
  Click(form_.Label1);
  const std::string shown = form_.Label2->Caption();
  EXPECT_EQ(shown, " shared.bmp -> 宽度：3 x 高度：3");
  // Clicking slot 2's info label shows that slot; clicking its name label then sets the caption to
  // its path.
  Click(form_.Label6);
  EXPECT_EQ(form_.Label6->Caption(), shown);
  Click(form_.Label5);
  EXPECT_EQ(form_.Caption(), "图片 - " + path);
}

TEST_F(WindowTest, ADeletedFileShowsAsMissingAndThePreviewStays) {
  const std::string path = Bmp("gone.bmp", 5, 5);
  dialogs_.AnswerFile(path);
  Click(form_.BitBtn3);
  // After the file is deleted, the stored path remains. Showing the slot reports it missing yet
  // keeps the caption and the 5 x 5 preview from the last successful show.
  std::filesystem::remove(path);
  Click(form_.Label7);
  EXPECT_EQ(form_.Label8->Caption(), " 不存在");
  EXPECT_EQ(form_.Caption(), "图片 - " + path);
  EXPECT_EQ(form_.WorkingBitmap().Width(), 5);
}

// Clicks queued while a handler pumps messages reach their controls and are refused.
TEST_F(WindowTest, ClicksDuringAPumpAreRefused) {
  const std::string first = Bmp("first.bmp", 2, 2);
  form_.SetSlotFile(0, first);
  const auto post_click = [](TControl* target) { test::PostClick(target); };

  // Outside a handler the same posted clicks work.
  post_click(form_.Label3);
  // The pump delivers the posted click, which shows empty slot 1 as missing.
  Application->ProcessMessages();
  EXPECT_EQ(form_.Label4->Caption(), " 不存在");
  form_.Label4->SetCaption("-");

  // Inside one they arrive in ShowSlot's pump and do nothing.
  dialogs_.AnswerFile(dir_.File("never.bmp"));
  bool busy_while_pumping = false;
  // The change callback runs inside ShowSlot's load while the form is busy. The clicks it posts
  // wait in the queue until ShowSlot pumps messages.
  form_.WorkingBitmap().SetOnChange([&] {
    form_.Img->Invalidate();
    busy_while_pumping = form_.Busy();
    post_click(form_.Label3);
    post_click(form_.BitBtn1);
    post_click(form_.btSave);
  });
  Click(form_.Label1);
  EXPECT_TRUE(busy_while_pumping);
  // Slot 0 shows normally, while none of the three queued clicks acted: Label4 is unchanged, no
  // file dialog opened and no compose ran.
  EXPECT_EQ(form_.Label2->Caption(), " first.bmp -> 宽度：2 x 高度：2");
  EXPECT_EQ(form_.Label4->Caption(), "-");
  EXPECT_TRUE(dialogs_.FileDialogs().empty());
  EXPECT_EQ(dialogs_.PendingAnswers(), 1u);
  EXPECT_FALSE(form_.Busy());
}

// ---- FormHost

TEST_F(WindowTest, HostServicesForTheCommands) {
  FormHost& host = form_;
  EXPECT_EQ(&host.WorkingBitmap(), &form_.Img->Bitmap());
  host.SetSlotFile(2, "/somewhere/x.bmp");
  // Slot 7 is outside 0..3, so the store is ignored and reading it back gives an empty path.
  host.SetSlotFile(7, "/ignored.bmp");
  EXPECT_EQ(form_.SlotFile(2), "/somewhere/x.bmp");
  EXPECT_EQ(form_.SlotFile(7), "");
  host.BeginBusy();
  // BeginBusy sets the hourglass. A message box shown while busy records an arrow cursor of its
  // own while the screen keeps the hourglass, and EndBusy returns both to the default.
  EXPECT_EQ(Screen().Cursor(), crHourGlass);
  host.ShowMessage("StartUpRes.dll文件分解完成");
  host.EndBusy();
  EXPECT_EQ(Screen().Cursor(), crDefault);
  EXPECT_EQ(Screen().ShownCursor(), crDefault);
  ASSERT_EQ(dialogs_.Messages().size(), 1u);
  EXPECT_EQ(dialogs_.Messages()[0].caption, "Quenbrel");
  EXPECT_EQ(dialogs_.Messages()[0].cursor, crArrow);
  EXPECT_EQ(dialogs_.Messages()[0].screen_cursor, crHourGlass);
}

// ---- the preview

struct PreviewCase {
  const char* name;
  int width, height;
  TPoint origin;  // of the picture in the 806 x 486 preview
  friend void PrintTo(const PreviewCase& c, std::ostream* out) { *out << c.name; }
};

// The origin is (806 - width) / 2, (486 - height) / 2, with C++ division truncating toward zero.
// So 5 x 3 gives (400, 241), 810 x 491 gives -4 / 2 and -5 / 2 (both -2), and 1000 x 700 gives
// (-97, -107). A picture larger than the preview is cut about evenly on both sides.
const PreviewCase kPreviewCases[] = {
    {"small", 4, 2, {401, 242}},     {"odd_margins", 5, 3, {400, 241}},
    {"exact_fit", 806, 486, {0, 0}}, {"one_larger", 807, 487, {0, 0}},  // -1 / 2 truncates to 0
    {"larger", 810, 491, {-2, -2}},  {"much_larger", 1000, 700, {-97, -107}},
};

class PreviewTest : public WindowTest, public ::testing::WithParamInterface<PreviewCase> {};

TEST_P(PreviewTest, NaturalSizeCentredAndClippedEvenly) {
  const PreviewCase& c = GetParam();
  TBitmap& bitmap = form_.WorkingBitmap();
  bitmap.SetWidth(c.width);
  bitmap.SetHeight(c.height);
  std::vector<std::uint32_t> row(static_cast<std::size_t>(c.width));
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) row[static_cast<std::size_t>(x)] = TestColour(x, y);
    bitmap.SetRow(0, y, row.data(), c.width);
  }
  EXPECT_EQ(form_.Img->PictureOrigin(), c.origin);
  const test::ShownPicture shown = test::Grab(form_.Img);
  ASSERT_EQ(shown.width, 806);
  ASSERT_EQ(shown.height, 486);
  // Samples every 17th row and every 13th column, but every row from 231 to 254 and every column
  // from 396 to 409, where the small pictures' edges fall, so a placement off by one pixel is
  // caught.
  for (int y = 0; y < 486; y += (y > 230 && y < 255) ? 1 : 17) {
    for (int x = 0; x < 806; x += (x > 395 && x < 410) ? 1 : 13) {
      const int px = x - c.origin.x;
      const int py = y - c.origin.y;
      const bool inside = px >= 0 && py >= 0 && px < c.width && py < c.height;
      // Points inside the picture's rectangle show its colour at the matching picture position;
      // every other point shows the silver background.
      ASSERT_EQ(shown.At(x, y), inside ? TestColour(px, py) : clSilver) << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, PreviewTest, ::testing::ValuesIn(kPreviewCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(WindowTest, PalettePicturesShowInTheirColours) {
  const std::string path = dir_.File("palette.bmp");
  // A 2 x 1 8-bit picture whose pixels are indices 0 and 1 into a two-entry palette.
  test::WriteBytes(path, test::BmpFile(2, 1, 8, {0x000000FF, 0x00FF0000},
                                       test::RowsIndexed(2, 1, 8, [](int x, int) { return x; })));
  form_.SetSlotFile(0, path);
  ASSERT_EQ(form_.ShowSlot(0), 1);
  ASSERT_FALSE(form_.WorkingBitmap().IsTrueColour());
  const test::ShownPicture shown = test::Grab(form_.Img);
  // A 2 x 1 picture sits at ((806 - 2) / 2, (486 - 1) / 2) = (402, 242), so pixel 0 is at x 402,
  // pixel 1 at x 403, and x 401 is background.
  EXPECT_EQ(shown.At(402, 242), 0x000000FFu);
  EXPECT_EQ(shown.At(403, 242), 0x00FF0000u);
  EXPECT_EQ(shown.At(401, 242), clSilver);
}

}  // namespace
}  // namespace quenbrel
