// The window's compose and decompose sequences, driven through a form that records what a window
// would show, with real files in temporary folders.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <string>
#include <vector>

#include "app/commands.h"
#include "io/by_path.h"
#include "jobs/jobs.h"
#include "tests/app/file_host.h"
#include "tests/support/read_back.h"
#include "tests/support/test_support.h"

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

// Records the calls a job makes, in order, and whether the container exists when the completion
// message is shown.
class RecordingHost : public test::FileHost {
 public:
  // Records "show N" before delegating, so the event is logged even when the slot's file is
  // missing and nothing is loaded; the base result (1 loaded, 0 not) is passed through unchanged.
  int ShowSlot(int slot) override {
    events.push_back("show " + std::to_string(slot));
    return test::FileHost::ShowSlot(slot);
  }
  // Only records the pump, so the event list shows where a command yields between slots.
  void ProcessMessages() override { events.push_back("pump"); }
  // The flag mirrors the busy cursor, so a test can check after a throw that the cursor was
  // restored.
  void BeginBusy() override {
    events.push_back("busy");
    busy = true;
  }
  void EndBusy() override {
    events.push_back("idle");
    busy = false;
  }
  // Samples the state at the moment the message appears: whether the cursor is still busy and, if
  // a path is watched, whether that file exists then rather than after the command returns.
  void ShowMessage(const std::string& text) override {
    events.push_back("message " + text);
    busy_during_message = busy;
    // With no watched path, watched_existed keeps its false default.
    if (!watched.empty()) watched_existed = std::filesystem::exists(watched);
  }

  std::vector<std::string> events;
  bool busy = false;
  bool busy_during_message = false;
  // Path whose existence ShowMessage samples; set it to the output container to prove success is
  // reported only after the file is in place.
  std::string watched;
  bool watched_existed = false;
};

// Reads the field-th 4-byte integer of the record that starts at record_offset and returns it as
// decimal text, e.g. field 2 of the record at 84 is read at byte 92.
std::string Field(const std::string& bytes, int record_offset, int field) {
  return std::to_string(LoadI32(bytes, record_offset + 4 * field));
}

// "parity width height size present" of the image record at offset.
std::string RecordAt(const std::string& bytes, std::size_t offset) {
  std::string text;
  // Five 4-byte fields make the 20-byte record header that the offset arithmetic in the tests
  // below adds between records.
  for (int field = 0; field < 5; ++field) {
    if (field) text += ' ';
    text += Field(bytes, static_cast<int>(offset), field);
  }
  return text;
}

// Each test gets its own temporary folder and a fresh recording host.
class ComposeTest : public ::testing::Test {
 protected:
  // Writes a gradient picture of the given size into the test's folder and returns its full path
  // for SetSlotFile.
  std::string Bmp(const std::string& name, int width, int height) {
    const std::string path = dir.File(name);
    SaveBmp(Picture(width, height, Gradient), path);
    return path;
  }

  TempDir dir;
  RecordingHost host;
};

// Only slot 0 has a picture (3 x 2), so the container is the 84-byte preamble plus four 20-byte
// headers (164) plus 3*2 pixels at 2 bytes each (12). Only the first record is present and carries
// pixels; the other three repeat its size with present 0 and no pixel bytes, so they follow at
// 84+20+12 and then every 20 bytes, with parity alternating 1, 2, 1, 2.
TEST_F(ComposeTest, OnlyTheFirstSlotCarriesItsSizeIntoTheEmptyRecords) {
  host.SetSlotFile(0, Bmp("a.bmp", 3, 2));
  const std::string out = dir.File("StartUpRes.dll");
  // Lets ShowMessage check that StartUpRes.dll already exists when the success message appears.
  host.watched = out;
  ComposeCommand(host, out);

  const std::string bytes = ReadBytes(out);
  ASSERT_EQ(bytes.size(), 164u + 2 * 3 * 2);
  EXPECT_EQ(bytes.substr(0, 84), Bytes().Preamble().str());
  EXPECT_EQ(RecordAt(bytes, 84), "1 3 2 12 1");
  EXPECT_EQ(RecordAt(bytes, 84 + 20 + 12), "2 3 2 12 0");
  EXPECT_EQ(RecordAt(bytes, 84 + 40 + 12), "1 3 2 12 0");
  EXPECT_EQ(RecordAt(bytes, 84 + 60 + 12), "2 3 2 12 0");

  // All four slots are shown even though only slot 0 is set; the busy cursor comes first, a pump
  // follows each slot, and the message comes before the cursor is released.
  const std::vector<std::string> expected = {
      "busy",   "show 0", "pump",   "show 1", "pump",
      "show 2", "pump",   "show 3", "pump",   "message StartUpRes.dll文件合成完成",
      "idle"};
  EXPECT_EQ(host.events, expected);
  EXPECT_TRUE(host.busy_during_message);
  EXPECT_TRUE(host.watched_existed) << "success is reported only for a container in place";
  // Only the container and the source remain, so no temporary file is left behind.
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"StartUpRes.dll", "a.bmp"}));
}

// Slot 1 names a missing file, so its record copies the 2 x 2 size of slot 0 (data size 8, present
// 0). Slot 3 is unset and copies slot 2's 4 x 1 (4 pixels * 2 = 8). Only the two present records
// carry pixels: 164 + 8 + 8 bytes.
TEST_F(ComposeTest, AnEmptySlotTakesTheSizeOfTheNearestEarlierPicture) {
  host.SetSlotFile(0, Bmp("a.bmp", 2, 2));
  host.SetSlotFile(1, dir.File("missing.bmp"));
  host.SetSlotFile(2, Bmp("c.bmp", 4, 1));
  const std::string out = dir.File("out");
  ComposeCommand(host, out);

  const std::string bytes = ReadBytes(out);
  ASSERT_EQ(bytes.size(), 164u + 2 * (4 + 4));
  // Offsets advance by the 20-byte header plus 8 pixel bytes after a present record, and by 20
  // alone after an absent one.
  std::size_t at = 84;
  EXPECT_EQ(RecordAt(bytes, at), "1 2 2 8 1");
  at += 20 + 8;
  EXPECT_EQ(RecordAt(bytes, at), "2 2 2 8 0");
  at += 20;
  EXPECT_EQ(RecordAt(bytes, at), "1 4 1 8 1");
  at += 20 + 8;
  EXPECT_EQ(RecordAt(bytes, at), "2 4 1 8 0");
}

// The same four colours are saved as a true-colour file and as an 8-bit palette file; both
// containers must match byte for byte.
TEST_F(ComposeTest, PixelsGoRowByRowAsRgb565AndPaletteFilesGiveTheSameBytes) {
  const QImage image = Picture(2, 2, [](int x, int y) -> std::uint32_t {
    static const std::uint32_t colours[2][2] = {{0x000000FF, 0x00FF0000}, {0x0000FF00, 0x00FFFFFF}};
    return colours[y][x];
  });
  SaveBmp(image, dir.File("true.bmp"));
  SaveBmp(image.convertToFormat(QImage::Format_Indexed8), dir.File("palette.bmp"));

  std::string containers[2];
  const char* sources[2] = {"true.bmp", "palette.bmp"};
  for (int i = 0; i < 2; ++i) {
    // A fresh host for each source keeps the slot table and working bitmap of the first run from
    // reaching the second.
    RecordingHost fresh;
    fresh.SetSlotFile(0, dir.File(sources[i]));
    const std::string out = dir.File(std::string("out") + sources[i]);
    ComposeCommand(fresh, out);
    containers[i] = ReadBytes(out);
  }
  // (0,0) red, (1,0) blue, (0,1) green, (1,1) white.
  EXPECT_EQ(containers[0].substr(104, 8),
            Bytes().U16(0xF800).U16(0x001F).U16(0x07E0).U16(0xFFFF).str());
  // 104 is 84 + 20, where the first record's pixel bytes begin; each 16-bit value is 5 red, 6
  // green and 5 blue bits, in row order (0,0), (1,0), (0,1), (1,1).
  EXPECT_EQ(containers[0], containers[1]);
}

// A zero-byte file in slot 0 still counts as present: its record is 0 x 0 with data size 0, so the
// container is the 164-byte preamble and headers alone, and the second header follows directly at
// 104.
TEST_F(ComposeTest, AZeroBytePictureIsPresentWithNoPixels) {
  const std::string empty = dir.File("empty.bmp");
  WriteBytes(empty, "");
  host.SetSlotFile(0, empty);
  const std::string out = dir.File("out.dll");
  ComposeCommand(host, out);
  const std::string bytes = ReadBytes(out);
  ASSERT_EQ(bytes.size(), 164u);
  EXPECT_EQ(RecordAt(bytes, 84), "1 0 0 0 1");
  EXPECT_EQ(RecordAt(bytes, 104), "2 0 0 0 0");
}

// Slot 2 holds text, so loading it throws before any output replaces the container: the user's
// file keeps its old bytes, the cursor is released, and the folder lists only the four files that
// were there.
TEST_F(ComposeTest, AFailingSlotLeavesTheExistingContainerAsItWas) {
  host.SetSlotFile(0, Bmp("a.bmp", 2, 1));
  host.SetSlotFile(1, Bmp("b.bmp", 1, 1));
  const std::string text = dir.File("c.bmp");
  WriteBytes(text, "this is a text file, not a picture");
  host.SetSlotFile(2, text);
  const std::string out = dir.File("StartUpRes.dll");
  WriteBytes(out, "the user's good container");

  try {
    ComposeCommand(host, out);
    FAIL() << "compose should fail on the text file";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Bitmap image is not valid");
  }
  EXPECT_EQ(ReadBytes(out), "the user's good container");
  EXPECT_FALSE(host.busy);
  EXPECT_EQ(host.events.back(), "idle");
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"StartUpRes.dll", "a.bmp", "b.bmp", "c.bmp"}));
}

// While corrupt is in scope the written container reads back differently, so the command throws
// with the container's path in the message and shows no success message.
TEST_F(ComposeTest, AReadBackThatDiffersLeavesTheExistingContainerAsItWas) {
  host.SetSlotFile(0, Bmp("a.bmp", 2, 1));
  const std::string out = dir.File("StartUpRes.dll");
  WriteBytes(out, "the user's good container");
  try {
    const test::CorruptReadBack corrupt(kPreambleSize);
    ComposeCommand(host, out);
    FAIL() << "compose should fail on the read-back";
  } catch (const Error& e) {
    EXPECT_EQ(e.what(), "Read-back of \"" + out + "\" differs from what was written");
  }
  EXPECT_EQ(ReadBytes(out), "the user's good container");
  EXPECT_FALSE(host.busy);
  // No event may contain "message"; a failed read-back must not report completion.
  for (const std::string& event : host.events) EXPECT_EQ(event.find("message"), std::string::npos);
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"StartUpRes.dll", "a.bmp"}));
}

// On Linux, every write to /dev/full fails with "no space left", which the command must surface as
// an IoError carrying kDiskFull.
TEST_F(ComposeTest, AFullDiskIsReportedAndNoSuccessShown) {
  host.SetSlotFile(0, Bmp("a.bmp", 64, 64));
  try {
    ComposeCommand(host, "/dev/full");
    FAIL() << "writing to a full disk should fail";
  } catch (const IoError& e) {
    EXPECT_EQ(e.Code(), kDiskFull);
    EXPECT_STREQ(e.what(), "Disk full");
  }
  EXPECT_FALSE(host.busy);
  for (const std::string& event : host.events) EXPECT_EQ(event.find("message"), std::string::npos);
}

// The output folder does not exist, so the IoError comes before any slot is shown or the cursor is
// set busy; the event list stays empty.
TEST_F(ComposeTest, AContainerThatCannotBeCreatedLeavesTheCursorAlone) {
  host.SetSlotFile(0, Bmp("a.bmp", 1, 1));
  EXPECT_THROW(ComposeCommand(host, dir.File("no-such-folder/StartUpRes.dll")), IoError);
  EXPECT_TRUE(host.events.empty());
}

// Decompose ------------------------------------------------------------------------------------

struct DecomposeCase {
  // Used as the test's parameter name and by PrintTo.
  const char* name;
  // The complete bytes written to StartUpRes.dll before the run.
  std::string container;
  // Per slot after the run: "" for an empty path, "keep" for the path it had before, or the
  // name of the file written ("1.bmp" ...) with the picture's "WxH".
  std::vector<std::string> slot_files;
  std::vector<std::string> written;  // files in the output folder, sorted
  int error;                         // 0, or the I/O error code the run ends with
};

// count 16-bit pixel values, 2 bytes each, starting at 0x1234 and stepping by 0x0841 so neighbours
// differ, e.g. 2 gives 0x1234, 0x1A75; the cast wraps for long runs such as 100000.
std::string PixelBytes(int count) {
  Bytes bytes;
  for (int i = 0; i < count; ++i) bytes.U16(static_cast<std::uint16_t>(0x1234 + i * 0x0841));
  return bytes.str();
}

// Each container is the 84-byte preamble followed by records built with Record(parity, width,
// height, data size, present) in the order RecordAt reads them. Records fill the slots in order,
// so a slot with no record keeps its old path. The expected error 100 marks a container that ends
// inside the preamble, a header or a pixel value.
std::vector<DecomposeCase> DecomposeCases() {
  const std::string pre = Bytes().Preamble().str();
  // Cases: a present record's pixels are saved even when cut short at a whole pixel, but a lone
  // trailing byte fails without saving that slot. An absent record clears its slot while numbering
  // goes on (3.bmp after a gap). A fifth record adds no file and no error. Zero or negative sizes
  // give a 0 x 0 picture.
  return {
      {"Exactly84Bytes", pre, {"keep", "keep", "keep", "keep"}, {}, 0},
      {"ShorterThanThePreamble", pre.substr(0, 83), {"keep", "keep", "keep", "keep"}, {}, 100},
      {"TwoRecords",
       Bytes()
           .Raw(pre)
           .Record(1, 2, 1, 4, 1)
           .Raw(PixelBytes(2))
           .Record(2, 1, 1, 2, 1)
           .Raw(PixelBytes(1))
           .str(),
       {"1.bmp 2x1", "2.bmp 1x1", "keep", "keep"},
       {"1.bmp", "2.bmp"},
       0},
      {"AbsentRecordClearsItsSlot",
       Bytes()
           .Raw(pre)
           .Record(1, 1, 1, 2, 1)
           .Raw(PixelBytes(1))
           .Record(2, 1, 1, 2, 0)
           .Record(1, 1, 1, 2, 1)
           .Raw(PixelBytes(1))
           .Record(2, 1, 1, 2, 1)
           .Raw(PixelBytes(1))
           .str(),
       {"1.bmp 1x1", "", "3.bmp 1x1", "4.bmp 1x1"},
       {"1.bmp", "3.bmp", "4.bmp"},
       0},
      {"MismatchedRecordReadsItsPixelsAsTheNextRecord",
       // 2 x 2 with data size 6: its 8 pixel bytes and the 12 after them are the next record,
       // which (present 0 in its last field) is not accepted either.
       Bytes().Raw(pre).Record(1, 2, 2, 6, 1).I32(1).I32(1).I32(0).I32(0).I32(0).str(),
       {"", "", "keep", "keep"},
       {},
       0},
      {"MoreThanFourRecords",
       Bytes()
           .Raw(pre)
           .Record(1, 1, 1, 2, 1)
           .Raw(PixelBytes(1))
           .Record(2, 1, 1, 2, 1)
           .Raw(PixelBytes(1))
           .Record(1, 1, 1, 2, 1)
           .Raw(PixelBytes(1))
           .Record(2, 1, 1, 2, 1)
           .Raw(PixelBytes(1))
           .Record(1, 1, 1, 2, 1)
           .Raw(PixelBytes(1))
           .str(),
       {"1.bmp 1x1", "2.bmp 1x1", "3.bmp 1x1", "4.bmp 1x1"},
       {"1.bmp", "2.bmp", "3.bmp", "4.bmp"},
       0},
      {"PixelsCutShortAreSavedAsFarAsRead",
       Bytes().Raw(pre).Record(1, 3, 2, 12, 1).Raw(PixelBytes(2)).str(),
       {"1.bmp 3x2", "keep", "keep", "keep"},
       {"1.bmp"},
       0},
      {"AnOddTailFailsWithoutSavingThatSlot",
       Bytes()
           .Raw(pre)
           .Record(1, 1, 1, 2, 1)
           .Raw(PixelBytes(1))
           .Record(2, 3, 1, 6, 1)
           .Raw(PixelBytes(1))
           .Raw("x")
           .str(),
       {"1.bmp 1x1", "keep", "keep", "keep"},
       {"1.bmp"},
       100},
      {"ARecordCutShortFails",
       Bytes().Raw(pre).I32(1).str(),
       {"keep", "keep", "keep", "keep"},
       {},
       100},
      {"AWideRecordWithoutRowsIsAnEmptyPicture",
       Bytes().Raw(pre).Record(1, 4, 0, 0, 1).str(),
       {"1.bmp 0x0", "keep", "keep", "keep"},
       {"1.bmp"},
       0},
      {"NegativeSizesAreAnEmptyPicture",
       Bytes().Raw(pre).Record(1, -1, 3, -6, 1).Record(2, -2, -1, 4, 1).Raw(PixelBytes(2)).str(),
       {"1.bmp 0x0", "2.bmp 0x0", "keep", "keep"},
       {"1.bmp", "2.bmp"},
       0},
  };
}

// gtest prints a failing parameter through this, so the case's name is shown instead of a dump of
// its bytes.
void PrintTo(const DecomposeCase& c, std::ostream* os) { *os << c.name; }

class DecomposeTest : public ::testing::TestWithParam<DecomposeCase> {};

// Every slot starts as "/old/N", so "keep" can be told apart from a cleared or rewritten slot;
// error stays 0 when no IoError escapes.
TEST_P(DecomposeTest, SlotsFilesAndErrors) {
  const DecomposeCase& c = GetParam();
  TempDir dir;
  const std::string container = dir.File("StartUpRes.dll");
  WriteBytes(container, c.container);
  TempDir out;
  RecordingHost host;
  for (int slot = 0; slot < 4; ++slot) host.SetSlotFile(slot, "/old/" + std::to_string(slot));

  int error = 0;
  try {
    DecomposeCommand(host, container, out.Folder());
  } catch (const IoError& e) {
    error = e.Code();
  }
  EXPECT_EQ(error, c.error);
  EXPECT_FALSE(host.busy);
  EXPECT_EQ(out.Entries(), c.written);
  // The success message must be the event just before the last one (the "idle" that releases the
  // cursor), and it must appear exactly when the case expects no error.
  const bool done = !host.events.empty() &&
                    host.events[host.events.size() - 2] == "message StartUpRes.dll文件分解完成";
  EXPECT_EQ(done, c.error == 0);

  for (int slot = 0; slot < 4; ++slot) {
    SCOPED_TRACE(slot);
    const std::string& want = c.slot_files[slot];
    if (want == "keep") {
      EXPECT_EQ(host.SlotFile(slot), "/old/" + std::to_string(slot));
    } else if (want.empty()) {
      EXPECT_EQ(host.SlotFile(slot), "");
    } else {
      // "1.bmp 2x1" splits into the file name, which the slot must now point to, and the size the
      // saved file must load back as.
      const std::string name = want.substr(0, want.find(' '));
      EXPECT_EQ(host.SlotFile(slot), out.File(name));
      TBitmap loaded;
      LoadBitmapFile(loaded, out.File(name));
      EXPECT_EQ(std::to_string(loaded.Width()) + "x" + std::to_string(loaded.Height()),
                want.substr(want.find(' ') + 1));
    }
  }
}

// Size, format and every pixel of a bitmap, as text for a readable failure.
std::string Snapshot(const TBitmap& bitmap) {
  // Gives text such as "3x2@24" followed by every pixel value in row order.
  std::string text = std::to_string(bitmap.Width()) + "x" + std::to_string(bitmap.Height()) + "@" +
                     std::to_string(bitmap.BitsPerPixel());
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (int x = 0; x < bitmap.Width(); ++x) text += " " + std::to_string(bitmap.Pixel(x, y));
  }
  return text;
}

// The working bitmap after each record, in the window's command (which loads each saved file
// back) and in the plain decompose of the command line (which keeps the bitmap it saved).
class SnapshotHost : public test::FileHost {
 public:
  // A snapshot is taken after each show only while watching is set, so the show that preloads
  // before.bmp is not recorded.
  int ShowSlot(int slot) override {
    const int loaded = test::FileHost::ShowSlot(slot);
    if (watching) snapshots.push_back(Snapshot(WorkingBitmap()));
    return loaded;
  }

  bool watching = false;
  std::vector<std::string> snapshots;
};

// Runs each case twice from the same 5 x 4 starting picture: through the window's command, and
// through the plain Decompose with a callback. The working bitmap must go through the same states.
TEST_P(DecomposeTest, TheKeptPictureIsTheOneTheSavedFileLoadsAs) {
  TempDir dir;
  const std::string container = dir.File("StartUpRes.dll");
  WriteBytes(container, GetParam().container);
  // A picture loaded before must not change the outcome either.
  const std::string before = dir.File("before.bmp");
  SaveBmp(Picture(5, 4, Gradient), before);

  TempDir window_out;
  SnapshotHost window;
  window.SetSlotFile(0, before);
  window.ShowSlot(0);
  window.watching = true;
  try {
    DecomposeCommand(window, container, window_out.Folder());
  } catch (const IoError&) {
  }
  // The state after the run is added even when the run failed, because the IoError is swallowed
  // above.
  window.snapshots.push_back(Snapshot(window.WorkingBitmap()));

  TempDir plain_out;
  TBitmap start;
  LoadBitmapFile(start, before);
  // The plain run starts from the same loaded picture as the window's working bitmap, so leftover
  // pixels are compared too.
  DecomposedPicture picture(std::move(start));
  std::vector<std::string> plain;
  try {
    ContainerFileReader reader;
    reader.Open(container);
    // The callback snapshots after every record, accepted or not, so the lists are equal only if
    // the window shows a slot once per record read.
    Decompose(reader, picture, [&](const DecomposedSlot& read) {
      if (read.accepted) {
        SaveDecomposedPicture(picture, DecomposedFilePath(plain_out.Folder(), read.slot),
                              PictureFile::kBmp);
      }
      plain.push_back(Snapshot(picture.Bitmap()));
    });
  } catch (const IoError&) {
  }
  plain.push_back(Snapshot(picture.Bitmap()));
  EXPECT_EQ(plain, window.snapshots);
}

// Each instance is named after its case, e.g.
// Containers/DecomposeTest.SlotsFilesAndErrors/TwoRecords.
INSTANTIATE_TEST_SUITE_P(Containers, DecomposeTest, ::testing::ValuesIn(DecomposeCases()),
                         [](const auto& p) { return std::string(p.param.name); });

// Decompose's pictures are read back too: the first that differs ends the run, the file it was
// to replace untouched.
TEST(DecomposeTest, APictureWhoseReadBackDiffersKeepsTheOldFile) {
  const TempDir dir;
  const std::string container = dir.File("StartUpRes.dll");
  WriteBytes(container, test::WorkedExample());
  // The trailing slash matters: the expected error text joins the folder and "1.bmp" directly.
  const std::string out = dir.Folder() + "out/";
  std::filesystem::create_directory(out);
  // An existing 1.bmp that the failed read-back must leave in place.
  WriteBytes(out + "1.bmp", "old picture");
  RecordingHost host;
  try {
    // While corrupt is in scope, the first picture's read-back differs, which ends the run before
    // the old file is replaced.
    const test::CorruptReadBack corrupt(60);
    DecomposeCommand(host, container, out);
    FAIL() << "decompose should fail on the read-back";
  } catch (const Error& e) {
    EXPECT_EQ(e.what(), "Read-back of \"" + out + "1.bmp\" differs from what was written");
  }
  EXPECT_EQ(ReadBytes(out + "1.bmp"), "old picture");
  EXPECT_FALSE(host.busy);
}

// A 3 x 2 record with only two pixels. Red 0xF800 loads back with its 5 red bits widened by 3 (31
// << 3 = 0xF8), and blue 0x001F also loads back as 0xF8 in its own byte. Every pixel never read is
// white, the fill of a fresh bitmap.
TEST(DecomposeTest, PixelsCutShortKeepWhatTheResizeLeft) {
  TempDir dir;
  const std::string container = dir.File("c.dll");
  WriteBytes(container, Bytes().Preamble().Record(1, 3, 2, 12, 1).U16(0xF800).U16(0x001F).str());
  RecordingHost host;
  DecomposeCommand(host, container, dir.Folder());
  TBitmap picture;
  LoadBitmapFile(picture, dir.File("1.bmp"));
  EXPECT_EQ(picture.Pixel(0, 0), 0x000000F8u);
  EXPECT_EQ(picture.Pixel(1, 0), 0x00F80000u);
  for (int x = 0; x < 3; ++x) EXPECT_EQ(picture.Pixel(x, 1), 0x00FFFFFFu) << x;
  EXPECT_EQ(picture.Pixel(2, 0), 0x00FFFFFFu);
}

// The resize keeps the part of the previous picture that still fits, so pixel data that ends early
// leaves that picture's pixels, and white only where the picture grew.
TEST(DecomposeTest, PixelsCutShortOverAnEarlierPictureKeepItsPixels) {
  TempDir dir;
  const std::string container = dir.File("c.dll");
  WriteBytes(container, Bytes().Preamble().Record(1, 3, 2, 12, 1).U16(0xF800).U16(0x001F).str());
  RecordingHost host;
  // A colour set on every pixel of the earlier 2 x 4 picture, so any pixel the resize keeps can be
  // recognised.
  constexpr std::uint32_t kEarlier = 0x00336699;
  TBitmap& bitmap = host.WorkingBitmap();
  bitmap.SetWidth(2);
  bitmap.SetHeight(4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 2; ++x) bitmap.SetPixel(x, y, kEarlier);
  }
  // The record resizes 2 x 4 to 3 x 2. The two pixels read overwrite row 0 at x 0 and 1; row 1 at
  // x < 2 keeps kEarlier; column 2 is new and therefore white.
  DecomposeCommand(host, container, dir.Folder());
  TBitmap picture;
  LoadBitmapFile(picture, dir.File("1.bmp"));
  EXPECT_EQ(picture.Pixel(0, 0), 0x000000F8u);
  EXPECT_EQ(picture.Pixel(1, 0), 0x00F80000u);
  EXPECT_EQ(picture.Pixel(0, 1), kEarlier);
  EXPECT_EQ(picture.Pixel(1, 1), kEarlier);
  EXPECT_EQ(picture.Pixel(2, 0), 0x00FFFFFFu) << "where the picture grew";
  EXPECT_EQ(picture.Pixel(2, 1), 0x00FFFFFFu);
}

// 30000 * 30000 pixels at 2 bytes each matches the data size of 1,800,000,000, but the bitmap
// cannot be created, so the run stops with "Out of system resources" before slot 0's path changes.
TEST(DecomposeTest, ARecordTooLargeForTheBitmapStopsWithTheSlotUnchanged) {
  TempDir dir;
  const std::string container = dir.File("c.dll");
  WriteBytes(container, Bytes().Preamble().Record(1, 30000, 30000, 1800000000, 1).str());
  RecordingHost host;
  host.SetSlotFile(0, "/old/0");
  try {
    DecomposeCommand(host, container, dir.Folder());
    FAIL() << "a 30000 x 30000 record should not fit";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Out of system resources");
  }
  EXPECT_EQ(host.SlotFile(0), "/old/0");
  EXPECT_FALSE(host.busy);
}

TEST(DecomposeTest, AWideFlatRecordAfterATallPictureFits) {
  // 100000 x 1 fits; a width-first resize of a 1 x 4000 picture would pass through
  // 100000 x 4000 on the way.
  TempDir dir;
  const std::string container = dir.File("c.dll");
  // The data sizes are width * height * 2: 1 * 4000 * 2 = 8000 and 100000 * 1 * 2 = 200000.
  WriteBytes(container, Bytes()
                            .Preamble()
                            .Record(1, 1, 4000, 8000, 1)
                            .Raw(PixelBytes(4000))
                            .Record(2, 100000, 1, 200000, 1)
                            .Raw(PixelBytes(100000))
                            .str());
  RecordingHost host;
  DecomposeCommand(host, container, dir.Folder());
  // The working bitmap ends with the second record's size, so the resize succeeded.
  EXPECT_EQ(host.WorkingBitmap().Width(), 100000);
  EXPECT_EQ(host.WorkingBitmap().Height(), 1);
}

// Slot 2 is left empty, so the first container has an absent record there. Decomposing it writes
// only 1, 2 and 4.bmp and clears slot 2. Composing again from the written files must reproduce the
// first container exactly.
TEST(RoundTripTest, ComposeDecomposeComposeGivesTheSameBytes) {
  TempDir dir;
  RecordingHost first;
  const QImage picture = Picture(7, 5, Gradient);
  SaveBmp(picture, dir.File("a.bmp"));
  SaveBmp(picture.convertToFormat(QImage::Format_Indexed8), dir.File("b.bmp"));
  SaveBmp(Picture(1, 9, Gradient), dir.File("d.bmp"));
  first.SetSlotFile(0, dir.File("a.bmp"));
  first.SetSlotFile(1, dir.File("b.bmp"));
  first.SetSlotFile(3, dir.File("d.bmp"));
  ComposeCommand(first, dir.File("one.dll"));

  TempDir out;
  RecordingHost second;
  // A palette picture in the preview must not decide the format of the files written.
  second.SetSlotFile(0, dir.File("b.bmp"));
  // Loads the 8-bit palette picture into the working bitmap before the decompose starts.
  second.ShowSlot(0);
  DecomposeCommand(second, dir.File("one.dll"), out.Folder());
  EXPECT_EQ(out.Entries(), (std::vector<std::string>{"1.bmp", "2.bmp", "4.bmp"}));
  EXPECT_EQ(second.SlotFile(2), "");
  // Byte 28 of a BMP file is the bits-per-pixel field of its info header; both files are 24-bit,
  // even though b.bmp came from a palette picture.
  EXPECT_EQ(ReadBytes(out.File("1.bmp")).at(28), 24) << "24 bits per pixel";
  EXPECT_EQ(ReadBytes(out.File("2.bmp")).at(28), 24);

  ComposeCommand(second, dir.File("two.dll"));
  EXPECT_EQ(ReadBytes(dir.File("one.dll")), ReadBytes(dir.File("two.dll")));
}

}  // namespace
}  // namespace quenbrel
