// The info command in-process: its report byte for byte, in text and as JSON.
#include "cli/info.h"

#include <gtest/gtest.h>

#include <string>

#include "io/by_path.h"
#include "tests/support/bmp_file.h"
#include "tests/support/bytes.h"
#include "tests/support/files.h"

namespace quenbrel::cli {
namespace {

using test::Bytes;
using test::TempDir;
using test::WriteBytes;

// The text of the placeholder records a compose writes.
const std::string kComposedPlaceholders =
    "placeholder records:\n"
    "  1 at 4: parity 1, width 4207476, height 4202692, data size 0, present 0\n"
    "  2 at 24: parity 2, width 4207476, height 4202692, data size 0, present 0\n"
    "  3 at 44: parity 1, width 4207476, height 4202692, data size 0, present 0\n"
    "  4 at 64: parity 2, width 4207476, height 4202692, data size 0, present 0\n";

// Builds the preamble a container opens with: the 4-byte header word, then four placeholder
// records. That makes 84 bytes, with the placeholders at 4, 24, 44 and 64, as the reports below
// expect. Only the third record (i == 2) takes third_height, so a case can break one placeholder's
// height while the others keep the composed value.
std::string Preamble(std::int32_t header_word, std::int32_t third_height) {
  Bytes bytes;
  bytes.I32(header_word);
  for (int i = 0; i < 4; ++i) {
    // Record's arguments are parity, width, height, data size and present, in the order the
    // reports print them. The reports expect RecordParity to give parities 1, 2, 1, 2.
    bytes.Record(RecordParity(i), kPlaceholderWidth, i == 2 ? third_height : kPlaceholderHeight, 0,
                 0);
  }
  return bytes.str();
}

// One container and the exact report expected for it.
struct ReportCase {
  const char* name;
  std::string container;
  // Whether the report is checked as InfoJson output rather than InfoText output.
  bool json;
  std::string report;  // "@" stands for the file's path
};

// Sizes and offsets in the reports follow from 84 preamble bytes, plus 20 per record, plus the
// pixel bytes of each accepted record. In BytesAfterTheFourRecords the total is 84 + (20 + 4) + 20
// + 20 + (20 + 2) + 3 = 173. Record 2's present flag is 0, so its 50 declared bytes are not read
// and record 3 starts at 128. Record 3's -1 x 3 with data size -6 is accepted with 0 pixel bytes.
// In BadFields, record 1 is rejected, so nothing after it is read as pixels and record 2 starts at
// 104.
std::vector<ReportCase> ReportCases() {
  // The preamble as compose writes it, shared by three cases. The last case keeps only its first
  // 50 bytes, which end 6 bytes into the third placeholder at 44.
  const std::string pre = Preamble(kHeaderWord, kPlaceholderHeight);
  return {
      {"BadFieldsAsJson",
       // A mismatched record, whose 8 pixel bytes begin the next record, then a record whose
       // pixel data is missing.
       Bytes()
           .Raw(Preamble(7, 0))
           .Record(1, 2, 2, 6, 1)
           .Record(443879988, 720839350, 0, 0, 0)
           .Record(2, 3, 2, 12, 1)
           .str(),
       true,
       "{\n"
       "  \"file\": \"@\",\n"
       "  \"size\": 144,\n"
       "  \"headerWord\": 7,\n"
       "  \"placeholderRecords\": [\n"
       "    {\"number\": 1, \"offset\": 4, \"complete\": true, \"bytes\": 20, \"parity\": 1, "
       "\"width\": 4207476, \"height\": 4202692, \"dataSize\": 0, \"present\": 0},\n"
       "    {\"number\": 2, \"offset\": 24, \"complete\": true, \"bytes\": 20, \"parity\": 2, "
       "\"width\": 4207476, \"height\": 4202692, \"dataSize\": 0, \"present\": 0},\n"
       "    {\"number\": 3, \"offset\": 44, \"complete\": true, \"bytes\": 20, \"parity\": 1, "
       "\"width\": 4207476, \"height\": 0, \"dataSize\": 0, \"present\": 0},\n"
       "    {\"number\": 4, \"offset\": 64, \"complete\": true, \"bytes\": 20, \"parity\": 2, "
       "\"width\": 4207476, \"height\": 4202692, \"dataSize\": 0, \"present\": 0}\n"
       "  ],\n"
       "  \"imageRecords\": [\n"
       "    {\"slot\": 1, \"offset\": 84, \"complete\": true, \"bytes\": 20, \"parity\": 1, "
       "\"width\": 2, \"height\": 2, \"dataSize\": 6, \"present\": 1, \"accepted\": false, "
       "\"reason\": \"data size 6 / 2 is 3, not width x height 4\"},\n"
       "    {\"slot\": 2, \"offset\": 104, \"complete\": true, \"bytes\": 20, \"parity\": "
       "443879988, \"width\": 720839350, \"height\": 0, \"dataSize\": 0, \"present\": 0, "
       "\"accepted\": false, \"reason\": \"present flag is 0\"},\n"
       "    {\"slot\": 3, \"offset\": 124, \"complete\": true, \"bytes\": 20, \"parity\": 2, "
       "\"width\": 3, \"height\": 2, \"dataSize\": 12, \"present\": 1, \"accepted\": true, "
       "\"pixelBytesExpected\": 12, \"pixelBytesAvailable\": 0}\n"
       "  ],\n"
       "  \"bytesAfterImageRecords\": null,\n"
       "  \"decompose\": {\"records\": 3, \"pictures\": 1, \"error\": null},\n"
       "  \"warnings\": [\n"
       "    \"header word 7, compose writes 8\",\n"
       "    \"placeholder record 3: height 0, compose writes 4202692\",\n"
       "    \"image record 1: data size 6, compose writes 8 for 2 x 2\",\n"
       "    \"image record 2: parity 443879988, compose writes 2\",\n"
       "    \"image record 2: no picture with size 720839350 x 0, compose gives it the size of the "
       "picture before it, 2 x 2\",\n"
       "    \"image record 3: parity 2, compose writes 1\",\n"
       "    \"image record 3: pixel data cut short, 0 of 12 bytes\",\n"
       "    \"the file holds 3 image records, compose writes 4\"\n"
       "  ]\n"
       "}\n"},
      {"BytesAfterTheFourRecordsAsText",
       Bytes()
           .Raw(pre)
           .Record(1, 2, 1, 4, 1)
           .U16(0xF800)
           .U16(0x001F)
           .Record(2, 5, 5, 50, 0)
           .Record(1, -1, 3, -6, 1)
           .Record(2, 1, 1, 2, 1)
           .U16(0x07E0)
           .Raw("xyz")
           .str(),
       false,
       "@: 173 bytes\n"
       "header word: 8\n" +
           kComposedPlaceholders +
           "image records:\n"
           "  1 at 84: parity 1, width 2, height 1, data size 4, present 1\n"
           "    accepted, pixel bytes 4 of 4\n"
           "  2 at 108: parity 2, width 5, height 5, data size 50, present 0\n"
           "    not accepted: present flag is 0\n"
           "  3 at 128: parity 1, width -1, height 3, data size -6, present 1\n"
           "    accepted, pixel bytes 0 of 0\n"
           "  4 at 148: parity 2, width 1, height 1, data size 2, present 1\n"
           "    accepted, pixel bytes 2 of 2\n"
           "bytes after the four image records: 3\n"
           "decompose: 3 pictures from 4 image records\n"
           "warnings:\n"
           "  image record 2: no picture with size 5 x 5, compose gives it the size of the picture "
           "before it, 2 x 1\n"
           "  image record 3: size -1 x 3, compose never writes a negative size\n"
           "  3 bytes after the four image records, compose writes none\n"},
      {"ARecordCutShortAsText",
       Bytes().Raw(pre).Record(1, 2, 1, 4, 1).Raw("ab").I32(2).I32(3).str(), false,
       "@: 114 bytes\n"
       "header word: 8\n" +
           kComposedPlaceholders +
           "image records:\n"
           "  1 at 84: parity 1, width 2, height 1, data size 4, present 1\n"
           "    accepted, pixel bytes 4 of 4\n"
           "  2 at 108: cut short, 6 of 20 bytes\n"
           "bytes after the four image records: (not reached)\n"
           "decompose: 1 picture from 2 image records, then fails: Read beyond end of file\n"
           "warnings: none\n"},
      {"ThePreambleCutShortAsJson", pre.substr(0, 50), true,
       "{\n"
       "  \"file\": \"@\",\n"
       "  \"size\": 50,\n"
       "  \"headerWord\": 8,\n"
       "  \"placeholderRecords\": [\n"
       "    {\"number\": 1, \"offset\": 4, \"complete\": true, \"bytes\": 20, \"parity\": 1, "
       "\"width\": 4207476, \"height\": 4202692, \"dataSize\": 0, \"present\": 0},\n"
       "    {\"number\": 2, \"offset\": 24, \"complete\": true, \"bytes\": 20, \"parity\": 2, "
       "\"width\": 4207476, \"height\": 4202692, \"dataSize\": 0, \"present\": 0},\n"
       "    {\"number\": 3, \"offset\": 44, \"complete\": false, \"bytes\": 6}\n"
       "  ],\n"
       "  \"imageRecords\": [],\n"
       "  \"bytesAfterImageRecords\": null,\n"
       "  \"decompose\": {\"records\": 0, \"pictures\": 0, \"error\": \"Read beyond end of "
       "file\"},\n"
       "  \"warnings\": [\n"
       "    \"the file ends inside the preamble, at 50 of 84 bytes\"\n"
       "  ]\n"
       "}\n"},
  };
}

// Lets gtest print a case by its name instead of dumping its container bytes.
void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

class InfoReport : public ::testing::TestWithParam<ReportCase> {};

// Writes the case's container to a fresh temporary file and compares the whole report as one
// string, so any change in wording, spacing or field order fails the case. In ARecordCutShort,
// "ab" and the first two bytes of I32(2) fill record 1's 4 pixel bytes. That leaves 6 of the 20
// bytes record 2 needs at 108.
TEST_P(InfoReport, ByteForByte) {
  const ReportCase& c = GetParam();
  const TempDir dir;
  const std::string path = dir.File("c.dll");
  WriteBytes(path, c.container);
  std::string expected = c.report;
  // As JSON the path is a string with its escapes (a Windows path's "\\").
  const std::string quoted = JsonString(path);
  // Only the first '@' is replaced, and each report holds exactly one. In JSON the path goes in
  // already escaped by JsonString, with the outer quotes stripped because the report text supplies
  // its own.
  expected.replace(expected.find('@'), 1, c.json ? quoted.substr(1, quoted.size() - 2) : path);

  // The report is built from the file on disk, so it also reflects what WriteBytes actually wrote.
  const ContainerInfo info = InspectContainer(path);
  EXPECT_EQ(c.json ? InfoJson(info) : InfoText(info), expected);
}

// Each instance is named after its case's name, so the names must be unique and valid as gtest
// test names.
INSTANTIATE_TEST_SUITE_P(Containers, InfoReport, ::testing::ValuesIn(ReportCases()),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(JsonString, EscapesAndReplacesWhatIsNotUtf8) {
  const struct {
    std::string text;
    std::string json;
  } cases[] = {
      {"", R"("")"},
      {"plain /path", R"("plain /path")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\n\t\r\x01\x1f\x7f", R"("\n\t\r\u0001\u001f)"
                             "\x7f"
                             R"(")"},
      {std::string("nul\0", 4), R"("nul\u0000")"},
      {"开机 画面", "\"开机 画面\""},
      {"\xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", "\"\xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF\""},
      // A byte order mark is a character like any other, also at the start.
      {"\xEF\xBB\xBF"
       "bom",
       "\"\xEF\xBB\xBF"
       "bom\""},
      {"\xEF\xBF\xBE", "\"\xEF\xBF\xBE\""},  // a non-character is still a character
      // One U+FFFD for each byte that is not part of a well-formed sequence.
      {"\xFF", "\"\xEF\xBF\xBD\""},
      {"a\x80z", "\"a\xEF\xBF\xBDz\""},
      {"\xC3(", "\"\xEF\xBF\xBD(\""},
      {"\xE4\xB8", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // cut at the end
      {"\xE4\xB8\"", "\"\xEF\xBF\xBD\xEF\xBF\xBD\\\"\""},            // cut by a quote
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // overlong
      {"\xE0\x80\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // overlong
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // surrogate
      {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // > U+10FFFF
      {"\xF5\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) {
    // Shows the input with any failure, since every case otherwise reports from the same line.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(JsonString(c.text), c.json);
  }
}

}  // namespace
}  // namespace quenbrel::cli
