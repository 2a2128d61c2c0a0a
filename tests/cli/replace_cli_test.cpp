// quenbrel-cli replace end to end: the named slots get new pictures, every other byte of the
// container stays as it was, and a container whose pictures cannot all be kept is refused with
// the words of info.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <string>
#include <vector>

#include "imaging/process.h"
#include "bytes/little_endian.h"
#include "tests/cli/picture_files.h"
#include "tests/cli/run_cli.h"
#include "tests/imaging/fixtures.h"
#include "tests/support/files.h"

namespace quenbrel::test {
namespace {

// Stores the header word little-endian, then one record for each of kSlotCount slots. Original
// uses 7, a word that verify warns compose does not write, so a replace that rewrote the word
// would show.
std::string Preamble(std::int32_t header_word) {
  std::uint8_t word[4];
  StoreI32le(word, header_word);
  std::string bytes(reinterpret_cast<const char*>(word), sizeof word);
  // Each field differs from slot to slot. For example, i = 1 gives {2, kPlaceholderWidth + 1,
  // kPlaceholderHeight, 7, 1}.
  for (int i = 0; i < kSlotCount; ++i) {
    // Fields compose never writes: a replace keeps them all the same.
    bytes += RecordBytes({(i & 1) + 1, kPlaceholderWidth + i, kPlaceholderHeight, 7 * i, i});
  }
  return bytes;
}

// Makes two bytes per pixel, each seed * 31 + i * 7 cut to a char, so seed 1 starts 31, 38, 45.
// Different seeds keep the slots' pixels apart.
std::string PixelBytes(int count, int seed) {
  std::string bytes;
  for (int i = 0; i < 2 * count; ++i) bytes.push_back(static_cast<char>(seed * 31 + i * 7));
  return bytes;
}

// A container a decompose reads in full, with the fields of every kind of record it accepts.
struct Original {
  std::string preamble = Preamble(7);
  // Slot 1 is 3 x 2 with 12 data bytes, 6 pixels at two bytes each. Slot 3 has negative sizes yet
  // carries the same 6 pixels of data. Slot 4 is 1 x 1 with 2 bytes.
  std::vector<std::string> records = {
      RecordBytes({1, 3, 2, 12, 1}) + PixelBytes(6, 1),
      RecordBytes({2, 5, 5, 99, 0}),  // no picture, of no size compose would give it
      RecordBytes({1, -2, -3, 12, 1}) + PixelBytes(6, 3),
      RecordBytes({9, 1, 1, 2, 2}) + PixelBytes(1, 4),  // present flag 2, parity 9
  };

  // The preamble, then the records in slot order.
  std::string Bytes() const {
    std::string bytes = preamble;
    for (const std::string& slot : records) bytes += slot;
    return bytes;
  }
};

// The new picture, 2 x 3, as compose writes it at position.
const imaging::Picture& NewPicture() {
  // Built once, on first use, and shared by every test in the file.
  static const imaging::Picture picture = Pattern(2, 3);
  return picture;
}
std::string NewSlot(int position) {
  // 12 data bytes for 2 x 3 pixels at two bytes each. The first field is RecordParity of the
  // 0-based position.
  return RecordBytes({RecordParity(position), 2, 3, 12, 1}) + Rgb565Bytes(NewPicture());
}

struct ReplaceCase {
  const char* name;
  // Slot numbers in operands count from 1, while changed indexes records from 0, so the operand
  // 2=new.png pairs with index 1.
  std::vector<std::string> operands;  // N=PICTURE
  // The slots of the container written: the original's, except those given here.
  std::vector<std::pair<int, std::string>> changed;
};

void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.name; }

class Replace : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(Replace, ChangesTheNamedSlotsAndKeepsEveryOtherByte) {
  const ReplaceCase& c = GetParam();
  TempDir dir;
  const Original original;
  WriteBytes(dir.File("c.dll"), original.Bytes());
  WriteFile(dir.File("new.png"), EncodePng(NewPicture()));

  // -o out.dll leaves c.dll as the input only, and the test checks it unchanged at the end.
  std::vector<std::string> args = {"replace", "-o", "out.dll", "c.dll"};
  args.insert(args.end(), c.operands.begin(), c.operands.end());
  const Outcome run = RunCli(args, dir.Folder());
  ASSERT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(run.out, "StartUpRes.dll文件合成完成\n");

  Original expected = original;
  // Starting from Original, only the listed records are swapped; every other byte must come
  // through as it was.
  for (const auto& [slot, bytes] : c.changed)
    expected.records[static_cast<std::size_t>(slot)] = bytes;
  EXPECT_EQ(ReadBytes(dir.File("out.dll")), expected.Bytes());
  EXPECT_EQ(ReadBytes(dir.File("c.dll")), original.Bytes());
}

// In WithoutAPictureAfterANewOne, emptied slot 3 takes the 2 x 3 of the new slot 2. In
// AfterAKeptPictureOfAnOddSize, emptied slot 4 takes kept slot 3's -2 x -3 as it stands, negative
// sizes included.
INSTANTIATE_TEST_SUITE_P(
    Slots, Replace,
    ::testing::ValuesIn(std::vector<ReplaceCase>{
        {"One", {"2=new.png"}, {{1, NewSlot(1)}}},
        {"Two", {"3=new.png", "1=new.png"}, {{0, NewSlot(0)}, {2, NewSlot(2)}}},
        // The size of the picture before it: slot 2 has none, so slot 1's.
        {"WithoutAPicture", {"3=-"}, {{2, RecordBytes({1, 3, 2, 12, 0})}}},
        {"WithoutAPictureAfterANewOne",
         {"2=new.png", "3=-"},
         {{1, NewSlot(1)}, {2, RecordBytes({1, 2, 3, 12, 0})}}},
        {"AfterAKeptPictureOfAnOddSize", {"4=-"}, {{3, RecordBytes({2, -2, -3, 12, 0})}}},
    }),
    [](const auto& p) { return std::string(p.param.name); });

// For a container that compose wrote, replace writes what compose of the resulting pictures
// writes: the records of slots without a picture, kept or new, take the size of the picture
// before them.
struct AsComposeCase {
  const char* name;
  std::vector<std::string> operands;  // N=PICTURE, N=-
  std::vector<std::string> composed;  // the files compose is given for the same pictures
};

void PrintTo(const AsComposeCase& c, std::ostream* os) { *os << c.name; }

class ReplaceAsCompose : public ::testing::TestWithParam<AsComposeCase> {};

TEST_P(ReplaceAsCompose, GivesWhatComposeOfTheResultingPicturesGives) {
  const AsComposeCase& c = GetParam();
  TempDir dir;
  WriteBmp(dir.File("a.bmp"), Pattern(4, 3));
  WriteBmp(dir.File("b.bmp"), Pattern(5, 2));
  WriteBmp(dir.File("d.bmp"), Pattern(6, 4));
  WriteBmp(dir.File("n.bmp"), Pattern(3, 5));
  // old.dll holds a, b, an empty slot 3 and d. Each case replaces slots in it and composes the
  // same four resulting slots from files. Both outputs and their warnings must match byte for
  // byte.
  ASSERT_EQ(RunCli({"compose", "-o", "old.dll", "a.bmp", "b.bmp", "-", "d.bmp"}, dir.Folder()).exit,
            0);

  std::vector<std::string> replace = {"replace", "-o", "replaced.dll", "old.dll"};
  replace.insert(replace.end(), c.operands.begin(), c.operands.end());
  const Outcome replaced = RunCli(replace, dir.Folder());
  ASSERT_EQ(replaced.exit, 0) << replaced.err;
  std::vector<std::string> compose = {"compose", "-o", "composed.dll"};
  compose.insert(compose.end(), c.composed.begin(), c.composed.end());
  const Outcome composed = RunCli(compose, dir.Folder());
  ASSERT_EQ(composed.exit, 0) << composed.err;
  EXPECT_EQ(ReadBytes(dir.File("replaced.dll")), ReadBytes(dir.File("composed.dll")));
  EXPECT_EQ(replaced.err, composed.err);
}

// Slot3EmptiedAgain empties a slot that is already empty and must give back old.dll's own layout.
INSTANTIATE_TEST_SUITE_P(
    Slots, ReplaceAsCompose,
    ::testing::ValuesIn(std::vector<AsComposeCase>{
        {"Slot1", {"1=n.bmp"}, {"n.bmp", "b.bmp", "-", "d.bmp"}},
        {"Slot2BeforeAKeptEmptySlot", {"2=n.bmp"}, {"a.bmp", "n.bmp", "-", "d.bmp"}},
        {"Slot3", {"3=n.bmp"}, {"a.bmp", "b.bmp", "n.bmp", "d.bmp"}},
        {"Slot4", {"4=n.bmp"}, {"a.bmp", "b.bmp", "-", "n.bmp"}},
        {"Slot2Emptied", {"2=-"}, {"a.bmp", "-", "-", "d.bmp"}},
        {"Slot3EmptiedAgain", {"3=-"}, {"a.bmp", "b.bmp", "-", "d.bmp"}},
        {"Slot4Emptied", {"4=-"}, {"a.bmp", "b.bmp", "-", "-"}},
        {"Slot2EmptiedAndSlot4New", {"2=-", "4=n.bmp"}, {"a.bmp", "-", "-", "n.bmp"}},
    }),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ReplaceCli, ReplacesTheContainerItselfByDefaultWithThePictureOptions) {
  TempDir dir;
  const Original original;
  WriteBytes(dir.File("c.dll"), original.Bytes());
  WriteFile(dir.File("new.png"), EncodePng(NewPicture()));

  // With no -o, the named container itself is overwritten.
  const Outcome run = RunCli(
      {"replace", "--fit", "4x4", "--background=#FFFFFF", "c.dll", "2=new.png"}, dir.Folder());
  ASSERT_EQ(run.exit, 0) << run.err;
  Original expected = original;
  // #FFFFFF maps to 0xFFFFFF, so the expected picture is the new picture fitted into 4 x 4 on
  // white.
  const imaging::Picture fitted = imaging::Fit(NewPicture(), 4, 4, 0xFFFFFF);
  // 32 data bytes are 4 x 4 pixels at two bytes each. Only record 2 changes; the header word and
  // the other records stay as Original has them.
  expected.records[1] = RecordBytes({2, 4, 4, 32, 1}) + Rgb565Bytes(fitted);
  EXPECT_EQ(ReadBytes(dir.File("c.dll")), expected.Bytes());
  // Only the two files remain in the folder.
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"c.dll", "new.png"}));
  // Kept pictures count for the size warning; only the new ones for --expect.
  EXPECT_EQ(run.err,
            "quenbrel-cli: slot 2 is 4 x 4, slot 1 is 3 x 2: a device shows pictures of one "
            "screen size\n"
            "quenbrel-cli: slot 3 is -2 x -3, slot 1 is 3 x 2: a device shows pictures of one "
            "screen size\n"
            "quenbrel-cli: slot 4 is 1 x 1, slot 1 is 3 x 2: a device shows pictures of one "
            "screen size\n");
}

TEST(ReplaceCli, AFailingPictureLeavesTheContainerAsItWas) {
  TempDir dir;
  const Original original;
  WriteBytes(dir.File("c.dll"), original.Bytes());
  WriteFile(dir.File("new.png"), EncodePng(NewPicture()));
  // In the --expect case, slot 1's kept 3 x 2 is not checked and slot 2 is emptied, so only the
  // new 2 x 3 in slot 4 is named. A missing container gets no slot prefix.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"replace", "c.dll", "2=nope.png"}, "slot 2 (nope.png): File not found.\n"},
      {{"replace", "--expect", "3x2", "c.dll", "4=new.png", "2=-"},
       "Not the expected 3 x 2: slot 4 is 2 x 3.\n"},
      {{"replace", "nothing.dll", "2=new.png"}, "File not found.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    const Outcome run = RunCli(c.args, dir.Folder());
    EXPECT_EQ(run.exit, 1);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
  }
  // No case touched c.dll, not even the one whose 2=- alone would have changed it.
  EXPECT_EQ(ReadBytes(dir.File("c.dll")), original.Bytes());
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"c.dll", "new.png"}));
}

struct DamagedCase {
  const char* name;
  std::string container;
  std::string reason;
};

std::vector<DamagedCase> DamagedCases() {
  const Original good;
  const std::string pre = good.preamble;
  const std::string& s1 = good.records[0];
  const std::string& s2 = good.records[1];
  const std::string& s3 = good.records[2];
  const std::string& s4 = good.records[3];
  // Each container is built from the good pieces with one thing wrong. Dropping the last byte cuts
  // slot 4's 2 pixel bytes to 1. A data size of 10 gives 5 pixels against 3 x 2 = 6. The oversized
  // record declares 20000 x 20000 with 800000000 bytes and no pixels after it.
  return {
      {"PixelDataCutShort", good.Bytes().substr(0, good.Bytes().size() - 1),
       "image record 4: pixel data cut short, 1 of 2 bytes"},
      {"ADataSizeThatDoesNotMatch", pre + s1 + RecordBytes({2, 3, 2, 10, 1}) + s3 + s4,
       "image record 2: data size 10 / 2 is 5, not width x height 6"},
      {"ThreeImageRecords", pre + s1 + s2 + s3, "the file holds 3 image records, compose writes 4"},
      {"BytesAfterRecord4", good.Bytes() + "xyz",
       "3 bytes after the four image records, compose writes none"},
      {"InsideThePreamble", pre.substr(0, 50),
       "the file ends inside the preamble, at 50 of 84 bytes"},
      {"InsideARecord", pre + s1 + s2 + s3 + s4.substr(0, 8),
       "image record 4: record cut short, 8 of 20 bytes"},
      {"TooLargeAPicture", pre + RecordBytes({1, 20000, 20000, 800000000, 1}),
       "image record 1: 20000 x 20000 is too large for the working bitmap"},
  };
}

void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.name; }

class ReplaceRefuses : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(ReplaceRefuses, AContainerWhosePicturesCannotBeKeptWithInfosReason) {
  const DamagedCase& c = GetParam();
  TempDir dir;
  WriteBytes(dir.File("c.dll"), c.container);
  WriteFile(dir.File("new.png"), EncodePng(NewPicture()));
  // Replacing into the damaged container must give exit 1 with the reason inside a fixed sentence,
  // and must leave the file and the folder as they were.
  const Outcome run = RunCli({"replace", "c.dll", "1=new.png"}, dir.Folder());
  EXPECT_EQ(run.exit, 1);
  EXPECT_EQ(run.err, "Cannot keep the pictures of \"c.dll\": " + c.reason + ".\n");
  EXPECT_EQ(ReadBytes(dir.File("c.dll")), c.container);
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"c.dll", "new.png"}));

  // The very words of info: a warning, or the reason it gives for a record.
  const Outcome info = RunCli({"info", "--json", "c.dll"}, dir.Folder());
  const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(info.out)).object();
  std::vector<std::string> words;
  for (const auto& warning : json["warnings"].toArray()) {
    words.push_back(warning.toString().toStdString());
  }
  for (const auto& image : json["imageRecords"].toArray()) {
    const QJsonObject record = image.toObject();
    words.push_back("image record " + std::to_string(record["slot"].toInt()) + ": " +
                    record["reason"].toString().toStdString());
  }
  EXPECT_NE(std::find(words.begin(), words.end(), c.reason), words.end()) << info.out;
}

INSTANTIATE_TEST_SUITE_P(Containers, ReplaceRefuses, ::testing::ValuesIn(DamagedCases()),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace quenbrel::test
