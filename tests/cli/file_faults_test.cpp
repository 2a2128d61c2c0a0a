// Faults around the files themselves, each pinned to its outcome: a folder that takes no new file,
// a sticky folder, a file-size limit, FIFOs where files belong, links planted by another user, and
// compose killed by each signal. Every run ends within its deadline, and after every failure the
// old container is there byte for byte with nothing beside it.
//
// The conditions are made so that root cannot get round them: commands run as user 65534 in a
// child, under RLIMIT_FSIZE, or are killed from outside. The program itself is run end to end
// (quenbrel-cli), and for the signals this test program runs itself as the child that composes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "container/container.h"
#include "files/files.h"
#include "tests/support/bmp_file.h"
#include "tests/support/bytes.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "io/by_path.h"

namespace quenbrel {
namespace {

using namespace std::chrono_literals;
using test::ChildEnd;
using test::ChildOptions;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// The program under test, run from a copy in a folder that only the test's own user may enter, as
// a checkout in a home folder is on Debian: the cases that run as another user must start it all
// the same. The copy is made once; the folder goes with the test program.
const std::string& CliPath() {
  static const TempDir folder;  // mkdtemp's 0700
  static const std::string cli = [] {
    const std::string path = folder.File("quenbrel-cli");
    std::filesystem::copy_file(QUENBREL_CLI, path);
    return path;
  }();
  return cli;
}
constexpr char kOldContainer[] = "the user's good container, which must survive";
// Four 4 x 3 pictures, or one: 164 + 2 x 12 bytes.
constexpr std::size_t kOneSlotContainerSize = 188;

bool Root() { return ::geteuid() == 0; }

void Chown(const std::string& path, uid_t uid) {
  ASSERT_EQ(::lchown(path.c_str(), uid, static_cast<gid_t>(-1)), 0) << path;
}

// A folder with an old container, a good slot picture and one that does not load.
class Folder {
 public:
  Folder() {
    // The child that runs as another user must get in.
    std::filesystem::permissions(
        dir_.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                         std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                         std::filesystem::perms::others_exec);
    WriteBytes(Container(), kOldContainer);
    WriteBytes(File("good.bmp"), test::Build(test::Variant::kRgb24, 4, 3));
    std::string bad = test::Build(test::Variant::kRgb24, 4, 3);
    test::Patch(bad, test::kBitCountField, 7, 2);  // no such depth
    WriteBytes(File("bad.bmp"), bad);
  }

  std::string File(const std::string& name) const { return dir_.File(name); }
  std::string Container() const { return dir_.File("StartUpRes.dll"); }
  std::vector<std::string> Entries() const { return dir_.Entries(); }
  void Mode(mode_t mode) const { ASSERT_EQ(::chmod(dir_.path().c_str(), mode), 0); }

 private:
  TempDir dir_;
};

const std::vector<std::string> kStartEntries = {"StartUpRes.dll", "bad.bmp", "good.bmp"};

ChildEnd Cli(const std::vector<std::string>& args, const ChildOptions& options = {},
             std::chrono::milliseconds deadline = 30s) {
  std::vector<std::string> argv = {CliPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  return test::RunProgram(argv, options, deadline);
}

// Compose through quenbrel-cli --------------------------------------------------------------

enum class Kept { kOld, kNewContainer };

struct ComposeFault {
  const char* name;
  bool needs_root;
  // Makes the condition; gives what the child takes on.
  std::function<ChildOptions(const Folder&)> arrange;
  std::vector<std::string> slots;
  int exit_code;
  const char* error;  // on standard error, "" for none
  Kept kept;
};

void PrintTo(const ComposeFault& c, std::ostream* os) { *os << c.name; }

// The folder takes no new file, but the container may be written: as user 65534 when root runs
// the test, else through the folder's permission bits.
ChildOptions NoNewFiles(const Folder& f) {
  if (!Root()) {
    f.Mode(0555);
    return {};
  }
  Chown(f.Container(), test::kNobody);
  return {.as_nobody = true, .file_size_limit = {}};
}

// A sticky world-writable folder (as /tmp) with root's container writable by everyone: user
// 65534 may write it but not replace it.
ChildOptions StickyFolder(const Folder& f) {
  f.Mode(01777);
  EXPECT_EQ(::chmod(f.Container().c_str(), 0666), 0);
  return {.as_nobody = true, .file_size_limit = {}};
}

ChildOptions Limit(std::uint64_t bytes) { return {.as_nobody = false, .file_size_limit = bytes}; }

const ComposeFault kComposeFaults[] = {
    {"BadSlotFolderWithoutNewFiles",
     false,
     NoNewFiles,
     {"bad.bmp"},
     1,
     "Bitmap image is not valid.",
     Kept::kOld},
    {"BadLastSlotFolderWithoutNewFiles",
     false,
     NoNewFiles,
     {"good.bmp", "good.bmp", "good.bmp", "bad.bmp"},
     1,
     "Bitmap image is not valid.",
     Kept::kOld},
    {"GoodSlotFolderWithoutNewFiles", false, NoNewFiles, {"good.bmp"}, 0, "", Kept::kNewContainer},
    {"BadSlotStickyFolder",
     true,
     StickyFolder,
     {"bad.bmp"},
     1,
     "Bitmap image is not valid.",
     Kept::kOld},
    {"GoodSlotStickyFolder", true, StickyFolder, {"good.bmp"}, 0, "", Kept::kNewContainer},
    {"ShortWrite",
     false,
     [](const Folder&) { return Limit(50); },
     {"good.bmp"},
     1,
     "Disk full.",
     Kept::kOld},
    {"NoWriteAtAll",
     false,
     [](const Folder&) { return Limit(0); },
     {"good.bmp"},
     1,
     "I/O error 27.",
     Kept::kOld},
    {"ShortWriteFolderWithoutNewFiles",
     false,
     [](const Folder& f) {
       ChildOptions options = NoNewFiles(f);
       options.file_size_limit = 100;
       return options;
     },
     {"good.bmp"},
     1,
     "Disk full.",
     Kept::kOld},
};

class ComposeFaults : public ::testing::TestWithParam<ComposeFault> {};

TEST_P(ComposeFaults, KeepTheOldContainerOrReplaceItWhole) {
  const ComposeFault& c = GetParam();
  if (c.needs_root && !Root()) GTEST_SKIP() << "needs another user";
  const Folder f;
  const ChildOptions options = c.arrange(f);
  std::vector<std::string> args = {"compose", "-o", f.Container()};
  for (const std::string& slot : c.slots) args.push_back(f.File(slot));
  const ChildEnd end = Cli(args, options);
  ASSERT_TRUE(end.finished);
  EXPECT_EQ(end.exit_code, c.exit_code) << end.err;
  EXPECT_NE(end.err.find(c.error), std::string::npos) << end.err;
  const std::string container = ReadBytes(f.Container());
  if (c.kept == Kept::kOld) {
    EXPECT_EQ(container, kOldContainer);
  } else {
    ASSERT_EQ(container.size(), kOneSlotContainerSize);
    EXPECT_EQ(container.substr(0, 4), std::string("\x08\0\0\0", 4));
  }
  f.Mode(0755);
  EXPECT_EQ(f.Entries(), kStartEntries);
}

INSTANTIATE_TEST_SUITE_P(Files, ComposeFaults, ::testing::ValuesIn(kComposeFaults),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

// FIFOs where files belong: nothing waits for a reader or a writer ---------------------------

struct FifoCase {
  const char* name;
  // Runs the case on a folder holding the FIFO "StartUpRes.dll" (the old container moved to
  // "old.dll"); gives how it ended.
  std::function<ChildEnd(const Folder&)> run;
  int exit_code;
  const char* error;
};

void PrintTo(const FifoCase& c, std::ostream* os) { *os << c.name; }

// Runs body in a child: exit 0 when it throws an IoError of code, else 1.
ChildEnd ExpectIoError(int code, const std::function<void()>& body) {
  return test::RunChild(
      [&] {
        try {
          body();
        } catch (const IoError& e) {
          if (e.Code() == code) return;
          throw;
        }
        throw std::runtime_error("no error");
      },
      {}, 5s);
}

const FifoCase kFifoCases[] = {
    {"ComposeOutput",
     [](const Folder& f) {
       return Cli({"compose", "-o", f.Container(), f.File("good.bmp")});
     },
     1, "Pipe has no reader."},
    {"DecomposeContainer",
     [](const Folder& f) {
       return Cli({"decompose", "-d", f.File("out"), f.Container()});
     },
     1, "Not a regular file."},
    {"ReaderOpen",  // what info reads through
     [](const Folder& f) {
       return ExpectIoError(kNotARegularFile, [&] { ContainerFileReader().Open(f.Container()); });
     },
     0, ""},
    {"FirstSlot",
     [](const Folder& f) {
       return Cli({"compose", "-o", f.File("old.dll"), f.Container(), f.File("good.bmp")});
     },
     1, "开机BMP文件不存在！"},
    {"LaterSlot",  // a slot without a file, as a folder would be
     [](const Folder& f) {
       return Cli({"compose", "-o", f.File("new.dll"), f.File("good.bmp"), f.Container()});
     },
     0, "does not exist, recorded without a picture"},
};

class FifoFaults : public ::testing::TestWithParam<FifoCase> {};

TEST_P(FifoFaults, EndWithinASecond) {
  const FifoCase& c = GetParam();
  const Folder f;
  std::filesystem::create_directory(f.File("out"));
  std::filesystem::rename(f.Container(), f.File("old.dll"));
  ASSERT_EQ(::mkfifo(f.Container().c_str(), 0644), 0);
  const ChildEnd end = c.run(f);
  ASSERT_TRUE(end.finished) << "still waiting after the deadline";
  EXPECT_LT(end.seconds, 1.0);
  EXPECT_EQ(end.exit_code, c.exit_code) << end.err;
  EXPECT_NE(end.err.find(c.error), std::string::npos) << end.err;
  EXPECT_TRUE(std::filesystem::is_fifo(f.Container()));
  EXPECT_EQ(ReadBytes(f.File("old.dll")), kOldContainer);
  EXPECT_TRUE(std::filesystem::is_empty(f.File("out")));
}

INSTANTIATE_TEST_SUITE_P(Files, FifoFaults, ::testing::ValuesIn(kFifoCases),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

// Links in a sticky world-writable folder -----------------------------------------------------

// A link to the container, made in a sticky world-writable folder by user 65534 (a planted link)
// or by root (the caller's own), then given to compose as its output.
struct LinkCase {
  const char* name;
  bool planted;
  int exit_code;
  const char* error;
  Kept kept;
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class StickyLinks : public ::testing::TestWithParam<LinkCase> {};

TEST_P(StickyLinks, OnlyTheCallersOwnAreFollowed) {
  const LinkCase& c = GetParam();
  if (!Root()) GTEST_SKIP() << "needs another user";
  const Folder f;
  const std::string shared = f.File("shared");
  std::filesystem::create_directory(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::string link = shared + "/StartUpRes.dll";
  const ChildEnd planted =
      test::RunChild([&] { std::filesystem::create_symlink(f.Container(), link); },
                     {.as_nobody = c.planted, .file_size_limit = {}}, 5s);
  ASSERT_EQ(planted.exit_code, 0) << planted.err;

  const ChildEnd end = Cli({"compose", "-o", link, f.File("good.bmp")});
  ASSERT_TRUE(end.finished);
  EXPECT_EQ(end.exit_code, c.exit_code) << end.err;
  EXPECT_NE(end.err.find(c.error), std::string::npos) << end.err;
  if (c.kept == Kept::kOld) {
    EXPECT_EQ(ReadBytes(f.Container()), kOldContainer);
  } else {
    EXPECT_EQ(ReadBytes(f.Container()).size(), kOneSlotContainerSize);
  }
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(shared),
                          std::filesystem::directory_iterator()),
            1);
}

INSTANTIATE_TEST_SUITE_P(
    Files, StickyLinks,
    ::testing::Values(LinkCase{"PlantedByAnotherUser", true, 1, "File access denied.", Kept::kOld},
                      LinkCase{"TheCallersOwn", false, 0, "", Kept::kNewContainer}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

// Decompose's pictures: replaced whole or not at all, and never written through a link ----------

struct PictureCase {
  const char* name;
  // Puts something at out/1.bmp before the decompose; gives what the child takes on.
  std::function<ChildOptions(const Folder&, const std::string& picture)> arrange;
  int exit_code;
  const char* error;        // on standard error, "" for none
  const char* old_picture;  // what out/1.bmp must still hold, or nullptr for the new picture
};

void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }

constexpr char kOldPicture[] = "the picture an earlier decompose wrote";
constexpr char kVictim[] = "a file the link points at, which must not change";
// The 4 x 3 picture at 24 bits: 54 bytes of headers and 3 rows of 12 bytes.
constexpr std::size_t kPictureSize = 90;

const PictureCase kPictureCases[] = {
    {"LinkIsReplacedNotFollowed",
     [](const Folder& f, const std::string& picture) {
       WriteBytes(f.File("victim"), kVictim);
       std::filesystem::create_symlink(f.File("victim"), picture);
       return ChildOptions{};
     },
     0, "", nullptr},
    {"FifoIsReplacedWithoutWaiting",
     [](const Folder&, const std::string& picture) {
       EXPECT_EQ(::mkfifo(picture.c_str(), 0644), 0);
       return ChildOptions{};
     },
     0, "", nullptr},
    {"FullDiskKeepsTheOldPicture",
     [](const Folder&, const std::string& picture) {
       WriteBytes(picture, kOldPicture);
       return ChildOptions{.as_nobody = false, .file_size_limit = kPictureSize / 2};
     },
     1, "Stream write error \"", kOldPicture},
};

class PictureFaults : public ::testing::TestWithParam<PictureCase> {};

TEST_P(PictureFaults, ReplaceTheOldPictureWholeOrNotAtAll) {
  const PictureCase& c = GetParam();
  const Folder f;
  const std::string out = f.File("out");
  std::filesystem::create_directory(out);
  const std::string container = f.File("one.dll");
  ASSERT_EQ(Cli({"compose", "-o", container, f.File("good.bmp")}).exit_code, 0);
  const std::string picture = out + "/1.bmp";
  const ChildOptions options = c.arrange(f, picture);

  const ChildEnd end = Cli({"decompose", "-d", out, container}, options, 5s);
  ASSERT_TRUE(end.finished) << "still waiting after the deadline";
  EXPECT_EQ(end.exit_code, c.exit_code) << end.err;
  EXPECT_NE(end.err.find(c.error), std::string::npos) << end.err;
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(picture)));
  if (c.old_picture != nullptr) {
    EXPECT_EQ(ReadBytes(picture), c.old_picture);
  } else {
    EXPECT_EQ(ReadBytes(picture).size(), kPictureSize);
  }
  if (std::filesystem::exists(f.File("victim"))) {
    EXPECT_EQ(ReadBytes(f.File("victim")), kVictim);
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out),
                          std::filesystem::directory_iterator()),
            1)
      << "nothing but 1.bmp in the folder";
}

INSTANTIATE_TEST_SUITE_P(Files, PictureFaults, ::testing::ValuesIn(kPictureCases),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

// Signals during a compose --------------------------------------------------------------------

constexpr char kChildFlag[] = "--compose-until-signal";
constexpr char kPaused[] = "paused";
constexpr char kPreviousRan[] = "previous handler";

enum class Previous { kNone, kHandler, kIgnored };

// What the child that composes does: argv after the flag is the folder, "named" or "unnamed",
// the previous disposition of the signal ("none", "handler", "ignored") and the signal.
int ComposeUntilSignal(char** argv) {
  const std::string folder = argv[0];
  const bool named = std::strcmp(argv[1], "named") == 0;
  const std::string previous = argv[2];
  const int sig = std::atoi(argv[3]);
  if (previous == "handler") {
    struct sigaction action {};
    action.sa_handler = [](int) {
      if (::write(STDOUT_FILENO, kPreviousRan, sizeof kPreviousRan - 1) < 0) ::_exit(4);
    };
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
  } else if (previous == "ignored") {
    std::signal(sig, SIG_IGN);
  }
  SetUnnamedTemporaryFilesForTesting(!named);
  // Several buffers of pixels reach the temporary file before the source stops at row 3.
  struct Pausing : PixelSource {
    void Get(std::int32_t, std::int32_t y, std::uint32_t* colours, std::int32_t count) override {
      if (y == 3) {
        if (::write(STDOUT_FILENO, kPaused, sizeof kPaused - 1) < 0) ::_exit(4);
        for (;;) ::pause();
      }
      for (std::int32_t i = 0; i < count; ++i) colours[i] = 0x00336699;
    }
  } source;
  ContainerFileWriter writer;
  writer.Create(folder + "/StartUpRes.dll");
  writer.WritePreamble();
  writer.WriteImageRecord(0, 100000, 5, 1);
  writer.WritePixelData(100000, 5, source);
  return 3;  // never reached
}

struct SignalCase {
  const char* name;
  int sig;
  bool named;
  Previous previous;
  std::size_t left_behind;  // files beside the container afterwards
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class SignalFaults : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalFaults, LeaveTheOldContainerAndNothingElse) {
  const SignalCase& c = GetParam();
  const Folder f;
  if (!c.named) {
    const int probe = ::open(f.File("").c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (probe < 0) GTEST_SKIP() << "no unnamed temporary files here";
    ::close(probe);
  }
  const char* previous[] = {"none", "handler", "ignored"};
  const std::string folder = f.File("");
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  test::Child child([&] {
    const std::string sig = std::to_string(c.sig);
    const char* argv[] = {self.c_str(),
                          kChildFlag,
                          folder.c_str(),
                          c.named ? "named" : "unnamed",
                          previous[static_cast<int>(c.previous)],
                          sig.c_str(),
                          nullptr};
    ::execv(argv[0], const_cast<char**>(argv));
    throw std::runtime_error("cannot run " + self);
  });
  ASSERT_TRUE(child.AwaitOutput(kPaused, 20s));
  // The content so far is in a temporary file: named beside the container, or unnamed.
  EXPECT_EQ(f.Entries().size(), kStartEntries.size() + (c.named ? 1 : 0));

  ::kill(child.Pid(), c.sig);
  int ends_by = c.sig;
  if (c.previous == Previous::kIgnored) {
    // An ignored signal stays ignored: the compose goes on waiting, its file still there.
    ::usleep(200000);
    EXPECT_EQ(f.Entries().size(), kStartEntries.size() + (c.named ? 1 : 0));
    ends_by = SIGTERM;
    ::kill(child.Pid(), ends_by);
  }
  const ChildEnd end = child.Wait(10s);
  ASSERT_TRUE(end.finished);
  EXPECT_EQ(end.signal, ends_by) << end.err;
  EXPECT_EQ(end.out.find(kPreviousRan) != std::string::npos, c.previous == Previous::kHandler);
  EXPECT_EQ(ReadBytes(f.Container()), kOldContainer);
  EXPECT_EQ(f.Entries().size(), kStartEntries.size() + c.left_behind);
}

INSTANTIATE_TEST_SUITE_P(
    Files, SignalFaults,
    ::testing::Values(
        SignalCase{"IntUnnamed", SIGINT, false, Previous::kNone, 0},
        SignalCase{"TermUnnamed", SIGTERM, false, Previous::kNone, 0},
        SignalCase{"HupUnnamed", SIGHUP, false, Previous::kNone, 0},
        SignalCase{"KillUnnamed", SIGKILL, false, Previous::kNone, 0},
        SignalCase{"IntNamed", SIGINT, true, Previous::kNone, 0},
        SignalCase{"TermNamed", SIGTERM, true, Previous::kNone, 0},
        SignalCase{"HupNamed", SIGHUP, true, Previous::kNone, 0},
        // Nothing can remove a named file on SIGKILL: the one case that leaves it.
        SignalCase{"KillNamed", SIGKILL, true, Previous::kNone, 1},
        SignalCase{"TermNamedAfterThePreviousHandler", SIGTERM, true, Previous::kHandler, 0},
        SignalCase{"HupNamedIgnoredStaysIgnored", SIGHUP, true, Previous::kIgnored, 0}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

}  // namespace
}  // namespace quenbrel

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], quenbrel::kChildFlag) == 0) {
    return quenbrel::ComposeUntilSignal(argv + 2);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
