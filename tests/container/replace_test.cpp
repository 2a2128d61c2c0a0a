// A writer replaces its target only with a complete container: whatever fails, or wherever the
// run stops, the file that was there stays byte for byte and no temporary file is left.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "container/container.h"
#include "files/files.h"
#include "tests/support/bytes.h"
#include "tests/support/files.h"
#include "io/by_path.h"

namespace quenbrel {
namespace {

class FixedSource : public PixelSource {
 public:
  void Get(std::int32_t x, std::int32_t, std::uint32_t* colours, std::int32_t count) override {
    for (std::int32_t i = 0; i < count; ++i)
      colours[i] = (x + i) % 2 == 0 ? 0x000000FF : 0x00FF0000;
  }
};

// The worked example's calls after Create, one by one.
std::vector<std::function<void(ContainerFileWriter&)>> WorkedExampleSteps() {
  return {
      [](ContainerFileWriter& w) { w.WritePreamble(); },
      [](ContainerFileWriter& w) { w.WriteImageRecord(0, 2, 1, 1); },
      [](ContainerFileWriter& w) {
        FixedSource source;
        w.WritePixelData(2, 1, source);
      },
      [](ContainerFileWriter& w) { w.WriteImageRecord(1, 2, 1, 0); },
      [](ContainerFileWriter& w) { w.WriteImageRecord(2, 2, 1, 0); },
      [](ContainerFileWriter& w) { w.WriteImageRecord(3, 2, 1, 0); },
  };
}

class ReplaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 1000; ++i) old_.push_back(static_cast<std::uint8_t>(i * 7));
    test::WriteBytes(target_, old_);
    ASSERT_EQ(::chmod(target_.c_str(), 0640), 0);
  }

  // The target as it was, and nothing else in its folder.
  void ExpectUntouched() const {
    EXPECT_EQ(test::ReadBytes(target_), old_);
    EXPECT_EQ(test::FileMode(target_), mode_t{0640});
    EXPECT_EQ(folder_.Entries(), std::vector<std::string>{"StartUpRes.dll"});
  }

  static void WriteWorkedExample(const std::string& path) {
    ContainerFileWriter writer;
    writer.Create(path);
    for (const auto& step : WorkedExampleSteps()) step(writer);
    writer.Close();
  }

  test::TempDir folder_;
  std::string target_ = folder_.File("StartUpRes.dll");
  std::string old_;
};

TEST_F(ReplaceTest, CompleteContainerReplacesTheTargetKeepingItsPermissions) {
  WriteWorkedExample(target_);
  EXPECT_EQ(test::ReadBytes(target_), test::WorkedExample());
  EXPECT_EQ(test::FileMode(target_), mode_t{0640});
  EXPECT_EQ(folder_.Entries(), std::vector<std::string>{"StartUpRes.dll"});
}

TEST_F(ReplaceTest, PermissionBitsAndOwnerAreKept) {
  for (const mode_t mode : {0600, 0604, 0755, 02750}) {
    SCOPED_TRACE(::testing::Message() << std::oct << mode);
    if (::geteuid() == 0) {  // first: a change of owner clears the set-id bits
      ASSERT_EQ(::chown(target_.c_str(), 4321, 4322), 0);
    }
    ASSERT_EQ(::chmod(target_.c_str(), mode), 0);
    WriteWorkedExample(target_);
    EXPECT_EQ(test::FileMode(target_), mode);
    if (::geteuid() == 0) {
      struct stat status {};
      ASSERT_EQ(::stat(target_.c_str(), &status), 0);
      EXPECT_EQ(status.st_uid, uid_t{4321});
      EXPECT_EQ(status.st_gid, gid_t{4322});
    }
  }
}

TEST(Replace, NewFileGetsTheUmasksMode) {
  for (const mode_t mask : {022, 077, 0}) {
    SCOPED_TRACE(::testing::Message() << "umask " << std::oct << mask);
    const test::TempDir folder;
    const mode_t old_mask = ::umask(mask);
    ContainerFileWriter writer;
    writer.Create(folder.File("StartUpRes.dll"));
    for (const auto& step : WorkedExampleSteps()) step(writer);
    writer.Close();
    ::umask(old_mask);
    EXPECT_EQ(test::FileMode(folder.File("StartUpRes.dll")), 0666 & ~mask);
    EXPECT_EQ(test::ReadBytes(folder.File("StartUpRes.dll")), test::WorkedExample());
  }
}

// Stopping after each step, then closing or just destroying the writer, keeps the old file.
struct StopCase {
  std::size_t steps;  // of the six after Create
  bool close;         // false: the writer is destroyed without Close
};

class StopAfterStep : public ReplaceTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopAfterStep, LeavesTheTargetAsItWas) {
  {
    ContainerFileWriter writer;
    writer.Create(target_);
    const auto steps = WorkedExampleSteps();
    for (std::size_t i = 0; i < GetParam().steps; ++i) steps[i](writer);
    if (GetParam().close) writer.Close();
  }
  ExpectUntouched();
}

INSTANTIATE_TEST_SUITE_P(Steps, StopAfterStep,
                         ::testing::Values(StopCase{0, true}, StopCase{1, true}, StopCase{2, true},
                                           StopCase{3, true}, StopCase{4, true}, StopCase{5, true},
                                           StopCase{0, false}, StopCase{3, false},
                                           StopCase{6, false}),
                         [](const auto& test_info) {
                           return std::to_string(test_info.param.steps) + "Steps" +
                                  (test_info.param.close ? "ThenClose" : "ThenDestroy");
                         });

// Real write failures at each step: a file-size limit makes the temporary file's writes fall
// short (Disk full) or fail outright (EFBIG) at a chosen offset.
struct WriteFailure {
  std::uint64_t limit;  // bytes the temporary file may hold
  std::size_t step;     // the step that must fail
  int code;
};

class FailingWrite : public ReplaceTest, public ::testing::WithParamInterface<WriteFailure> {};

TEST_P(FailingWrite, FailsInItsStepAndLeavesTheTargetAsItWas) {
  {
    ContainerFileWriter writer;
    writer.Create(target_);
    const auto steps = WorkedExampleSteps();
    std::optional<int> code;
    std::size_t failed_step = 0;
    {
      const test::FileSizeLimit limit(GetParam().limit);
      for (; failed_step < steps.size(); ++failed_step) {
        try {
          steps[failed_step](writer);
        } catch (const IoError& e) {
          code = e.Code();
          break;
        }
      }
    }
    ASSERT_TRUE(code.has_value()) << "no step failed";
    EXPECT_EQ(failed_step, GetParam().step);
    EXPECT_EQ(*code, GetParam().code);
    EXPECT_NO_THROW(writer.Close());
  }
  ExpectUntouched();
}

constexpr int kFileTooLarge = EFBIG;

INSTANTIATE_TEST_SUITE_P(
    Limits, FailingWrite,
    ::testing::Values(WriteFailure{0, 0, kFileTooLarge},   // the preamble cannot start
                      WriteFailure{50, 0, kDiskFull},      // the preamble falls short
                      WriteFailure{84, 1, kFileTooLarge},  // record 0
                      WriteFailure{90, 1, kDiskFull},
                      WriteFailure{104, 2, kFileTooLarge},  // the pixels
                      WriteFailure{106, 2, kDiskFull}, WriteFailure{120, 3, kDiskFull},  // record 1
                      WriteFailure{130, 4, kDiskFull},                                   // record 2
                      WriteFailure{160, 5, kDiskFull}),                                  // record 3
    [](const auto& test_info) { return "Limit" + std::to_string(test_info.param.limit); });

TEST_F(ReplaceTest, FailingPixelSourceLeavesTheTargetAsItWas) {
  struct Failing : PixelSource {
    void Get(std::int32_t, std::int32_t y, std::uint32_t* colours, std::int32_t count) override {
      if (y == 3) throw std::runtime_error("Bitmap image is not valid");
      for (std::int32_t i = 0; i < count; ++i) colours[i] = 0;
    }
  } source;
  {
    ContainerFileWriter writer;
    writer.Create(target_);
    writer.WritePreamble();
    writer.WriteImageRecord(0, 100000, 5, 1);  // several buffers' worth before row 3
    EXPECT_THROW(writer.WritePixelData(100000, 5, source), std::runtime_error);
    writer.Close();
  }
  ExpectUntouched();
}

TEST_F(ReplaceTest, FailingRenameAtCloseRemovesTheTemporaryFile) {
  ContainerFileWriter writer;
  writer.Create(target_);
  for (const auto& step : WorkedExampleSteps()) step(writer);
  // Something else takes the target's place meanwhile: a folder that is not empty.
  std::filesystem::remove(target_);
  std::filesystem::create_directory(target_);
  test::WriteBytes(target_ + "/inside", {1});
  try {
    writer.Close();
    FAIL() << "Close succeeded";
  } catch (const IoError& e) {
    EXPECT_EQ(e.Code(), 5);
  }
  EXPECT_EQ(folder_.Entries(), std::vector<std::string>{"StartUpRes.dll"});
  EXPECT_TRUE(std::filesystem::is_directory(target_));
}

TEST_F(ReplaceTest, SymbolicLinksStayAndTheirTargetIsReplaced) {
  const test::TempDir links;
  const std::string link = links.File("link.dll");
  const std::string chain = links.File("chain.dll");
  std::filesystem::create_symlink(target_, link);
  std::filesystem::create_symlink("link.dll", chain);  // relative, to the link beside it

  WriteWorkedExample(chain);

  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_TRUE(std::filesystem::is_symlink(chain));
  EXPECT_EQ(std::filesystem::read_symlink(chain), "link.dll");
  EXPECT_EQ(std::filesystem::read_symlink(link), target_);
  EXPECT_EQ(test::ReadBytes(target_), test::WorkedExample());
  EXPECT_EQ(test::FileMode(target_), mode_t{0640});
  // The temporary file went beside the real file and is gone.
  EXPECT_EQ(folder_.Entries(), std::vector<std::string>{"StartUpRes.dll"});
  EXPECT_EQ(links.Entries(), (std::vector<std::string>{"chain.dll", "link.dll"}));
}

TEST_F(ReplaceTest, DanglingLinkGetsItsTargetCreated) {
  const std::string link = folder_.File("link.dll");
  std::filesystem::create_symlink("new.dll", link);
  WriteWorkedExample(link);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(test::ReadBytes(folder_.File("new.dll")), test::WorkedExample());
}

TEST_F(ReplaceTest, LinkLoopFailsLikeAnOpen) {
  const std::string a = folder_.File("a.dll");
  std::filesystem::create_symlink("b.dll", a);
  std::filesystem::create_symlink("a.dll", folder_.File("b.dll"));
  ContainerFileWriter writer;
  try {
    writer.Create(a);
    FAIL() << "Create succeeded";
  } catch (const IoError& e) {
    EXPECT_EQ(e.Code(), ELOOP);
  }
}

TEST_F(ReplaceTest, TargetThatCannotBeWrittenFailsWithAccessDenied) {
  const test::WriteProtection protection(target_);
  if (!protection.Ok()) GTEST_SKIP() << "cannot write-protect a file here";
  ContainerFileWriter writer;
  try {
    writer.Create(target_);
    FAIL() << "Create succeeded";
  } catch (const IoError& e) {
    EXPECT_EQ(e.Code(), 5);
    EXPECT_STREQ(e.what(), "File access denied");
  }
  EXPECT_EQ(test::ReadBytes(target_), old_);
  EXPECT_EQ(folder_.Entries(), std::vector<std::string>{"StartUpRes.dll"});
}

// A folder that takes no new file: the target itself is written, as a direct open would, but
// only once the container is complete; a new name there fails as a direct open would.
TEST_F(ReplaceTest, FolderWithoutNewFilesIsWrittenInPlace) {
  const std::string folder = std::filesystem::path(target_).parent_path().string();
  const test::WriteProtection protection(folder);
  if (!protection.Ok()) GTEST_SKIP() << "cannot write-protect a folder here";

  for (std::size_t stop = 0; stop < WorkedExampleSteps().size(); ++stop) {
    SCOPED_TRACE(::testing::Message() << "stopped after " << stop << " steps");
    ContainerFileWriter writer;
    writer.Create(target_);
    for (std::size_t i = 0; i < stop; ++i) WorkedExampleSteps()[i](writer);
    writer.Close();
    ExpectUntouched();
  }
  WriteWorkedExample(target_);
  EXPECT_EQ(test::ReadBytes(target_), test::WorkedExample());
  EXPECT_EQ(test::FileMode(target_), mode_t{0640});
  EXPECT_EQ(folder_.Entries(), std::vector<std::string>{"StartUpRes.dll"});

  ContainerFileWriter writer;
  try {
    writer.Create(folder_.File("other.dll"));
    FAIL() << "Create succeeded";
  } catch (const IoError& e) {
    EXPECT_EQ(e.Code(), 5);
  }
}

TEST(StickyFolderAllowsReplace, OnlyOwnersAndRootMayReplaceInAStickyFolder) {
  struct Case {
    mode_t folder_mode;
    uid_t folder_uid, file_uid, euid;
    bool allowed;
  } const cases[] = {
      {0777, 0, 1000, 1001, true},      // not sticky: the folder's bits decide
      {01777, 0, 1000, 1001, false},    // /tmp, someone else's file
      {01777, 0, 1000, 1000, true},     // one's own file
      {01777, 1001, 1000, 1001, true},  // one's own folder
      {01777, 1002, 1000, 0, true},     // root
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << std::oct << c.folder_mode << std::dec << " folder " << c.folder_uid << " file "
                 << c.file_uid << " euid " << c.euid);
    EXPECT_EQ(StickyFolderAllowsReplace(c.folder_mode, c.folder_uid, c.file_uid, c.euid),
              c.allowed);
  }
}

}  // namespace
}  // namespace quenbrel
