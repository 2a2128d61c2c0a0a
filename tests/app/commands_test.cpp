// Compose and decompose as a user runs them: clicks on the window's buttons.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/paths.h"
#include "tests/app/window_fixture.h"

namespace quenbrel {
namespace {

using test::Bytes;
using test::Gradient;
using test::LoadI32;
using test::Picture;
using test::ReadBytes;
using test::SaveBmp;
using test::TempDir;
using test::WriteBytes;

// What the compose's save dialog must be opened with, compared as a set against the options the
// scripted dialog recorded.
const TOpenOptions kSaveOptions{ofOverwritePrompt, ofHideReadOnly, ofPathMustExist,
                                ofNoReadOnlyReturn};
// The decompose's open dialog asks only that the folder and the file exist, with no overwrite or
// read-only options.
const TOpenOptions kDecomposeOptions{ofPathMustExist, ofFileMustExist};

using CommandsTest = test::WindowFixture;

// ---- compose

TEST_F(CommandsTest, ComposeWithoutAFirstSlotOnlySaysSo) {
  // Two ways slot 0 can lack a picture: an empty name, and the name of a file that was never
  // written. Both must stop the compose before any dialog opens.
  for (const std::string& first : {std::string(), files_.File("gone.bmp")}) {
    SCOPED_TRACE(first);
    // A recorder made inside the loop, so on each pass the dialog and message counts checked below
    // start from nothing.
    ScriptedDialogs dialogs;
    form_.SetSlotFile(0, first);
    // Slots 1 to 3 all name the same b.bmp, so a folder that holds only that file afterwards
    // proves no container was written.
    for (int slot = 1; slot < 4; ++slot) form_.SetSlotFile(slot, Bmp("b.bmp", 2, 2));
    Click(form_.btSave);
    EXPECT_TRUE(dialogs.FileDialogs().empty());
    ASSERT_EQ(dialogs.Messages().size(), 1u);
    EXPECT_EQ(dialogs.Messages()[0].text, "开机BMP文件不存在！");
    EXPECT_EQ(dialogs.Messages()[0].caption, "Quenbrel");
    EXPECT_EQ(files_.Entries(), (std::vector<std::string>{"b.bmp"}));
  }
}

TEST_F(CommandsTest, ComposeAsksWhereToSaveBesideTheFirstPicture) {
  Pick(0, Bmp("boot.bmp", 2, 1));
  dialogs_.AnswerCancel();
  Click(form_.btSave);
  // Pick went through an open dialog, so the compose's save dialog is the second one recorded.
  ASSERT_EQ(dialogs_.FileDialogs().size(), 2u);
  const auto& save = dialogs_.FileDialogs()[1];
  EXPECT_EQ(save.kind, DialogKind::Save);
  EXPECT_EQ(save.owner, &form_);
  EXPECT_EQ(save.filter, "JVQ开机文件(*.DLL)|StartUpRes.dll");
  // The suggested name is placed in the folder of the slot 0 picture; Folder() already ends in a
  // separator.
  EXPECT_EQ(save.file_name, files_.Folder() + "StartUpRes.dll");
  EXPECT_EQ(save.options, kSaveOptions) << save.options.ToString();
  EXPECT_EQ(save.default_ext, "");
  EXPECT_EQ(save.initial_dir, "");
  EXPECT_EQ(save.title, "");
  EXPECT_TRUE(dialogs_.Messages().empty());
  EXPECT_EQ(files_.Entries(), (std::vector<std::string>{"boot.bmp"}));
}

TEST_F(CommandsTest, ComposeWritesTheSlotsAndShowsEachInTurn) {
  // Slot 1 is left empty and slot 3 names a missing file, so only two of the four slots carry
  // pixels.
  Pick(0, Bmp("a.bmp", 3, 2));
  Pick(2, Bmp("c.bmp", 1, 4));
  form_.SetSlotFile(3, files_.File("gone.bmp"));
  const std::string out = files_.File("StartUpRes.dll");
  dialogs_.AnswerFile(out);
  bool existed_at_message = false;
  // Runs while the completion box is open and records whether the container is already on disk at
  // that moment.
  dialogs_.WhileOpen = [&] { existed_at_message = std::filesystem::exists(out); };
  Click(form_.btSave);

  const std::string bytes = ReadBytes(out);
  // 164 fixed bytes, matching an 84-byte preamble and four 20-byte records, plus 2 bytes per pixel
  // for the 3 x 2 and 1 x 4 pictures: 164 + 2 * 10 = 184.
  ASSERT_EQ(bytes.size(), 164u + 2 * (6 + 4));
  // The offset steps over the 84-byte preamble, slot 0's 20-byte record and its 3 x 2 pixels at 2
  // bytes each (12), then 4 bytes into the next record, where the value 3 is slot 0's width.
  EXPECT_EQ(LoadI32(bytes, 84 + 20 + 12 + 4), 3) << "slot 2 carries slot 1's width";
  ASSERT_EQ(dialogs_.Messages().size(), 1u);
  const auto& done = dialogs_.Messages()[0];
  EXPECT_EQ(done.text, "StartUpRes.dll文件合成完成");
  EXPECT_EQ(done.caption, "Quenbrel");
  EXPECT_EQ(done.cursor, crArrow) << "the pointer is the arrow while the box is open";
  // While the box is up, the screen cursor is still the hourglass the compose set; only after the
  // box closes does it return to the default.
  EXPECT_EQ(done.screen_cursor, crHourGlass);
  EXPECT_TRUE(existed_at_message);
  EXPECT_EQ(Screen().Cursor(), crDefault);
  EXPECT_TRUE(dialogs_.Errors().empty());

  // Each slot is loaded in turn. The empty slot 1 and the missing slot 3 both end up showing "
  // 不存在".
  EXPECT_EQ(InfoTexts(), (std::vector<std::string>{Info("a.bmp", 3, 2), " 不存在",
                                                   Info("c.bmp", 1, 4), " 不存在"}));
  // The caption and the working bitmap are left on the last picture that loaded, c.bmp, which is 1
  // pixel wide.
  EXPECT_EQ(form_.Caption(), "图片 - " + files_.File("c.bmp"));
  EXPECT_EQ(form_.WorkingBitmap().Width(), 1);
}

TEST_F(CommandsTest, ComposeTakesATypedNameAsItStands) {
  Pick(0, Bmp("a.bmp", 1, 1));
  dialogs_.AnswerFile(files_.File("boot pictures"));
  Click(form_.btSave);
  // A name without the .dll extension is written exactly as typed: 164 + 2 bytes for one 1 x 1
  // picture = 166.
  EXPECT_EQ(ReadBytes(files_.File("boot pictures")).size(), 166u);
  ASSERT_EQ(dialogs_.Messages().size(), 1u);
  // The completion text names StartUpRes.dll whatever file was actually written.
  EXPECT_EQ(dialogs_.Messages()[0].text, "StartUpRes.dll文件合成完成");
}

TEST_F(CommandsTest, AFailedComposeLeavesTheUsersContainerAlone) {
  Pick(0, Bmp("a.bmp", 2, 2));
  Pick(1, Bmp("b.bmp", 1, 1));
  const std::string text = files_.File("c.bmp");
  // Slot 2 names a file that exists but is not a picture, so the compose fails partway, after
  // slots 0 and 1 have loaded.
  WriteBytes(text, "a text file that is no picture at all");
  form_.SetSlotFile(2, text);
  const std::string out = files_.File("StartUpRes.dll");
  // An existing container that the failed compose must leave with its bytes unchanged.
  WriteBytes(out, "the user's good container");
  const std::string caption = form_.Caption();
  dialogs_.AnswerFile(out);
  Click(form_.btSave);

  ASSERT_EQ(dialogs_.Errors().size(), 1u);
  EXPECT_EQ(dialogs_.Errors()[0].text, "Bitmap image is not valid.");
  EXPECT_EQ(dialogs_.Errors()[0].caption, "Quenbrel");
  EXPECT_TRUE(dialogs_.Messages().empty());
  EXPECT_EQ(ReadBytes(out), "the user's good container");
  // Exactly the four files the test wrote: no partial or temporary file is left beside the
  // container.
  EXPECT_EQ(files_.Entries(),
            (std::vector<std::string>{"StartUpRes.dll", "a.bmp", "b.bmp", "c.bmp"}));
  EXPECT_EQ(Screen().Cursor(), crDefault);
  // Label6 is slot 2's info label; the picture that failed to load leaves it at "-".
  EXPECT_EQ(form_.Label6->Caption(), "-");
  // The caption still names b.bmp, the last picture that loaded before the failure.
  EXPECT_EQ(form_.Caption(), "图片 - " + files_.File("b.bmp"));
  EXPECT_NE(caption, "");
}

TEST_F(CommandsTest, CancellingComposeLeavesAnExistingContainerAlone) {
  Pick(0, Bmp("a.bmp", 2, 2));
  const std::string out = files_.File("StartUpRes.dll");
  // A container already on disk; cancelling the save dialog must write nothing over it.
  WriteBytes(out, "keep me");
  dialogs_.AnswerCancel();
  Click(form_.btSave);
  EXPECT_EQ(ReadBytes(out), "keep me");
  EXPECT_TRUE(dialogs_.Messages().empty());
  EXPECT_TRUE(dialogs_.Errors().empty());
}

// Clicks that arrive while a command pumps messages are refused: a second command would touch
// the open container, a slot click would change the picture being written.
TEST_F(CommandsTest, ClicksDuringACommandAreRefused) {
  Pick(0, Bmp("a.bmp", 2, 1));
  Pick(1, Bmp("b.bmp", 1, 3));
  const std::string out = files_.File("StartUpRes.dll");
  dialogs_.AnswerFile(out);
  // The compose's own save dialog is the only dialog expected to be added.
  const std::size_t dialogs_before = dialogs_.FileDialogs().size() + 1;
  // Queued now, delivered at the command's first pump.
  for (TControl* target :
       std::vector<TControl*>{form_.btDecode, form_.btSave, form_.Label4, form_.BitBtn1}) {
    // These clicks target decompose, compose, slot 1's info label and slot 1's open button.
    test::PostClick(target);
  }
  Click(form_.btSave);
  EXPECT_EQ(dialogs_.FileDialogs().size(), dialogs_before) << "no second dialog was opened";
  EXPECT_EQ(dialogs_.Messages().size(), 1u);
  // 164 + 2 * (2 * 1 + 1 * 3) = 174: the container holds the pictures as they were picked, so the
  // queued slot 1 click changed nothing.
  EXPECT_EQ(ReadBytes(out).size(), 164u + 2 * (2 + 3));
  // The busy state is cleared once the compose returns, so later clicks are taken again.
  EXPECT_FALSE(form_.Busy());
}

// ---- decompose

TEST_F(CommandsTest, DecomposeAsksForAStartUpResDll) {
  dialogs_.AnswerCancel();
  Click(form_.btDecode);
  ASSERT_EQ(dialogs_.FileDialogs().size(), 1u);
  const auto& open = dialogs_.FileDialogs()[0];
  EXPECT_EQ(open.kind, DialogKind::Open);
  EXPECT_EQ(open.owner, &form_);
  EXPECT_EQ(open.filter, "JVQ开机文件(*.DLL)|StartUpRes.dll");
  // Unlike the compose's dialog, the suggested name is the bare file name, with no folder in
  // front.
  EXPECT_EQ(open.file_name, "StartUpRes.dll");
  EXPECT_EQ(open.options, kDecomposeOptions) << open.options.ToString();
  EXPECT_EQ(open.initial_dir, "");
  EXPECT_EQ(open.title, "");
  EXPECT_TRUE(dialogs_.Messages().empty());
  // The program's folder stays empty when the dialog is cancelled.
  EXPECT_TRUE(program_.Entries().empty());
}

TEST_F(CommandsTest, DecomposeOfAMissingFileDoesNothing) {
  dialogs_.AnswerFile(files_.File("gone.dll"));
  Click(form_.btDecode);
  // A chosen file that does not exist gives neither a message nor an error box.
  EXPECT_TRUE(dialogs_.Messages().empty());
  EXPECT_TRUE(dialogs_.Errors().empty());
  EXPECT_EQ(Screen().Cursor(), crDefault);
}

TEST_F(CommandsTest, RoundTripThroughTheProgramsFolder) {
  Pick(0, Bmp("a.bmp", 5, 3));
  // An 8-bit palette copy of a gradient, so the round trip must also handle a picture that is not
  // stored at 24 bits.
  const QImage palette = Picture(4, 4, Gradient).convertToFormat(QImage::Format_Indexed8);
  SaveBmp(palette, files_.File("b.bmp"));
  Pick(1, files_.File("b.bmp"));
  // Slot 2 stays empty, so the container gets an absent record there.
  Pick(3, Bmp("d.bmp", 2, 6));
  dialogs_.AnswerFile(files_.File("one.dll"));
  Click(form_.btSave);

  // Old pictures in the program's folder are replaced without a question.
  for (const char* name : {"1.bmp", "2.bmp", "3.bmp"}) WriteBytes(program_.File(name), "old");
  // A palette picture in the preview must not decide the format of the files written.
  Pick(0, files_.File("b.bmp"));
  dialogs_.AnswerFile(files_.File("one.dll"));
  Click(form_.btDecode);

  // One message from the compose and one from the decompose.
  ASSERT_EQ(dialogs_.Messages().size(), 2u);
  EXPECT_EQ(dialogs_.Messages()[1].text, "StartUpRes.dll文件分解完成");
  EXPECT_EQ(dialogs_.Messages()[1].cursor, crArrow);
  EXPECT_EQ(Screen().Cursor(), crDefault);
  EXPECT_TRUE(dialogs_.Errors().empty());
  // 3.bmp is the old file written above, left in place because slot 2 of the container is absent.
  EXPECT_EQ(program_.Entries(), (std::vector<std::string>{"1.bmp", "2.bmp", "3.bmp", "4.bmp"}));
  EXPECT_EQ(ReadBytes(program_.File("3.bmp")), "old") << "an absent slot writes nothing";
  EXPECT_EQ(form_.SlotFile(0), program_.File("1.bmp"));
  EXPECT_EQ(form_.SlotFile(1), program_.File("2.bmp"));
  // The decompose clears the absent slot's name instead of pointing it at the old 3.bmp.
  EXPECT_EQ(form_.SlotFile(2), "");
  EXPECT_EQ(form_.SlotFile(3), program_.File("4.bmp"));
  EXPECT_EQ(InfoTexts(), (std::vector<std::string>{Info("1.bmp", 5, 3), Info("2.bmp", 4, 4),
                                                   " 不存在", Info("4.bmp", 2, 6)}));
  EXPECT_EQ(form_.Caption(), "图片 - " + program_.File("4.bmp"));
  // Byte 28 of a BMP file holds its bits per pixel; the decomposed palette picture is stored at
  // 24.
  EXPECT_EQ(ReadBytes(program_.File("2.bmp")).at(28), 24) << "24 bits per pixel";

  dialogs_.AnswerFile(files_.File("two.dll"));
  Click(form_.btSave);
  // Composing the decomposed pictures again gives a byte-identical container.
  EXPECT_EQ(ReadBytes(files_.File("one.dll")), ReadBytes(files_.File("two.dll")));
}

TEST_F(CommandsTest, AnInstalledProgramDecomposesIntoTheUsersDataFolder) {
  TempDir data;
  // Points the per-user data folder at a fresh temporary folder for the length of this test.
  const test::ScopedEnv xdg("XDG_DATA_HOME", data.path().c_str());
  Pick(0, Bmp("a.bmp", 3, 2));
  dialogs_.AnswerFile(files_.File("StartUpRes.dll"));
  Click(form_.btSave);
  // Root could write into the installed folder, yet must not litter it.
  const std::string installed = InstalledBinFolder() + "/";
  // Records whether the installed folder already held a 1.bmp, so the check at the end holds
  // whatever the machine already had.
  const bool had_picture = std::filesystem::exists(installed + "1.bmp");
  Application->SetExeName(installed + "quenbrel");
  dialogs_.AnswerFile(files_.File("StartUpRes.dll"));
  Click(form_.btDecode);

  // The decompose's output goes to a quenbrel folder inside the user's data folder.
  const std::string written = data.Folder() + "quenbrel/1.bmp";
  EXPECT_TRUE(dialogs_.Errors().empty());
  ASSERT_EQ(dialogs_.Messages().size(), 2u);
  EXPECT_EQ(dialogs_.Messages()[1].text, "StartUpRes.dll文件分解完成");
  EXPECT_TRUE(FileExists(written));
  EXPECT_EQ(form_.SlotFile(0), written);
  EXPECT_EQ(form_.Caption(), "图片 - " + written);
  EXPECT_EQ(InfoTexts()[0], Info("1.bmp", 3, 2));
  EXPECT_EQ(std::filesystem::exists(installed + "1.bmp"), had_picture);
}

TEST_F(CommandsTest, DecomposeWithoutTheExecutablesPathFailsAndWritesNothing) {
  Pick(0, Bmp("a.bmp", 2, 2));
  dialogs_.AnswerFile(files_.File("StartUpRes.dll"));
  Click(form_.btSave);
  TempDir current;
  const std::filesystem::path saved_current = std::filesystem::current_path();
  // The working folder is moved to an empty temporary folder, so any file written relative to it
  // would show up in current.Entries().
  std::filesystem::current_path(current.path());
  Application->SetExeName("");
  dialogs_.AnswerFile(files_.File("StartUpRes.dll"));
  Click(form_.btDecode);
  // Restored before the assertions, so that an ASSERT returning early cannot leave the process in
  // the temporary folder.
  std::filesystem::current_path(saved_current);

  ASSERT_EQ(dialogs_.Errors().size(), 1u);
  EXPECT_EQ(dialogs_.Errors()[0].text, "Cannot read the path of the program's executable.");
  EXPECT_EQ(dialogs_.Messages().size(), 1u) << "only the compose's";
  EXPECT_TRUE(current.Entries().empty());
  // The slot still names the picture picked before the failed decompose.
  EXPECT_EQ(form_.SlotFile(0), files_.File("a.bmp"));
  EXPECT_EQ(Screen().Cursor(), crDefault);
}

// One container case: a name used for the test, the container's bytes, and the error text it must
// raise.
struct ShortContainer {
  const char* name;
  std::string bytes;
  const char* error;  // "" when the run completes
};

class DecomposeEndsTest : public CommandsTest,
                          public ::testing::WithParamInterface<ShortContainer> {};

TEST_P(DecomposeEndsTest, SlotsStayAndTheCursorComesBack) {
  // Names that point at no file; each must survive the decompose unchanged.
  for (int slot = 0; slot < 4; ++slot) form_.SetSlotFile(slot, "/old/" + std::to_string(slot));
  const std::string container = files_.File("StartUpRes.dll");
  WriteBytes(container, GetParam().bytes);
  dialogs_.AnswerFile(container);
  Click(form_.btDecode);

  const std::string error = GetParam().error;
  if (error.empty()) {
    ASSERT_EQ(dialogs_.Messages().size(), 1u);
    EXPECT_EQ(dialogs_.Messages()[0].text, "StartUpRes.dll文件分解完成");
    EXPECT_TRUE(dialogs_.Errors().empty());
  } else {
    EXPECT_TRUE(dialogs_.Messages().empty());
    ASSERT_EQ(dialogs_.Errors().size(), 1u);
    EXPECT_EQ(dialogs_.Errors()[0].text, error);
  }
  for (int slot = 0; slot < 4; ++slot)
    EXPECT_EQ(form_.SlotFile(slot), "/old/" + std::to_string(slot));
  // Setting slot names directly does not touch the info labels, and a decompose that writes no
  // picture leaves them at "-".
  EXPECT_EQ(InfoTexts(), (std::vector<std::string>{"-", "-", "-", "-"}));
  EXPECT_TRUE(program_.Entries().empty());
  EXPECT_EQ(Screen().Cursor(), crDefault);
}

// A bare 84-byte preamble completes with no records; a preamble cut to 50 bytes, or followed by
// only two 32-bit values, fails with a read error. The lambda turns each case's name into the
// test's name.
INSTANTIATE_TEST_SUITE_P(
    Containers, DecomposeEndsTest,
    ::testing::Values(ShortContainer{"Exactly84Bytes", Bytes().Preamble().str(), ""},
                      ShortContainer{"ShorterThanThePreamble",
                                     Bytes().Preamble().str().substr(0, 50),
                                     "Read beyond end of file."},
                      ShortContainer{"ARecordCutShort", Bytes().Preamble().I32(1).I32(2).str(),
                                     "Read beyond end of file."}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace quenbrel
