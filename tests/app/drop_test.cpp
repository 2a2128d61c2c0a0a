// Files dragged onto the window: what a drop does by where it lands (a table), and drops as the
// window receives them, synthesised drag events with file URLs.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/window_fixture.h"
#include "widgets_qt/qt_widgets.h"

namespace quenbrel {
namespace {

using test::Bytes;
using test::ReadBytes;
using test::WriteBytes;
using Files = std::vector<std::string>;

// ---- the decision

struct PlanCase {
  // The test's name, used for reporting.
  const char* name;
  Files files;
  // Where the files landed. The slot below counts only when the area is kSlot.
  DropArea area;
  int slot;
  bool busy;
  // The expected plan. Its action, first slot, files and refusal are each compared with what
  // PlanDrop returns.
  DropPlan plan;
};

// A plan with only its refusal set; every other field keeps its default, and the test compares
// those defaults too.
DropPlan Refused(DropPlan::Refusal why) {
  DropPlan plan;
  plan.refusal = why;
  return plan;
}

// The slot accepts any file without looking at its extension. On the preview, at most the first
// four files are taken, and duplicates are kept. A container is recognised by its whole file name
// in any letter case, not by a name that merely contains it or by a folder name, and it is
// decomposed from slot 0 wherever it lands. Slot index 4 is refused as a command, and busy refuses
// everything.
const PlanCase kPlanCases[] = {
    {"OneFileOnASlot",
     {"/p/a.bmp"},
     DropArea::kSlot,
     2,
     false,
     {DropPlan::kFillSlots, 2, {"/p/a.bmp"}}},
    {"AnyFileOnASlot",
     {"/p/notes.txt"},
     DropArea::kSlot,
     3,
     false,
     {DropPlan::kFillSlots, 3, {"/p/notes.txt"}}},
    {"OneFileOnThePreview",
     {"/p/a.bmp"},
     DropArea::kPreview,
     0,
     false,
     {DropPlan::kFillSlots, 0, {"/p/a.bmp"}}},
    {"ThreeFilesOnThePreview",
     {"/p/c.bmp", "/p/a.bmp", "/p/b.bmp"},
     DropArea::kPreview,
     0,
     false,
     {DropPlan::kFillSlots, 0, {"/p/c.bmp", "/p/a.bmp", "/p/b.bmp"}}},
    {"SixFilesOnThePreviewGiveTheFirstFour",
     {"/p/1", "/p/2", "/p/3", "/p/4", "/p/5", "/p/6"},
     DropArea::kPreview,
     0,
     false,
     {DropPlan::kFillSlots, 0, {"/p/1", "/p/2", "/p/3", "/p/4"}}},
    {"TheSameFileTwice",
     {"/p/a.bmp", "/p/a.bmp"},
     DropArea::kPreview,
     0,
     false,
     {DropPlan::kFillSlots, 0, {"/p/a.bmp", "/p/a.bmp"}}},
    {"ContainerOnASlot",
     {"/p/StartUpRes.dll"},
     DropArea::kSlot,
     1,
     false,
     {DropPlan::kDecompose, 0, {"/p/StartUpRes.dll"}}},
    {"ContainerInAnyLetterCase",
     {"/p/startupres.DLL"},
     DropArea::kPreview,
     0,
     false,
     {DropPlan::kDecompose, 0, {"/p/startupres.DLL"}}},
    {"ContainerOnACommandButton",
     {"/p/STARTUPRES.DLL"},
     DropArea::kCommand,
     0,
     false,
     {DropPlan::kDecompose, 0, {"/p/STARTUPRES.DLL"}}},
    {"NameThatOnlyContainsTheContainers",
     {"/p/StartUpRes.dll.bmp"},
     DropArea::kSlot,
     0,
     false,
     {DropPlan::kFillSlots, 0, {"/p/StartUpRes.dll.bmp"}}},
    {"FolderNamedLikeTheContainerHoldsAPicture",
     {"/StartUpRes.dll/a.bmp"},
     DropArea::kPreview,
     0,
     false,
     {DropPlan::kFillSlots, 0, {"/StartUpRes.dll/a.bmp"}}},
    {"PictureOnACommandButton",
     {"/p/a.bmp"},
     DropArea::kCommand,
     0,
     false,
     Refused(DropPlan::kOnACommand)},
    {"TwoFilesOnASlot",
     {"/p/a.bmp", "/p/b.bmp"},
     DropArea::kSlot,
     0,
     false,
     Refused(DropPlan::kSeveralOnASlot)},
    {"ContainerAmongPictures",
     {"/p/a.bmp", "/p/StartUpRes.dll"},
     DropArea::kPreview,
     0,
     false,
     Refused(DropPlan::kContainerAmongOthers)},
    {"NoFiles", {}, DropArea::kPreview, 0, false, Refused(DropPlan::kNoFiles)},
    {"SlotOutOfRange", {"/p/a.bmp"}, DropArea::kSlot, 4, false, Refused(DropPlan::kOnACommand)},
    {"PictureWhileBusy", {"/p/a.bmp"}, DropArea::kSlot, 0, true, Refused(DropPlan::kBusy)},
    {"ContainerWhileBusy",
     {"/p/StartUpRes.dll"},
     DropArea::kPreview,
     0,
     true,
     Refused(DropPlan::kBusy)},
};

void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

class PlanDropTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanDropTest, WhatTheDropDoes) {
  const PlanCase& c = GetParam();
  const DropPlan plan = PlanDrop(c.files, c.area, c.slot, c.busy);
  EXPECT_EQ(plan.action, c.plan.action);
  EXPECT_EQ(plan.first_slot, c.plan.first_slot);
  EXPECT_EQ(plan.files, c.plan.files);
  EXPECT_EQ(plan.refusal, c.plan.refusal);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlanDropTest, ::testing::ValuesIn(kPlanCases),
                         [](const auto& p) { return std::string(p.param.name); });

// Each case is checked in turn with SCOPED_TRACE naming it, so a failure shows which case broke.
TEST(DroppedFilesTest, OnlyLocalFilesInTheirOrder) {
  struct Case {
    const char* name;
    QList<QUrl> urls;
    Files files;
  };
  // A single non-local URL empties the whole list. A percent-escaped URL comes back as the decoded
  // local path.
  const Case cases[] = {
      {"LocalFiles",
       {QUrl::fromLocalFile("/b/2.bmp"), QUrl::fromLocalFile("/a/1.bmp")},
       {"/b/2.bmp", "/a/1.bmp"}},
      {"EscapedName", {QUrl(QStringLiteral("file:///tmp/%E5%9B%BE%20x.bmp"))}, {"/tmp/图 x.bmp"}},
      {"WebAddress", {QUrl(QStringLiteral("https://example.org/a.bmp"))}, {}},
      {"WebAddressAmongFiles",
       {QUrl::fromLocalFile("/a/1.bmp"), QUrl(QStringLiteral("https://example.org/a.bmp"))},
       {}},
      {"NoUrls", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QMimeData data;
    data.setUrls(c.urls);
    // With no URLs, plain text holding a path is also set, and DroppedFiles must ignore it.
    if (c.urls.isEmpty()) data.setText(QStringLiteral("/a/1.bmp"));
    EXPECT_EQ(DroppedFiles(&data), c.files);
  }
  // A null mime-data pointer yields an empty list.
  EXPECT_EQ(DroppedFiles(nullptr), Files{});
}

// ---- drops on the window

// What the window answered to one drag: to entering, to moving over it, and to the drop.
struct DragAnswer {
  bool enter = false;
  bool move = false;
  bool drop = false;
  // Stays IgnoreAction unless the drop handler picks an action.
  Qt::DropAction action = Qt::IgnoreAction;
};

// Sends enter, move and drop, in that order, straight to the control's widget at its centre,
// offering copy and move unless told otherwise. It returns whether each event was accepted and
// which action the drop chose.
DragAnswer Drag(TControl* control, const QList<QUrl>& urls,
                Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction) {
  QWidget* target = QtWidget(control);
  QMimeData data;
  data.setUrls(urls);
  const QPoint at = target->rect().center();
  QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &enter);
  QDragMoveEvent move(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &move);
  QDropEvent drop(QPointF(at), offered, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &drop);
  return {enter.isAccepted(), move.isAccepted(), drop.isAccepted(), drop.dropAction()};
}

QList<QUrl> Urls(const Files& paths) {
  QList<QUrl> urls;
  for (const std::string& path : paths) urls << QUrl::fromLocalFile(QString::fromStdString(path));
  return urls;
}

class DropTest : public test::WindowFixture {
 protected:
  // Drops paths on target as a user would, and lets the window take them.
  DragAnswer Drop(TControl* target, const Files& paths) {
    const DragAnswer answer = Drag(target, Urls(paths));
    // The drop's effects are checked only after pending messages are processed.
    Application->ProcessMessages();
    return answer;
  }
  static void ExpectTaken(const DragAnswer& answer) {
    EXPECT_TRUE(answer.enter);
    EXPECT_TRUE(answer.move);
    EXPECT_TRUE(answer.drop);
    EXPECT_EQ(answer.action, Qt::CopyAction) << "the files are copied, never moved away";
  }
  static void ExpectRefused(const DragAnswer& answer) {
    EXPECT_FALSE(answer.enter);
    EXPECT_FALSE(answer.move);
    EXPECT_FALSE(answer.drop);
  }
  // A container holding one 2 x 1 picture in slot 0 and an absent slot 1.
  std::string Container(const std::string& name) {
    const std::string path = files_.File(name);
    // The fourth value of a record is its pixel byte count: 2 x 1 pixels at 2 bytes each is 4,
    // matching the two 16-bit pixels that follow. The second record is all zeros, an absent slot.
    WriteBytes(path, Bytes()
                         .Preamble()
                         .Record(1, 2, 1, 4, 1)
                         .U16(0xF800)
                         .U16(0x001F)
                         .Record(2, 0, 0, 0, 0)
                         .str());
    return path;
  }
};

TEST_F(DropTest, AFileOnAnySlotControlIsPickedForThatSlot) {
  struct Target {
    TControl* control;
    int slot;
  };
  // Each slot has three controls, an open button and two labels, and a drop on any of them must
  // fill that slot.
  const Target targets[] = {
      {form_.btOpen, 0}, {form_.BitBtn1, 1}, {form_.BitBtn2, 2}, {form_.BitBtn3, 3},
      {form_.Label1, 0}, {form_.Label3, 1},  {form_.Label5, 2},  {form_.Label7, 3},
      {form_.Label2, 0}, {form_.Label4, 1},  {form_.Label6, 2},  {form_.Label8, 3},
  };
  // A width that grows by one per drop, so each drop's working bitmap is told apart by its width.
  int width = 1;
  for (const Target& t : targets) {
    SCOPED_TRACE(t.control->Name());
    const std::string name = t.control->Name() + ".bmp";
    const std::string path = Bmp(name, width, 2);
    ExpectTaken(Drop(t.control, {path}));
    EXPECT_EQ(form_.SlotFile(t.slot), path);
    EXPECT_EQ(form_.Caption(), "图片 - " + path);
    EXPECT_EQ(form_.InfoLabel(t.slot)->Caption(), Info(name, width, 2));
    EXPECT_EQ(form_.WorkingBitmap().Width(), width);
    ++width;
  }
  EXPECT_TRUE(dialogs_.FileDialogs().empty());
  EXPECT_TRUE(dialogs_.Errors().empty());
  EXPECT_FALSE(form_.Busy());
}

TEST_F(DropTest, SeveralFilesFillTheSlotsFromTheFirstOn) {
  struct Case {
    TControl* target;
    int count;
  };
  // The second drop replaces every slot of the first.
  for (const Case& c : {Case{form_.Img, 3}, Case{form_.Panel1, 5}}) {
    const std::string where = c.target->Name();
    SCOPED_TRACE(where);
    Files paths;
    for (int i = 0; i < c.count; ++i) {
      // Widths 1, 2, 3 and so on, with the file count as the height, so every file and its info
      // text is distinct.
      paths.push_back(Bmp(where + std::to_string(i) + ".bmp", i + 1, c.count));
    }
    ExpectTaken(Drop(c.target, paths));
    // Five files dropped on Panel1 fill only four slots; the three dropped on Img leave slot 3
    // empty until the second drop fills it.
    const int filled = std::min(c.count, 4);
    for (int slot = 0; slot < 4; ++slot) {
      SCOPED_TRACE(slot);
      const auto i = static_cast<std::size_t>(slot);
      EXPECT_EQ(form_.SlotFile(slot), slot < filled ? paths[i] : "");
      EXPECT_EQ(InfoTexts()[i], slot < filled
                                    ? Info(where + std::to_string(slot) + ".bmp", slot + 1, c.count)
                                    : "-");
    }
    // The caption names the last file taken, and the working bitmap is that file's, whose width
    // equals the number of slots filled.
    EXPECT_EQ(form_.Caption(), "图片 - " + paths[static_cast<std::size_t>(filled - 1)]);
    EXPECT_EQ(form_.WorkingBitmap().Width(), filled);
  }
  EXPECT_TRUE(dialogs_.Errors().empty());
}

TEST_F(DropTest, AFileThatDoesNotLoadIsReportedAndTheNextStillComes) {
  const std::string a = Bmp("a.bmp", 2, 2);
  const std::string text = files_.File("b.bmp");
  WriteBytes(text, "a text file that is no picture at all");
  const std::string c = Bmp("c.bmp", 3, 1);
  // The middle file is text, not a picture: it gets one error box, while a.bmp and c.bmp on either
  // side still load.
  ExpectTaken(Drop(form_.Img, {a, text, c}));

  ASSERT_EQ(dialogs_.Errors().size(), 1u);
  EXPECT_EQ(dialogs_.Errors()[0].text, "Bitmap image is not valid.");
  EXPECT_EQ(dialogs_.Errors()[0].caption, "Quenbrel");
  EXPECT_EQ(form_.SlotFile(1), text) << "kept as a pick keeps it";
  EXPECT_EQ(InfoTexts(), (Files{Info("a.bmp", 2, 2), "-", Info("c.bmp", 3, 1), "-"}));
  EXPECT_EQ(form_.Caption(), "图片 - " + c);

  // One file on a slot's control reaches the error box the same way.
  ExpectTaken(Drop(form_.Label8, {text}));
  ASSERT_EQ(dialogs_.Errors().size(), 2u);
  EXPECT_EQ(dialogs_.Errors()[1].text, "Bitmap image is not valid.");
  EXPECT_EQ(form_.SlotFile(3), text);
  EXPECT_EQ(form_.Label8->Caption(), "-");
  EXPECT_FALSE(form_.Busy());
}

TEST_F(DropTest, AMissingFileShowsAsMissing) {
  const std::string gone = files_.File("gone.bmp");
  ExpectTaken(Drop(form_.Label3, {gone}));
  EXPECT_EQ(form_.SlotFile(1), gone);
  EXPECT_EQ(form_.Label4->Caption(), " 不存在");
  // No picture loaded, so the window keeps its plain caption.
  EXPECT_EQ(form_.Caption(), "Quenbrel");
}

// The drop must give what the decompose dialog gives for the same file, and open no dialog.
TEST_F(DropTest, AContainerDroppedAnywhereIsDecomposed) {
  // A lower-case name with an upper-case extension: decomposing it is dispatched by name
  // regardless of letter case.
  const std::string container = Container("startupres.DLL");
  ExpectTaken(Drop(form_.Label5, {container}));

  EXPECT_TRUE(dialogs_.FileDialogs().empty());
  ASSERT_EQ(dialogs_.Messages().size(), 1u);
  EXPECT_EQ(dialogs_.Messages()[0].text, "StartUpRes.dll文件分解完成");
  EXPECT_EQ(program_.Entries(), Files{"1.bmp"});
  EXPECT_EQ(form_.SlotFile(0), program_.File("1.bmp"));
  EXPECT_EQ(form_.SlotFile(1), "");
  // Label5 belongs to slot 2, yet a container fills the slots from slot 0.
  EXPECT_EQ(form_.SlotFile(2), "") << "not the slot of the label it landed on";
  const Files dropped_infos = InfoTexts();
  EXPECT_EQ(dropped_infos, (Files{Info("1.bmp", 2, 1), " 不存在", "-", "-"}));
  const std::string dropped_bmp = ReadBytes(program_.File("1.bmp"));
  const std::string dropped_caption = form_.Caption();
  EXPECT_EQ(Screen().Cursor(), crDefault);

  // Removed first, so the check below sees a 1.bmp rewritten by the dialog's decompose, not the
  // one the drop left behind.
  std::filesystem::remove(program_.File("1.bmp"));
  dialogs_.AnswerFile(container);
  Click(form_.btDecode);
  ASSERT_EQ(dialogs_.Messages().size(), 2u);
  EXPECT_EQ(dialogs_.Messages()[1].text, dialogs_.Messages()[0].text);
  EXPECT_EQ(ReadBytes(program_.File("1.bmp")), dropped_bmp);
  EXPECT_EQ(InfoTexts(), dropped_infos);
  EXPECT_EQ(form_.Caption(), dropped_caption);

  // On the preview and on a command button alike; a missing one does nothing, as in the dialog.
  ExpectTaken(Drop(form_.btSave, {Container("StartUpRes.dll")}));
  EXPECT_EQ(dialogs_.Messages().size(), 3u);
  // A container that does not exist is still taken as a drop, but no message follows.
  ExpectTaken(Drop(form_.Img, {files_.File("gone/StartUpRes.dll")}));
  EXPECT_EQ(dialogs_.Messages().size(), 3u);
  EXPECT_TRUE(dialogs_.Errors().empty());
}

TEST_F(DropTest, DropsWhileAHandlerRunsAreRefused) {
  const std::string a = Bmp("a.bmp", 2, 1);
  Pick(0, a);
  const std::string b = Bmp("b.bmp", 1, 1);
  const std::string container = Container("StartUpRes.dll");
  std::vector<DragAnswer> answers;
  // The save dialog is open inside the compose handler.
  dialogs_.WhileOpen = [&] {
    // One file on a slot, two files on the preview, and a container on the preview: each is
    // refused while the save dialog's handler runs.
    answers.push_back(Drag(form_.Label4, Urls({b})));
    answers.push_back(Drag(form_.Img, Urls({b, a})));
    answers.push_back(Drag(form_.Img, Urls({container})));
    Application->ProcessMessages();
  };
  dialogs_.AnswerCancel();
  Click(form_.btSave);
  // Cleared so that later dialogs in this test do not run the drags again.
  dialogs_.WhileOpen = nullptr;
  Application->ProcessMessages();

  ASSERT_EQ(answers.size(), 1u + 1u + 1u);
  for (const DragAnswer& answer : answers) ExpectRefused(answer);
  EXPECT_EQ(form_.SlotFile(0), a);
  EXPECT_EQ(form_.SlotFile(1), "");
  EXPECT_EQ(InfoTexts(), (Files{Info("a.bmp", 2, 1), "-", "-", "-"}));
  EXPECT_TRUE(program_.Entries().empty());
  EXPECT_TRUE(dialogs_.Messages().empty());
  EXPECT_FALSE(form_.Busy());

  // Once the handler has ended, the same drop is taken.
  ExpectTaken(Drop(form_.Label4, {b}));
  EXPECT_EQ(form_.SlotFile(1), b);
}

// A drag as the desktop delivers it, to the window, which hands it on to the control under the
// pointer: the answer changes as the pointer moves from control to control.
TEST_F(DropTest, TheAnswerFollowsThePointer) {
  const std::string a = Bmp("a.bmp", 2, 1);
  QMimeData data;
  data.setUrls(Urls({a}));
  // The native window of the form, which hands each drag event on to the control under the point.
  QWindow* window = QtWidget(&form_)->windowHandle();
  ASSERT_NE(window, nullptr);
  const auto send = [&](QEvent::Type type, TControl* control) {
    QWidget* over = QtWidget(control);
    // The control's centre, mapped into the form's coordinates so the window finds that control
    // under it.
    const QPoint at = over->mapTo(QtWidget(&form_), over->rect().center());
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // All three events are built on each call, and only the one of the requested type is sent.
    QDropEvent* event = type == QEvent::DragEnter  ? &enter
                        : type == QEvent::DragMove ? static_cast<QDropEvent*>(&move)
                                                   : &drop;
    QCoreApplication::sendEvent(window, event);
    return event->isAccepted();
  };
  EXPECT_TRUE(send(QEvent::DragEnter, form_.Label2));
  // Moving over a command button refuses a picture, and moving onto a slot control or the panel
  // accepts it again.
  EXPECT_FALSE(send(QEvent::DragMove, form_.btSave));
  EXPECT_TRUE(send(QEvent::DragMove, form_.BitBtn2));
  EXPECT_TRUE(send(QEvent::DragMove, form_.Panel1));
  EXPECT_FALSE(send(QEvent::DragMove, form_.btDecode));
  // A drop that lands on a command button is refused and changes no slot.
  EXPECT_FALSE(send(QEvent::Drop, form_.btDecode));
  Application->ProcessMessages();
  EXPECT_EQ(InfoTexts(), (Files{"-", "-", "-", "-"}));

  // A drag that enters over a command button can still be dropped once it moves onto a slot label.
  EXPECT_FALSE(send(QEvent::DragEnter, form_.btSave));
  EXPECT_TRUE(send(QEvent::DragMove, form_.Label6));
  EXPECT_TRUE(send(QEvent::Drop, form_.Label6));
  Application->ProcessMessages();
  EXPECT_EQ(form_.SlotFile(2), a);
  EXPECT_EQ(InfoTexts(), (Files{"-", "-", Info("a.bmp", 2, 1), "-"}));
}

TEST_F(DropTest, RefusedDragsChangeNothing) {
  const std::string a = Bmp("a.bmp", 2, 1);
  const std::string b = Bmp("b.bmp", 1, 1);
  const std::string folder = files_.File("pictures");
  // A folder whose name is the container's, which must not be taken as a container.
  const std::string folder_named_as_container = files_.File("folders/StartUpRes.dll");
  std::filesystem::create_directory(folder);
  std::filesystem::create_directories(folder_named_as_container);
  struct Case {
    const char* name;
    TControl* target;
    QList<QUrl> urls;
    Qt::DropActions offered;
  };
  const Case cases[] = {
      {"WebAddress",
       form_.Label2,
       {QUrl(QStringLiteral("https://example.org/a.bmp"))},
       Qt::CopyAction},
      {"WebAddressAmongFiles", form_.Img,
       Urls({a}) << QUrl(QStringLiteral("https://example.org/b.bmp")), Qt::CopyAction},
      {"NoUrls", form_.Img, {}, Qt::CopyAction},
      {"TwoFilesOnASlot", form_.BitBtn1, Urls({a, b}), Qt::CopyAction},
      {"PictureOnCompose", form_.btSave, Urls({a}), Qt::CopyAction},
      {"PictureOnDecompose", form_.btDecode, Urls({a}), Qt::CopyAction},
      {"ContainerAmongPictures", form_.Img, Urls({a, Container("StartUpRes.dll")}), Qt::CopyAction},
      {"OnlyMoveOffered", form_.Label2, Urls({a}), Qt::MoveAction},
      {"FolderOnASlot", form_.Label2, Urls({folder}), Qt::CopyAction},
      {"FolderOnAnOpenButton", form_.BitBtn2, Urls({folder}), Qt::CopyAction},
      {"FolderAmongPictures", form_.Img, Urls({a, folder}), Qt::CopyAction},
      {"FolderNamedAsTheContainer", form_.Img, Urls({folder_named_as_container}), Qt::CopyAction},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRefused(Drag(c.target, c.urls, c.offered));
    Application->ProcessMessages();
    // After every refused case all slots stay empty, the info labels stay at "-", and the caption
    // stays plain.
    for (int slot = 0; slot < 4; ++slot) EXPECT_EQ(form_.SlotFile(slot), "");
    EXPECT_EQ(InfoTexts(), (Files{"-", "-", "-", "-"}));
    EXPECT_EQ(form_.Caption(), "Quenbrel");
  }
  EXPECT_TRUE(dialogs_.Messages().empty());
  EXPECT_TRUE(program_.Entries().empty());
}

}  // namespace
}  // namespace quenbrel
