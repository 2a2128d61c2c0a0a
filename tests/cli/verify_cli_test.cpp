// quenbrel-cli verify end to end, the SHA-256 lines of verify and info against sha256sum, and
// every command that writes a file failing on a read-back that differs, the old file kept.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "container/container.h"
#include "tests/cli/run_cli.h"
#include "tests/support/read_back.h"
#include "tests/support/test_support.h"

namespace quenbrel {
namespace {

using test::Gradient;
using test::Outcome;
using test::ReadBytes;
using test::RunCli;
using test::TempDir;
using test::WriteBytes;

// What sha256sum, an independent program, says of the file.
std::string Sha256sum(const std::string& path) {
  // Runs sha256sum on the path in single quotes and reads only the first 64 characters, the hex
  // digest before the file name. A failed popen gives an empty string, which no expected line
  // matches.
  FILE* pipe = ::popen(("sha256sum '" + path + "'").c_str(), "r");
  if (pipe == nullptr) return {};
  // The buffer is zeroed and n limits the string, so a short read gives only the characters read.
  char hex[65] = {};
  const std::size_t n = std::fread(hex, 1, 64, pipe);
  ::pclose(pipe);
  return std::string(hex, n);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline drops each newline, and a trailing newline makes no empty last line.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class VerifyCli : public ::testing::Test {
 protected:
  // Writes a width x height gradient BMP in the fixture's folder and gives its full path.
  std::string Bmp(const std::string& name, int width, int height) {
    const std::string path = dir_.File(name);
    test::SaveBmp(test::Picture(width, height, Gradient), path);
    return path;
  }
  // Composes the pictures into name and gives its path.
  std::string Compose(const std::string& name, const std::vector<std::string>& pictures) {
    std::vector<std::string> args = {"compose", "-o", name};
    args.insert(args.end(), pictures.begin(), pictures.end());
    const Outcome composed = RunCli(args, dir_.path().string());
    // EXPECT rather than ASSERT, so the path comes back even after a failed compose and the test
    // goes on.
    EXPECT_EQ(composed.exit, 0) << composed.err;
    return dir_.File(name);
  }

  TempDir dir_;
};

TEST_F(VerifyCli, OneVerdictLineForEachContainerAndExitOneUnlessAllAreOk) {
  const std::string a = Bmp("a.bmp", 4, 3);
  const std::string b = Bmp("b.bmp", 2, 2);
  // good.dll has 4 x 3 pictures in slots 1 and 3. mixed.dll's slot 2 differs in size. short.dll is
  // cut 50 bytes in, inside the preamble.
  const std::string good = Compose("good.dll", {a, "-", a});
  const std::string mixed = Compose("mixed.dll", {a, b});
  WriteBytes(dir_.File("short.dll"), ReadBytes(good).substr(0, 50));

  const Outcome all = RunCli({"verify", "good.dll", "mixed.dll", "short.dll", "missing.dll"},
                             dir_.path().string());
  EXPECT_EQ(all.exit, 1);
  // Every failure, a missing file included, is reported on stdout with one verdict per container
  // in argument order, so stderr stays empty.
  EXPECT_EQ(all.err, "");
  std::vector<std::string> verdicts;
  for (const std::string& line : Lines(all.out)) {
    // Verdict lines start at column 0; the indented lines under them are digests.
    if (!line.starts_with(" ")) verdicts.push_back(line);
  }
  EXPECT_EQ(verdicts,
            (std::vector<std::string>{
                "good.dll: OK",
                "mixed.dll: NOT OK: slot 2 is 2 x 2, slot 1 is 4 x 3: a device shows pictures of "
                "one screen size",
                "short.dll: NOT OK: the file ends inside the preamble, at 50 of 84 bytes; slot 1 "
                "holds no picture",
                "missing.dll: NOT OK: File not found"}));

  const Outcome ok = RunCli({"verify", "--expect", "4x3", "good.dll", "good.dll"},
                            dir_.path().string());
  // The same container named twice gives two verdicts, both OK, so the exit is 0.
  EXPECT_EQ(ok.exit, 0) << ok.out;
  const Outcome expect = RunCli({"verify", "--expect=800x480", "good.dll"}, dir_.path().string());
  EXPECT_EQ(expect.exit, 1);
  // Only slots with pictures are named, 1 and 3.
  EXPECT_TRUE(expect.out.starts_with(
      "good.dll: NOT OK: Not the expected 800 x 480: slot 1 is 4 x 3, slot 3 is 4 x 3\n"))
      << expect.out;
}

TEST_F(VerifyCli, AWrongCommandLineExitsTwo) {
  // Each is refused as a usage error, exit 2, with nothing on stdout: no container, --png, a 0 x 0
  // size, and -o.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"verify"}, {"verify", "--png", "a.dll"}, {"verify", "--expect", "0x0", "a.dll"},
           {"verify", "-o", "x", "a.dll"}}) {
    const Outcome run = RunCli(args, dir_.path().string());
    EXPECT_EQ(run.exit, 2) << args.back();
    EXPECT_EQ(run.out, "");
  }
}

TEST_F(VerifyCli, TheDigestsAreThoseOfSha256sum) {
  const std::string a = Bmp("a.bmp", 5, 3);
  const std::string path = Compose("c.dll", {a, "-", Bmp("c.bmp", 5, 3)});
  const std::string bytes = ReadBytes(path);
  // The pixel bytes of slots 1 and 3, as files of their own.
  const std::size_t first = kPreambleSize + kRecordSize;
  WriteBytes(dir_.File("slot1"), bytes.substr(first, 30));
  WriteBytes(dir_.File("slot3"), bytes.substr(bytes.size() - kRecordSize - 30, 30));
  const std::vector<std::string> digests = {
      "sha256 file: " + Sha256sum(path), "sha256 slot 1: " + Sha256sum(dir_.File("slot1")),
      "sha256 slot 2: no picture", "sha256 slot 3: " + Sha256sum(dir_.File("slot3")),
      "sha256 slot 4: no picture"};

  const Outcome verify = RunCli({"verify", "c.dll"}, dir_.path().string());
  std::vector<std::string> expected = {"c.dll: OK"};
  for (const std::string& line : digests) expected.push_back("  " + line);
  EXPECT_EQ(Lines(verify.out), expected);

  // info ends with the same lines.
  const std::vector<std::string> info = Lines(RunCli({"info", "c.dll"}, dir_.path().string()).out);
  ASSERT_GE(info.size(), digests.size());
  // The last five lines of info are the digest lines, without the indent.
  EXPECT_EQ(std::vector<std::string>(info.end() - 5, info.end()), digests);
}

TEST_F(VerifyCli, JsonIsOneObjectALineForEachContainer) {
  const std::string a = Bmp("a.bmp", 2, 2);
  const std::string path = Compose("c.dll", {a});
  std::string odd = ReadBytes(path);
  // This is the low byte of the little-endian word; the warning below reads it as 7.
  odd[0] = 7;  // the header word: a warning, no reason
  WriteBytes(dir_.File("odd.dll"), odd);
  const Outcome run =
      RunCli({"verify", "--json", "c.dll", "odd.dll", "missing.dll"}, dir_.path().string());
  EXPECT_EQ(run.exit, 1);
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 3u) << run.out;
  std::vector<QJsonObject> objects;
  for (const std::string& line : lines) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << line;
    objects.push_back(document.object());
  }
  EXPECT_EQ(objects[0]["file"].toString(), "c.dll");
  EXPECT_TRUE(objects[0]["ok"].toBool());
  EXPECT_TRUE(objects[0]["reasons"].toArray().isEmpty());
  EXPECT_TRUE(objects[0]["roundTrip"].toBool());
  // 164 is the 84-byte preamble plus four 20-byte records; 8 is the 2 x 2 picture at two bytes a
  // pixel.
  EXPECT_EQ(objects[0]["size"].toInteger(), 164 + 8);
  const QJsonObject sha = objects[0]["sha256"].toObject();
  EXPECT_EQ(sha["file"].toString().toStdString(), Sha256sum(path));
  const QJsonArray slot_digests = sha["slots"].toArray();
  ASSERT_EQ(slot_digests.size(), 4);
  EXPECT_EQ(slot_digests[0].toString().size(), 64);
  // Slot 2 has no picture, so its digest is null rather than a string.
  EXPECT_TRUE(slot_digests[1].isNull());

  EXPECT_TRUE(objects[1]["ok"].toBool());
  EXPECT_EQ(objects[1]["warnings"].toArray(), QJsonArray{"header word 7, compose writes 8"});

  EXPECT_FALSE(objects[2]["ok"].toBool());
  EXPECT_EQ(objects[2]["reasons"].toArray(), QJsonArray{"File not found"});
  // A missing file has neither digests nor a size.
  EXPECT_TRUE(objects[2]["sha256"].isNull());
  EXPECT_TRUE(objects[2]["size"].isNull());
}

// Every command that writes, in-process so that the file layer's read-back can be made to
// differ: the new error, exit 1, and the old file byte for byte.
TEST_F(VerifyCli, AReadBackThatDiffersFailsEveryWriteAndKeepsTheOldFile) {
  const std::string a = Bmp("a.bmp", 3, 2);
  const std::string container = Compose("c.dll", {a, a});
  const std::string old_container = ReadBytes(container);
  const std::string out = dir_.Folder() + "out/";
  std::filesystem::create_directory(out);
  WriteBytes(out + "1.bmp", "old picture");
  const std::string other = dir_.File("other.dll");
  WriteBytes(other, "old other");

  struct Write {
    std::vector<std::string> args;
    std::string file;  // the file named in the error, which must stay as it was
    std::string old;
  };
  const std::vector<Write> writes = {
      {{"compose", "-o", container, a}, container, old_container},
      {{"replace", container, "2=" + a}, container, old_container},
      {{"replace", "-o", other, container, "2=-"}, other, "old other"},
      {{"decompose", "-d", out, container}, out + "1.bmp", "old picture"},
  };
  for (const Write& write : writes) {
    SCOPED_TRACE(write.args[0] + " " + write.args[1]);
    std::ostringstream stdout_text;
    std::ostringstream stderr_text;
    int exit = -1;
    {
      // The fault holds only inside this block, so the later ReadBytes see the real files.
      const test::CorruptReadBack corrupt(10);
      exit = cli::Run(write.args, stdout_text, stderr_text);
    }
    EXPECT_EQ(exit, cli::kExitFailed);
    EXPECT_EQ(stderr_text.str(),
              "Read-back of \"" + write.file + "\" differs from what was written.\n");
    // The file named in the error is byte for byte what was there before.
    EXPECT_EQ(ReadBytes(write.file), write.old);
  }
  // Without the fault the same commands go through.
  std::ostringstream ignored;
  // The first command again, with no fault in place, exits kExitOk.
  EXPECT_EQ(cli::Run(writes[0].args, ignored, ignored), cli::kExitOk);
}

}  // namespace
}  // namespace quenbrel
