// quenbrel-cli end to end: the real program run on small files made in temporary folders, with
// no display and no Qt platform in its environment.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "jobs/jobs.h"
#include "bitmap/bitmap.h"
#include "tests/app/file_host.h"
#include "tests/cli/run_cli.h"
#include "tests/support/test_support.h"
#include "io/by_path.h"

namespace quenbrel {
namespace {

using test::Bytes;
using test::Gradient;
using test::LoadI32;
using test::Outcome;
using test::Picture;
using test::ReadBytes;
using test::RunCli;
using test::SaveBmp;
using test::TempDir;
using test::WriteBytes;

// Turns each pair of hex digits into one byte, skipping spaces and newlines so a golden file can
// be laid out field by field. A last, unpaired digit stays in the buffer and is dropped. For
// example, "0A 1" gives the single byte 0x0A.
std::string FromHex(const std::string& hex) {
  std::string bytes;
  std::string digits;
  for (const char c : hex) {
    if (c == ' ' || c == '\n') continue;
    digits += c;
    if (digits.size() == 2) {
      bytes.push_back(static_cast<char>(std::stoi(digits, nullptr, 16)));
      digits.clear();
    }
  }
  return bytes;
}

// "parity width height size present" of the record at offset.
std::string RecordAt(const std::string& bytes, std::size_t offset) {
  // Reads five little 32-bit fields spaced 4 bytes apart, so one record spans 20 bytes. At offset
  // 84 the fields come from 84, 88, 92, 96 and 100, joined by single spaces.
  std::string text;
  for (int field = 0; field < 5; ++field) {
    if (field) text += ' ';
    text += std::to_string(LoadI32(bytes, offset + 4 * field));
  }
  return text;
}

// Creates the parent folders first, so that a name such as "我的 图片/开机 画面.bmp" can be saved. Returns
// the full path so callers can pass it to the program.
std::string Bmp(const TempDir& dir, const std::string& name, int width, int height) {
  const std::string path = dir.File(name);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  SaveBmp(Picture(width, height, Gradient), path);
  return path;
}

// Loads the file through the program's own bitmap loader and gives "WxH". Decompose outputs are
// compared by size this way, not by bytes.
std::string SizeOf(const std::string& bmp) {
  TBitmap bitmap;
  LoadBitmapFile(bitmap, bmp);
  return std::to_string(bitmap.Width()) + "x" + std::to_string(bitmap.Height());
}

// Compose -------------------------------------------------------------------------------------

TEST(ComposeCli, TheWorkedExampleGivesIts168Bytes) {
  // A 2 x 1 picture whose two pixels differ. The golden container is a 4-byte header word, four
  // 20-byte placeholder records, slot 1's record with 4 pixel bytes, then three 20-byte records
  // with no pixels: 4 + 80 + 20 + 4 + 60 = 168.
  TempDir dir;
  SaveBmp(Picture(2, 1, [](int x, int) -> std::uint32_t { return x == 0 ? 0x0000FF : 0xFF0000; }),
          dir.File("a.bmp"));
  // Runs in the temporary folder with no -o, so the container goes to StartUpRes.dll there.
  const Outcome run = RunCli({"compose", "a.bmp"}, dir.Folder());
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(run.out, "StartUpRes.dll文件合成完成\n");
  EXPECT_EQ(run.err, "");
  const std::string golden = FromHex(
      "08000000"
      "01000000 74334000 C4204000 00000000 00000000"
      "02000000 74334000 C4204000 00000000 00000000"
      "01000000 74334000 C4204000 00000000 00000000"
      "02000000 74334000 C4204000 00000000 00000000"
      "01000000 02000000 01000000 04000000 01000000"
      "00F8 1F00"
      "02000000 02000000 01000000 04000000 00000000"
      "01000000 02000000 01000000 04000000 00000000"
      "02000000 02000000 01000000 04000000 00000000");
  // Checks the hex literal itself before it is compared, so a typo in the golden shows up as a
  // wrong length and not as a file mismatch.
  ASSERT_EQ(golden.size(), 168u);
  EXPECT_EQ(ReadBytes(dir.File("StartUpRes.dll")), golden);
}

struct SlotCase {
  const char* name;
  std::vector<std::string> files;  // "a" (3 x 2), "c" (1 x 4) are pictures; others as given
  // The four expected "parity width height size present" strings, one for each image slot in
  // order.
  std::vector<std::string> records;
  std::string err;  // a part of standard error, "" for none at all
};

// Lets gtest print only the case name in failure messages, not the whole struct.
void PrintTo(const SlotCase& c, std::ostream* os) { *os << c.name; }

class ComposeSlots : public ::testing::TestWithParam<SlotCase> {};

// The parity alternates 1, 2, 1, 2. A slot without a picture carries the width, height and size of
// the slot before it with present 0. The size is width x height x 2: 3 x 2 gives 12, and 1 x 4
// gives 8.
TEST_P(ComposeSlots, EmptySlotsCarryThePictureBeforeThem) {
  const SlotCase& c = GetParam();
  TempDir dir;
  Bmp(dir, "a", 3, 2);
  Bmp(dir, "c", 1, 4);
  std::vector<std::string> args = {"compose", "-o", "out.dll"};
  args.insert(args.end(), c.files.begin(), c.files.end());
  const Outcome run = RunCli(args, dir.Folder());
  // Every case here composes: warnings such as a mismatched size or a missing later file still
  // leave exit status 0.
  ASSERT_EQ(run.exit, 0) << run.err;
  if (c.err.empty()) {
    EXPECT_EQ(run.err, "");
  } else {
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
  }

  const std::string bytes = ReadBytes(dir.File("out.dll"));
  // Image records begin after the 4-byte header word and the four 20-byte placeholder records: 4 +
  // 80 = 84.
  std::size_t at = 84;
  for (std::size_t slot = 0; slot < 4; ++slot) {
    SCOPED_TRACE(slot);
    ASSERT_LE(at + 20, bytes.size());
    EXPECT_EQ(RecordAt(bytes, at), c.records[slot]);
    // Steps over the 20-byte record, and over its pixel bytes only when present (offset 16) is 1,
    // taking their count from the data size at offset 12. "1 3 2 12 1" at 84 moves to 116; "2 3 2
    // 12 0" then moves to 136.
    at += 20 + (LoadI32(bytes, at + 16) == 1 ? LoadI32(bytes, at + 12) : 0);
  }
  // The walk must end exactly at the end of the file, so no bytes may follow the fourth record.
  EXPECT_EQ(at, bytes.size());
}

// "-" and "" both mark an empty slot. A file that does not exist becomes a slot without a picture
// and only earns a warning. A picture of a different size from slot 1 is kept, with a warning for
// each such slot.
INSTANTIATE_TEST_SUITE_P(
    Slots, ComposeSlots,
    ::testing::ValuesIn(std::vector<SlotCase>{
        {"OnlyTheFirst", {"a"}, {"1 3 2 12 1", "2 3 2 12 0", "1 3 2 12 0", "2 3 2 12 0"}, ""},
        {"DashAndEmptyArguments",
         {"a", "-", "c", ""},
         {"1 3 2 12 1", "2 3 2 12 0", "1 1 4 8 1", "2 1 4 8 0"},
         "slot 3 is 1 x 4, slot 1 is 3 x 2: a device shows pictures of one screen size\n"},
        {"AllFour",
         {"a", "c", "a", "c"},
         {"1 3 2 12 1", "2 1 4 8 1", "1 3 2 12 1", "2 1 4 8 1"},
         "quenbrel-cli: slot 2 is 1 x 4, slot 1 is 3 x 2: a device shows pictures of one screen "
         "size\nquenbrel-cli: slot 4 is 1 x 4, slot 1 is 3 x 2: a device shows pictures of one "
         "screen size\n"},
        {"AMissingFileIsASlotWithoutAPicture",
         {"c", "a", "gone.bmp"},
         {"1 1 4 8 1", "2 3 2 12 1", "1 3 2 12 0", "2 3 2 12 0"},
         "slot 3: \"gone.bmp\" does not exist"},
    }),
    [](const auto& p) { return std::string(p.param.name); });

struct FailCase {
  const char* name;
  std::vector<std::string> files;
  std::string err;
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

class ComposeFails : public ::testing::TestWithParam<FailCase> {};

// The folder holds a good picture, a text file and a folder that both end in .bmp, and an existing
// container that must survive every failure.
TEST_P(ComposeFails, TheOldContainerStaysAsItWas) {
  const FailCase& c = GetParam();
  TempDir dir;
  Bmp(dir, "a.bmp", 2, 2);
  WriteBytes(dir.File("text.bmp"), "a text file, longer than a BMP file header");
  std::filesystem::create_directory(dir.File("folder.bmp"));
  WriteBytes(dir.File("StartUpRes.dll"), "the user's good container");
  std::vector<std::string> args = {"compose"};
  args.insert(args.end(), c.files.begin(), c.files.end());

  const Outcome run = RunCli(args, dir.Folder());
  // Besides status 1 and the exact message, the old container must be unchanged and the folder
  // must hold no new entry, such as a half-written output.
  EXPECT_EQ(run.exit, 1);
  EXPECT_EQ(run.err, c.err);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(ReadBytes(dir.File("StartUpRes.dll")), "the user's good container");
  EXPECT_EQ(dir.Entries(),
            (std::vector<std::string>{"StartUpRes.dll", "a.bmp", "folder.bmp", "text.bmp"}));
}

// An empty, dashed, missing or folder first slot all give the same message. An unloadable file
// fails the whole compose even in slot 3, unlike a missing file there, which is only a warning.
INSTANTIATE_TEST_SUITE_P(
    Errors, ComposeFails,
    ::testing::ValuesIn(std::vector<FailCase>{
        {"FirstSlotEmpty", {"", "a.bmp"}, "开机BMP文件不存在！\n"},
        {"FirstSlotDash", {"-", "a.bmp"}, "开机BMP文件不存在！\n"},
        {"FirstSlotMissing", {"nope.bmp"}, "开机BMP文件不存在！\n"},
        {"FirstSlotAFolder", {"folder.bmp"}, "开机BMP文件不存在！\n"},
        {"ATextFileInSlot3",
         {"a.bmp", "a.bmp", "text.bmp"},
         "slot 3 (text.bmp): Bitmap image is not valid.\n"},
    }),
    [](const auto& p) { return std::string(p.param.name); });

// A 1 x 1 picture gives 164 bytes of records plus one 2-byte pixel, so 166. None of the old 1000
// bytes may remain as a tail.
TEST(ComposeCli, AnExistingContainerIsReplacedWhole) {
  TempDir dir;
  Bmp(dir, "a.bmp", 1, 1);
  WriteBytes(dir.File("StartUpRes.dll"), std::string(1000, 'x'));
  const Outcome run = RunCli({"compose", "a.bmp"}, dir.Folder());
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(ReadBytes(dir.File("StartUpRes.dll")).size(), 166u);
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"StartUpRes.dll", "a.bmp"}));
}

TEST(ComposeCli, AnOutputInAMissingFolderFails) {
  TempDir dir;
  Bmp(dir, "a.bmp", 1, 1);
  // The output's folder does not exist: status 1, and nothing is created in the working folder.
  const Outcome run = RunCli({"compose", "-o", "no/such/out.dll", "a.bmp"}, dir.Folder());
  EXPECT_EQ(run.exit, 1);
  EXPECT_EQ(run.err, "File not found.\n");
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"a.bmp"}));
}

// The window's compose button runs ComposeCommand through its form; the same four files through
// the command line must give the same bytes.
TEST(ComposeCli, GivesTheBytesOfTheWindowsCompose) {
  TempDir dir;
  const QImage picture = Picture(7, 5, Gradient);
  SaveBmp(picture, dir.File("true colour.bmp"));
  // The same pixels saved as an 8-bit palette file under a Chinese name, so both loaders are
  // compared.
  SaveBmp(picture.convertToFormat(QImage::Format_Indexed8), dir.File("调色板.bmp"));
  Bmp(dir, "tall.bmp", 1, 9);
  // The window marks slot 3 as empty with "", while the command line at the call below uses "-".
  // Both must give the same bytes.
  const std::vector<std::string> files = {dir.File("true colour.bmp"), dir.File("调色板.bmp"), "",
                                          dir.File("tall.bmp")};

  test::FileHost window;
  for (int slot = 0; slot < 4; ++slot) window.SetSlotFile(slot, files[slot]);
  ComposeCommand(window, dir.File("window.dll"));

  const Outcome run = RunCli(
      {"compose", "-o", dir.File("cli.dll"), files[0], files[1], "-", files[3]}, dir.Folder());
  ASSERT_EQ(run.exit, 0) << run.err;
  const std::string expected = ReadBytes(dir.File("window.dll"));
  // There are 7 x 5 = 35 pixels in each of the first two slots, none for the empty slot 3, and 1 x
  // 9 = 9 for slot 4, each at 2 bytes, on top of 164 bytes of records.
  EXPECT_EQ(expected.size(), 164u + 2 * (35 + 35 + 9));
  EXPECT_EQ(ReadBytes(dir.File("cli.dll")), expected);
}

// Decompose -----------------------------------------------------------------------------------

std::string Pixels(int count) {
  // Pixels start at 0x1234 and step by 0x0841, so every pixel differs; Pixels(2) is 4 bytes.
  Bytes bytes;
  for (int i = 0; i < count; ++i) bytes.U16(static_cast<std::uint16_t>(0x1234 + i * 0x0841));
  return bytes.str();
}

struct DecomposeCase {
  const char* name;
  // The raw bytes written as StartUpRes.dll before the run.
  std::string container;
  int exit;
  std::string out;  // "@" stands for the output folder
  std::string err;
  std::vector<std::string> written;  // "N.bmp WxH", the files in the output folder
};

std::vector<DecomposeCase> DecomposeCases() {
  // One preamble, built once and shared by every case below.
  const std::string pre = Bytes().Preamble().str();
  // A record whose data size does not match width x height x 2 is rejected, and the next record is
  // read right after its 20 bytes. A present record with whole pixels missing is still written at
  // its full size with status 0. Half a pixel, or a record cut short, stops with status 1, and
  // pictures already written stay in place.
  return {
      {"RejectedAndCutRecords",
       // 2 x 1 accepted; absent; data size not matching; 3 x 2 with two of its six pixels.
       Bytes()
           .Raw(pre)
           .Record(1, 2, 1, 4, 1)
           .Raw(Pixels(2))
           .Record(2, 5, 5, 50, 0)
           .Record(1, 4, 4, 30, 1)
           .Record(2, 3, 2, 12, 1)
           .Raw(Pixels(2))
           .str(),
       0,
       "1\t@1.bmp\t2\t1\n2\tno picture\t5\t5\n3\tno picture\t4\t4\n4\t@4.bmp\t3\t2\n"
       "StartUpRes.dll文件分解完成\n",
       "",
       {"1.bmp 2x1", "4.bmp 3x2"}},
      {"TheRecordAfterARejectedOneStartsRightBehindIt",
       Bytes().Raw(pre).Record(1, 2, 2, 6, 1).Record(2, 1, 1, 2, 1).Raw(Pixels(1)).str(),
       0,
       "1\tno picture\t2\t2\n2\t@2.bmp\t1\t1\nStartUpRes.dll文件分解完成\n",
       "",
       {"2.bmp 1x1"}},
      {"ExactlyThePreamble", pre, 0, "StartUpRes.dll文件分解完成\n", "", {}},
      {"ShorterThanThePreamble", pre.substr(0, 50), 1, "", "Read beyond end of file.\n", {}},
      {"ARecordCutShort",
       Bytes().Raw(pre).Record(1, 1, 1, 2, 1).Raw(Pixels(1)).I32(2).I32(1).str(),
       1,
       "1\t@1.bmp\t1\t1\n",
       "Read beyond end of file.\n",
       {"1.bmp 1x1"}},
      {"HalfAPixelAtTheEnd",
       Bytes().Raw(pre).Record(1, 3, 1, 6, 1).Raw(Pixels(1)).Raw("x").str(),
       1,
       "",
       "Read beyond end of file.\n",
       {}},
  };
}

void PrintTo(const DecomposeCase& c, std::ostream* os) { *os << c.name; }

class DecomposeCli : public ::testing::TestWithParam<DecomposeCase> {};

TEST_P(DecomposeCli, LinesFilesAndExitStatus) {
  const DecomposeCase& c = GetParam();
  TempDir dir;
  WriteBytes(dir.File("StartUpRes.dll"), c.container);
  // The output folder name has a space, and the trailing slash makes it a prefix for the expected
  // paths.
  const std::string folder = dir.File("out put") + "/";
  std::filesystem::create_directory(folder);

  const Outcome run =
      RunCli({"decompose", "-d", dir.File("out put"), "StartUpRes.dll"}, dir.Folder());
  EXPECT_EQ(run.exit, c.exit);
  std::string out = c.out;
  // Each "@" in the expected output becomes the folder, since printed paths carry the -d argument
  // as given.
  for (std::size_t at = out.find('@'); at != std::string::npos; at = out.find('@')) {
    out.replace(at, 1, folder);
  }
  EXPECT_EQ(run.out, out);
  EXPECT_EQ(run.err, c.err);

  std::vector<std::string> written;
  // Each file left in the folder, with its size. The list is sorted because directory_iterator
  // gives no fixed order.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    written.push_back(name + " " + SizeOf(entry.path().string()));
  }
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, c.written);
}

INSTANTIATE_TEST_SUITE_P(Containers, DecomposeCli, ::testing::ValuesIn(DecomposeCases()),
                         [](const auto& p) { return std::string(p.param.name); });

// Without -d, pictures go into the working folder and are printed without a folder. The 9 x 9
// 1.bmp is overwritten with the 1 x 2 picture, while 2.bmp stays because slot 2 has no picture to
// write.
TEST(DecomposeCliDefaults, WritesIntoTheCurrentFolderAndKeepsFilesOfRejectedSlots) {
  TempDir dir;
  WriteBytes(dir.File("c.dll"),
             Bytes().Preamble().Record(1, 1, 2, 4, 1).Raw(Pixels(2)).Record(2, 1, 2, 4, 0).str());
  WriteBytes(dir.File("2.bmp"), "left from an earlier run");
  Bmp(dir, "1.bmp", 9, 9);
  const Outcome run = RunCli({"decompose", "c.dll"}, dir.Folder());
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(run.out, "1\t1.bmp\t1\t2\n2\tno picture\t1\t2\nStartUpRes.dll文件分解完成\n");
  EXPECT_EQ(SizeOf(dir.File("1.bmp")), "1x2");
  // Byte 28 of a BMP file is the low byte of its bits-per-pixel field.
  EXPECT_EQ(ReadBytes(dir.File("1.bmp")).at(28), 24) << "24 bits per pixel";
  EXPECT_EQ(ReadBytes(dir.File("2.bmp")), "left from an earlier run");
}

// "." is a folder, so opening it as the container is refused. A -d that names nothing, or that
// names a regular file, both fail as a missing folder.
TEST(DecomposeCliDefaults, AMissingContainerOrFolderFails) {
  TempDir dir;
  WriteBytes(dir.File("c.dll"), Bytes().Preamble().Record(1, 1, 1, 2, 1).Raw(Pixels(1)).str());
  WriteBytes(dir.File("file"), "");
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"decompose", "nothing.dll"}, "File not found.\n"},
      {{"decompose", "."}, "File access denied.\n"},
      {{"decompose", "-d", "missing", "c.dll"}, "Cannot find folder \"missing\"\n"},
      {{"decompose", "-d", "file", "c.dll"}, "Cannot find folder \"file\"\n"},
  };
  for (const auto& c : cases) {
    // Names the case by its last and second arguments, so a failing loop pass can be told apart.
    SCOPED_TRACE(c.args.back() + " " + c.args[1]);
    const Outcome run = RunCli(c.args, dir.Folder());
    EXPECT_EQ(run.exit, 1);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
  }
  // None of the four failures may create anything.
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"c.dll", "file"}));
}

// Paths with spaces and Chinese characters, through all three commands.
TEST(CliPaths, SpacesAndChineseCharacters) {
  TempDir dir;
  const std::string picture = Bmp(dir, "我的 图片/开机 画面.bmp", 4, 3);
  std::filesystem::create_directory(dir.File("输出 目录"));
  std::filesystem::create_directory(dir.File("分解 结果"));
  const std::string container = dir.File("输出 目录/启动 文件.dll");

  Outcome run = RunCli({"compose", "--output", container, picture}, dir.Folder());
  ASSERT_EQ(run.exit, 0) << run.err;
  // One 4 x 3 picture: 12 pixels at 2 bytes on top of 164 bytes of records.
  EXPECT_EQ(ReadBytes(container).size(), 164u + 24);

  // The "--dir=" form is used here, and the printed path keeps the relative folder as given.
  run = RunCli({"decompose", "--dir=分解 结果", container}, dir.Folder());
  ASSERT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "1\t分解 结果/1.bmp\t4\t3");
  EXPECT_EQ(SizeOf(dir.File("分解 结果/1.bmp")), "4x3");

  run = RunCli({"info", "--json", container}, dir.Folder());
  ASSERT_EQ(run.exit, 0) << run.err;
  const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).object();
  // The JSON "file" value must give back the path exactly as passed, spaces and Chinese characters
  // included.
  EXPECT_EQ(json["file"].toString().toStdString(), container);
}

// Info ----------------------------------------------------------------------------------------

QJsonObject InfoJson(const std::string& folder, const std::string& file) {
  // Expects success and an empty standard error. A parse failure fails the test but still returns
  // the empty object, so later checks report against that.
  const Outcome run = RunCli({"info", "--json", file}, folder);
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(run.err, "");
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(run.out), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << run.out;
  return doc.object();
}

// A missing "warnings" key gives an empty array, so an empty list.
std::vector<std::string> Warnings(const QJsonObject& json) {
  std::vector<std::string> warnings;
  for (const auto& w : json["warnings"].toArray()) warnings.push_back(w.toString().toStdString());
  return warnings;
}

TEST(InfoCli, AComposedContainerHasNoWarnings) {
  // The arguments a, "" and c leave slot 2 empty. Slot 4 is absent and so carries slot 3's 3 x 3.
  // The size is 164 + 4 + 18 = 186, with image records at 84, 108, 128 and 166.
  TempDir dir;
  Bmp(dir, "a.bmp", 2, 1);
  Bmp(dir, "c.bmp", 3, 3);
  ASSERT_EQ(RunCli({"compose", "a.bmp", "", "c.bmp"}, dir.Folder()).exit, 0);

  const Outcome text = RunCli({"info", "StartUpRes.dll"}, dir.Folder());
  EXPECT_EQ(text.exit, 0);
  EXPECT_EQ(text.out,
            "StartUpRes.dll: 186 bytes\n"
            "header word: 8\n"
            "placeholder records:\n"
            "  1 at 4: parity 1, width 4207476, height 4202692, data size 0, present 0\n"
            "  2 at 24: parity 2, width 4207476, height 4202692, data size 0, present 0\n"
            "  3 at 44: parity 1, width 4207476, height 4202692, data size 0, present 0\n"
            "  4 at 64: parity 2, width 4207476, height 4202692, data size 0, present 0\n"
            "image records:\n"
            "  1 at 84: parity 1, width 2, height 1, data size 4, present 1\n"
            "    accepted, pixel bytes 4 of 4\n"
            "  2 at 108: parity 2, width 2, height 1, data size 4, present 0\n"
            "    not accepted: present flag is 0\n"
            "  3 at 128: parity 1, width 3, height 3, data size 18, present 1\n"
            "    accepted, pixel bytes 18 of 18\n"
            "  4 at 166: parity 2, width 3, height 3, data size 18, present 0\n"
            "    not accepted: present flag is 0\n"
            "bytes after the four image records: 0\n"
            "decompose: 2 pictures from 4 image records\n"
            "warnings: none\n"
            "sha256 file: 30d62d2ce58d479c925f155be8e3c202149c8c406b8dcc82a6ce939aab08921f\n"
            "sha256 slot 1: bf48d0c2a8fa266b10b57a396869d1155229b3992c4897c0ef54f698f01ca37f\n"
            "sha256 slot 2: no picture\n"
            "sha256 slot 3: e3303813a1040a257bc5bd9dff28ca356c6cd5f719c658248ca03d7b478068f8\n"
            "sha256 slot 4: no picture\n");

  const QJsonObject json = InfoJson(dir.Folder(), "StartUpRes.dll");
  EXPECT_EQ(json["size"].toInt(), 186);
  EXPECT_EQ(json["sha256"].toObject()["file"].toString(),
            "30d62d2ce58d479c925f155be8e3c202149c8c406b8dcc82a6ce939aab08921f");
  EXPECT_EQ(json["headerWord"].toInt(), 8);
  EXPECT_EQ(json["placeholderRecords"].toArray().size(), 4);
  EXPECT_EQ(json["imageRecords"].toArray().size(), 4);
  EXPECT_EQ(json["bytesAfterImageRecords"].toInt(), 0);
  EXPECT_EQ(json["decompose"].toObject()["pictures"].toInt(), 2);
  EXPECT_TRUE(json["decompose"].toObject()["error"].isNull());
  EXPECT_TRUE(Warnings(json).empty());
}

TEST(InfoCli, ABadFileIsDescribedFieldByField) {
  TempDir dir;
  Bytes pre;
  pre.I32(7);
  // Odd slots get parity 1 and even slots parity 2. Only placeholder 3 gets height 0, to draw a
  // warning.
  for (int i = 0; i < 4; ++i) pre.Record((i & 1) + 1, 4207476, i == 2 ? 0 : 4202692, 0, 0);
  // Record 1 claims 2 x 2 but a data size of 6, so it is rejected and its 8 pixel bytes plus three
  // zero words are read as the 20-byte record 2. Record 3 then has no pixel bytes left.
  WriteBytes(dir.File("bad.dll"), Bytes()
                                      .Raw(pre.str())
                                      .Record(1, 2, 2, 6, 1)
                                      .Raw(Pixels(4))
                                      .I32(0)
                                      .I32(0)
                                      .I32(0)
                                      .Record(2, 3, 2, 12, 1)
                                      .str());
  // Taken before the run, to show that info creates no file.
  const auto before = dir.Entries();

  const QJsonObject json = InfoJson(dir.Folder(), "bad.dll");
  EXPECT_EQ(json["headerWord"].toInt(), 7);
  const QJsonArray images = json["imageRecords"].toArray();
  ASSERT_EQ(images.size(), 3);
  const QJsonObject first = images[0].toObject();
  EXPECT_EQ(first["offset"].toInt(), 84);
  EXPECT_FALSE(first["accepted"].toBool());
  EXPECT_EQ(first["reason"].toString().toStdString(), "data size 6 / 2 is 3, not width x height 4");
  // The mismatched record's pixels are read as the next record, as a decompose reads them.
  const QJsonObject second = images[1].toObject();
  EXPECT_EQ(second["offset"].toInt(), 104);
  // The low half of the misread parity is the first pixel and the high half is the second, as the
  // two 16-bit values are read little-endian as one 32-bit field.
  EXPECT_EQ(second["parity"].toInt(), 0x1234 | (0x1234 + 0x0841) << 16);
  const QJsonObject third = images[2].toObject();
  EXPECT_EQ(third["offset"].toInt(), 124);
  EXPECT_TRUE(third["accepted"].toBool());
  EXPECT_EQ(third["pixelBytesExpected"].toInt(), 12);
  EXPECT_EQ(third["pixelBytesAvailable"].toInt(), 0);
  // No count of trailing bytes is given, because record 3's pixels run past the end of the file.
  EXPECT_TRUE(json["bytesAfterImageRecords"].isNull());
  EXPECT_EQ(json["decompose"].toObject()["pictures"].toInt(), 1);
  EXPECT_TRUE(json["decompose"].toObject()["error"].isNull());

  const std::vector<std::string> warnings = Warnings(json);
  for (const char* expected : {
           "header word 7, compose writes 8",
           "placeholder record 3: height 0, compose writes 4202692",
           "image record 1: data size 6, compose writes 8 for 2 x 2",
           "image record 3: pixel data cut short, 0 of 12 bytes",
           "the file holds 3 image records, compose writes 4",
       }) {
    EXPECT_NE(std::find(warnings.begin(), warnings.end(), expected), warnings.end()) << expected;
  }
  EXPECT_EQ(dir.Entries(), before) << "info writes nothing";
}

struct BrokenCase {
  const char* name;
  std::string container;
  int placeholders;
  int images;
  std::string error;
  std::string reason;  // of the last image record
};

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class InfoBroken : public ::testing::TestWithParam<BrokenCase> {};

// Checks the JSON for where records stop and the decompose error, then checks that the text form
// still exits 0 and names the same error.
TEST_P(InfoBroken, SaysWhereADecomposeStops) {
  const BrokenCase& c = GetParam();
  TempDir dir;
  WriteBytes(dir.File("c.dll"), c.container);
  const QJsonObject json = InfoJson(dir.Folder(), "c.dll");
  EXPECT_EQ(json["size"].toInt(), static_cast<int>(c.container.size()));
  EXPECT_EQ(json["placeholderRecords"].toArray().size(), c.placeholders);
  const QJsonArray images = json["imageRecords"].toArray();
  ASSERT_EQ(images.size(), c.images);
  // The last record's reason is checked only when the case gives one.
  if (!c.reason.empty()) {
    EXPECT_EQ(images.last().toObject()["reason"].toString().toStdString(), c.reason);
  }
  // A null "error" reads as "", which matches the cases that expect no error.
  EXPECT_EQ(json["decompose"].toObject()["error"].toString().toStdString(), c.error);

  const Outcome text = RunCli({"info", "c.dll"}, dir.Folder());
  EXPECT_EQ(text.exit, 0);
  if (!c.error.empty()) {
    EXPECT_NE(text.out.find("then fails: " + c.error), std::string::npos) << text.out;
  }
}

// An empty file has no records at all; 30 bytes reach into a second placeholder. AHugeClaim has
// 20000 x 30000 = 600 million pixels, or 1.2 billion bytes. The last case claims 16000 x 16000 x 2
// = 512 million bytes but holds only 6, and decompose reports no error for it.
INSTANTIATE_TEST_SUITE_P(
    Files, InfoBroken,
    ::testing::ValuesIn(std::vector<BrokenCase>{
        {"Empty", "", 0, 0, "Read beyond end of file", ""},
        {"InsideThePreamble", Bytes().Preamble().str().substr(0, 30), 2, 0,
         "Read beyond end of file", ""},
        {"InsideARecord", Bytes().Preamble().I32(1).I32(2).str(), 4, 1, "Read beyond end of file",
         "record cut short, 8 of 20 bytes"},
        {"HalfAPixel", Bytes().Preamble().Record(1, 2, 1, 4, 1).Raw("abc").str(), 4, 1,
         "Read beyond end of file", ""},
        // 600 million pixels claimed: stepped over, never read.
        {"AHugeClaim", Bytes().Preamble().Record(1, 20000, 30000, 1200000000, 1).str(), 4, 1,
         "Out of system resources", ""},
        {"AClaimThatFitsButIsNotThere",
         Bytes().Preamble().Record(1, 16000, 16000, 512000000, 1).Raw(Pixels(3)).str(), 4, 1, "",
         ""},
    }),
    [](const auto& p) { return std::string(p.param.name); });

// Usage ---------------------------------------------------------------------------------------

// The exit statuses of the program itself; every usage error is in arguments_test.cpp.
TEST(CliUsage, HelpAndVersion) {
  TempDir dir;
  const Outcome help = RunCli({"--help"}, dir.Folder());
  EXPECT_EQ(help.exit, 0);
  // rfind at position 0 checks that the text starts with the usage line.
  EXPECT_EQ(help.out.rfind("Usage:\n  quenbrel-cli compose", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");
  const Outcome version = RunCli({"--version"}, dir.Folder());
  EXPECT_EQ(version.exit, 0);
  // The version is a build-time macro joined to the literal.
  EXPECT_EQ(version.out, "quenbrel-cli " QUENBREL_VERSION "\n");
}

TEST(CliUsage, AWrongCommandLineExitsWith2AndTouchesNothing) {
  TempDir dir;
  Bmp(dir, "a.bmp", 1, 1);
  // No arguments at all, and an unknown option, must both count as usage errors.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {"compose", "-x", "a.bmp"}}) {
    const Outcome run = RunCli(args, dir.Folder());
    EXPECT_EQ(run.exit, 2);
    EXPECT_EQ(run.out, "");
    // Usage errors start with the program name and point to --help.
    EXPECT_EQ(run.err.rfind("quenbrel-cli: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("--help"), std::string::npos) << run.err;
  }
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"a.bmp"}));
}

TEST(CliUsage, AReportThatCannotBeWrittenIsAFailure) {
  TempDir dir;
  WriteBytes(dir.File("c.dll"), Bytes().Preamble().str());
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--help"}, {"info", "c.dll"}}) {
    // Standard output goes to /dev/full, where every write fails. Both help and info must then
    // exit 1 with this message.
    const Outcome run = RunCli(args, dir.Folder(), QStringLiteral("/dev/full"));
    EXPECT_EQ(run.exit, 1) << args.front();
    EXPECT_EQ(run.err, "quenbrel-cli: cannot write to standard output\n");
  }
}

TEST(CliUsage, DoubleDashEndsTheOptions) {
  TempDir dir;
  Bmp(dir, "-a.bmp", 1, 1);
  // "--" ends the options, so "-a.bmp" is read as a slot file; one 1 x 1 picture gives 166 bytes.
  const Outcome run = RunCli({"compose", "-o", "out.dll", "--", "-a.bmp"}, dir.Folder());
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(ReadBytes(dir.File("out.dll")).size(), 166u);
}

}  // namespace
}  // namespace quenbrel
