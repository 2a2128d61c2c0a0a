/*
 * Tests Worded, which runs a file step and either passes an IoError it throws on unchanged or
 * rewrites it into an Error whose text depends on the FileStep and Wording. It also tests
 * FreeSpace, whose figure appears in the disk-full text. Each case throws a prepared IoError
 * through Worded and compares the text that comes out. The free-space hook is fixed at 2 MiB
 * around these cases, so the numbers in that text are known.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>

#include "files/files.h"

namespace quenbrel {
namespace {

// What Worded makes of error, thrown by a step on path.
std::string WordsOf(FileStep step, Wording wording, const IoError& error, std::int64_t needed = -1,
                    const std::string& path = "out/StartUpRes.dll") {
  // The step throws error at once, so only Worded decides what reaches the caller.
  try {
    Worded(
        step, path, wording, [&] { throw error; }, needed);
  } catch (const IoError& e) {
    return std::string("IoError: ") + e.what();
  } catch (const Error& e) {
    return e.what();
  }
  // Reached only if Worded returned without throwing.
  return "nothing thrown";
}

struct WordsCase {
  const char* name;
  FileStep step;
  Wording wording;
  IoError error;
  std::int64_t needed;
  std::string words;  // FULL stands for the path made absolute
};

// Lets gtest print a failing case by its name rather than its bytes.
void PrintTo(const WordsCase& c, std::ostream* os) { *os << c.name; }

class WordedTest : public ::testing::TestWithParam<WordsCase> {
 protected:
  // The disk that holds the file has 2 MiB free, as a card with an old 3 MB container.
  void SetUp() override {
    // Every path reports 2097152 bytes free, the figure the disk-full cases quote.
    SetFreeSpaceForTesting([](const std::string&) { return std::int64_t{2097152}; });
  }
  // An empty function clears the hook, so the FreeSpace test below sees the real disk.
  void TearDown() override { SetFreeSpaceForTesting({}); }
};

TEST_P(WordedTest, SaysWhatFailedOnceAndNamesTheFile) {
  const WordsCase& c = GetParam();
  std::string words = c.words;
  const std::string full = std::filesystem::absolute("out/StartUpRes.dll").string();
  // Worded is given the relative path but names the file by its absolute form, so FULL is swapped
  // for that. Only the first occurrence is replaced.
  if (const auto at = words.find("FULL"); at != std::string::npos) words.replace(at, 4, full);
  EXPECT_EQ(WordsOf(c.step, c.wording, c.error, c.needed), words);
}

// In AFullCard, 3072164 bytes needed minus 2097152 free gives the 975012 more bytes the text asks
// for. With needed at -1, only the free space is quoted, and under kNamed the text stops at Disk
// full. kCode passes the IoError on unchanged, and so does kCreate under kNamedWithCode.
const WordsCase kWordsCases[] = {
    {"CodeAsItIs", FileStep::kWrite, Wording::kCode, IoErrorFromErrno(EIO), -1,
     "IoError: I/O error 5"},
    {"FsyncOnTheCommandLine", FileStep::kWrite, Wording::kNamedWithCode, IoErrorFromErrno(EIO), -1,
     "Stream write error \"FULL\". I/O error 5"},
    {"CreateOnTheCommandLineKeepsItsCode", FileStep::kCreate, Wording::kNamedWithCode,
     IoErrorFromErrno(ENOENT), -1, "IoError: File not found"},
    {"OpenAPicture", FileStep::kOpen, Wording::kNamed, IoErrorFromErrno(ENOENT), -1,
     "Cannot open file \"FULL\". No such file or directory"},
    {"CreateAPicture", FileStep::kCreate, Wording::kNamed, IoErrorFromErrno(EACCES), -1,
     "Cannot create file \"FULL\". Permission denied"},
    {"WriteAPicture", FileStep::kWrite, Wording::kNamed, IoErrorFromErrno(EIO), -1,
     "Stream write error \"FULL\". Input/output error"},
    {"AFullCard", FileStep::kWrite, Wording::kNamedWithCode, IoErrorFromErrno(ENOSPC), 3072164,
     "Stream write error \"FULL\". Disk full. The file needs 3072164 bytes and the disk has "
     "2097152 free. The old file is unchanged. Free 975012 more bytes there, or write the file "
     "elsewhere and copy it over"},
    {"AFullCardOfUnknownNeed", FileStep::kWrite, Wording::kNamedWithCode, IoError(kDiskFull), -1,
     "Stream write error \"FULL\". Disk full. The disk has 2097152 bytes free. The old file is "
     "unchanged. Free some room there, or write the file elsewhere and copy it over"},
    {"AShortWriteOfAPicture", FileStep::kWrite, Wording::kNamed, IoError(kDiskFull), 100,
     "Stream write error \"FULL\". Disk full"},
};

// Each row runs under its name field, which holds only letters and digits, as gtest names require.
INSTANTIATE_TEST_SUITE_P(Files, WordedTest, ::testing::ValuesIn(kWordsCases),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(FreeSpace, OfAFileItsFolderAndNoneForADevice) {
  const std::string here = std::filesystem::temp_directory_path().string();
  EXPECT_GT(FreeSpace(here), 0);
  EXPECT_GT(FreeSpace(here + "/no such file"), 0);  // the folder it would be in
  EXPECT_EQ(FreeSpace("/dev/full"), -1);
}

}  // namespace
}  // namespace quenbrel
