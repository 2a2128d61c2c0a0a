// How a decompose ends: the completion message while the container is still open, then the
// container closed, then the default cursor; on an error the container closed, then the cursor,
// then the error.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/commands.h"
#include "jobs/jobs.h"
#include "tests/app/file_host.h"
#include "tests/support/test_support.h"

namespace quenbrel {
namespace {

using test::Bytes;
using test::TempDir;
using test::WriteBytes;

// Whether this process holds a descriptor open on the file at path.
bool HeldOpen(const std::filesystem::path& path) {
  const std::filesystem::path file = std::filesystem::canonical(path);
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code gone;  // the descriptor of the listing itself closes as it ends
    if (std::filesystem::read_symlink(entry.path(), gone) == file) return true;
  }
  return false;
}

// Records the calls that end a run, each with whether the container was still open then.
class CleanupHost : public test::FileHost {
 public:
  explicit CleanupHost(std::string container) : container_(std::move(container)) {}

  void BeginBusy() override { Record("busy"); }
  void EndBusy() override { Record("idle"); }
  void ShowMessage(const std::string& text) override { Record("message " + text); }

  std::vector<std::string> events;

 private:
  void Record(const std::string& event) {
    events.push_back(event + (HeldOpen(container_) ? ", container open" : ", container closed"));
  }

  std::string container_;
};

struct CleanupCase {
  const char* name;
  std::string container;
  bool folder_exists;  // false: saving the first picture fails
  bool fails;
};

void PrintTo(const CleanupCase& c, std::ostream* os) { *os << c.name; }

class DecomposeCleanup : public ::testing::TestWithParam<CleanupCase> {};

TEST_P(DecomposeCleanup, ClosesTheContainerBeforeTheCursorIsReset) {
  const CleanupCase& c = GetParam();
  const TempDir dir;
  const std::string container = dir.File("StartUpRes.dll");
  WriteBytes(container, c.container);
  const std::string folder = c.folder_exists ? dir.Folder() : dir.File("missing") + "/";
  CleanupHost host(container);

  bool failed = false;
  try {
    DecomposeCommand(host, container, folder);
  } catch (const Error&) {
    failed = true;
    // The error gets out only after the clean-up.
    EXPECT_FALSE(HeldOpen(container));
  }
  EXPECT_EQ(failed, c.fails);
  std::vector<std::string> expected = {"busy, container open"};
  if (!c.fails) expected.push_back("message StartUpRes.dll文件分解完成, container open");
  expected.push_back("idle, container closed");
  EXPECT_EQ(host.events, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, DecomposeCleanup,
    ::testing::ValuesIn(std::vector<CleanupCase>{
        {"Completes", Bytes().Preamble().Record(1, 1, 1, 2, 1).U16(0xF800).str(), true, false},
        {"ARecordCutShort", Bytes().Preamble().I32(1).str(), true, true},
        {"APictureTooLarge", Bytes().Preamble().Record(1, 30000, 30000, 1800000000, 1).str(), true,
         true},
        {"APictureThatCannotBeSaved", Bytes().Preamble().Record(1, 1, 1, 2, 1).U16(0xF800).str(),
         false, true},
    }),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace quenbrel
