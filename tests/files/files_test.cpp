// The file layer's promises one by one: inputs that are not regular files are refused without
// waiting, reads can be cut between two reads, outputs are replaced whole or not at all (also
// when they can only be copied into), FIFOs never hold a write up, and links are followed or
// replaced as asked.
#include "files/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/bytes.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/read_back.h"

namespace quenbrel {
namespace {

using namespace std::chrono_literals;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31 + i / 251);
  return bytes;
}

// The code of the IoError that f throws, or -1 when it throws none.
int ErrorCode(const std::function<void()>& f, std::string* text = nullptr) {
  try {
    f();
  } catch (const IoError& e) {
    if (text != nullptr) *text = e.what();
    return e.Code();
  }
  return -1;
}

void WriteAndCommit(const std::string& path, const std::string& bytes,
                    Links links = Links::kFollow) {
  OutputFile file;
  file.Create(path, links);
  file.Write(bytes.data(), bytes.size());
  file.Commit();
}

bool FolderHasUnnamedFiles(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Binds a Unix socket at path and keeps it until destroyed.
class SocketFile {
 public:
  explicit SocketFile(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ok_ = fd_ >= 0 && path.size() < sizeof address.sun_path &&
          ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~SocketFile() { ::close(fd_); }
  SocketFile(const SocketFile&) = delete;
  SocketFile& operator=(const SocketFile&) = delete;
  bool Ok() const { return ok_; }

 private:
  int fd_;
  bool ok_ = false;
};

// InputFile -----------------------------------------------------------------------------------

// Each open runs in a child with a deadline: an open that waited on a FIFO would hang the test.
TEST(InputFile, RefusesEverythingButARegularFileAtOnce) {
  const TempDir dir;
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir.File("fifo"), dir.File("link-to-fifo"));
  std::filesystem::create_directory(dir.File("folder"));
  const SocketFile socket(dir.File("socket"));
  ASSERT_TRUE(socket.Ok());
  struct Case {
    std::string path;
    int code;
    const char* text;
  } const cases[] = {
      {dir.File("fifo"), kNotARegularFile, "Not a regular file"},
      {dir.File("link-to-fifo"), kNotARegularFile, "Not a regular file"},
      {dir.File("socket"), kNotARegularFile, "Not a regular file"},
      {"/dev/null", kNotARegularFile, "Not a regular file"},
      {"/dev/zero", kNotARegularFile, "Not a regular file"},
      {dir.File("folder"), kFileAccessDenied, "File access denied"},
      {dir.File("missing"), kFileNotFound, "File not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const test::ChildEnd end = test::RunChild(
        [&] {
          std::string text;
          const int code = ErrorCode([&] { InputFile().Open(c.path); }, &text);
          if (code != c.code || text != c.text) {
            throw std::runtime_error(std::to_string(code) + " " + text);
          }
        },
        {}, 5s);
    EXPECT_TRUE(end.finished) << "the open waited";
    EXPECT_EQ(end.exit_code, 0) << end.err;
    EXPECT_LT(end.seconds, 1.0);
  }
}

TEST(InputFile, SizeIsTheSizeAtOpen) {
  const TempDir dir;
  const std::string path = dir.File("file");
  WriteBytes(path, Pattern(1000));
  InputFile file;
  file.Open(path);
  WriteBytes(path, Pattern(5000));
  EXPECT_EQ(file.Size(), 1000);
  // What a decoder may expect is left goes by that size, less what was skipped: never below 0,
  // though the file grew.
  EXPECT_EQ(file.ExpectedRemaining(), 1000);
  file.Peek(600);
  file.Skip(600);
  EXPECT_EQ(file.ExpectedRemaining(), 400);
  file.Skip(file.Peek(1).size());
  EXPECT_EQ(file.ExpectedRemaining(), 0);
}

// The hook sees every read(2) with its index, so a test can cut a file between two of them; the
// reads after the cut end with the file's new end.
TEST(InputFile, ReadHookCanCutTheFileBetweenTwoReads) {
  const TempDir dir;
  const std::string path = dir.File("file");
  const std::string bytes = Pattern(3 * kFileBufferSize);
  WriteBytes(path, bytes);
  std::vector<int> indices;
  SetInputReadHookForTesting([&](int, int read_index) {
    indices.push_back(read_index);
    if (read_index == 1) std::filesystem::resize_file(path, 0);
  });
  InputFile file;
  file.Open(path);
  std::string first(kFileBufferSize, '\0');
  file.Read(first.data(), first.size());
  EXPECT_EQ(first, bytes.substr(0, kFileBufferSize));
  char next = 0;
  EXPECT_EQ(ErrorCode([&] { file.Read(&next, 1); }), kReadBeyondEndOfFile);
  SetInputReadHookForTesting(nullptr);
  EXPECT_EQ(indices, (std::vector<int>{0, 1}));
}

// OutputFile ----------------------------------------------------------------------------------

TEST(OutputFile, UnnamedTemporaryFileLeavesNoNameUntilCommit) {
  const TempDir dir;
  if (!FolderHasUnnamedFiles(dir.Folder())) GTEST_SKIP() << "no O_TMPFILE here";
  const std::string path = dir.File("out.dll");
  OutputFile file;
  file.Create(path);
  file.Write("new", 3);
  file.Flush();
  EXPECT_FALSE(file.InPlace());
  EXPECT_TRUE(dir.Entries().empty());
  file.Commit();
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.dll"});
  EXPECT_EQ(ReadBytes(path), "new");
}

TEST(OutputFile, NamedTemporaryFileIsHiddenBesideTheTargetAndRemovedOnDiscard) {
  const TempDir dir;
  const std::string path = dir.File("out.dll");
  WriteBytes(path, "old");
  SetUnnamedTemporaryFilesForTesting(false);
  {
    OutputFile file;
    file.Create(path);
    file.Write("new", 3);
    file.Flush();
    const auto entries = dir.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries[0].starts_with(".out.dll.") && entries[0].ends_with(".tmp")) << entries[0];
    file.Discard();
  }
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.dll"});
  WriteAndCommit(path, "new");
  SetUnnamedTemporaryFilesForTesting(true);
  EXPECT_EQ(ReadBytes(path), "new");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.dll"});
}

TEST(OutputFile, FifoWithoutReaderFailsAtOnce) {
  const TempDir dir;
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const test::ChildEnd end = test::RunChild(
      [&] {
        std::string text;
        const int code = ErrorCode([&] { OutputFile().Create(fifo); }, &text);
        if (code != kPipeWithoutReader || text != "Pipe has no reader") {
          throw std::runtime_error(std::to_string(code) + " " + text);
        }
      },
      {}, 5s);
  EXPECT_TRUE(end.finished) << "the open waited";
  EXPECT_EQ(end.exit_code, 0) << end.err;
  EXPECT_LT(end.seconds, 1.0);
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

TEST(OutputFile, FifoWithReaderIsWrittenDirectly) {
  const TempDir dir;
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  OutputFile file;
  file.Create(fifo);
  EXPECT_TRUE(file.InPlace());
  file.Write("through", 7);
  file.Commit();
  char got[16] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 7);
  EXPECT_STREQ(got, "through");
  ::close(reader);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"fifo"});
}

TEST(OutputFile, DevNullTakesEverything) {
  WriteAndCommit("/dev/null", Pattern(200000));
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

// Writes of a buffer's worth or more go out from the caller's memory: between buffered bytes they
// keep every byte in order, and a device that takes nothing fails them as it fails a flush.
TEST(OutputFile, LargeWritesKeepTheirPlaceAndTheirErrors) {
  const TempDir dir;
  const std::string path = dir.File("out");
  const std::string large = Pattern(3 * kFileBufferSize + 17);
  const std::string whole = Pattern(kFileBufferSize);
  OutputFile file;
  file.Create(path);
  file.Write("ab", 2);
  file.Write(large.data(), large.size());
  std::memcpy(file.WriteSpace(3), "cde", 3);
  file.Advance(3);
  file.Write(whole.data(), whole.size());
  file.Commit();
  EXPECT_EQ(ReadBytes(path), "ab" + large + "cde" + whole);

  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const auto fails_with = [](const std::string& bytes) {
    return ErrorCode([&bytes] {
      OutputFile full;
      full.Create("/dev/full");
      full.Write(bytes.data(), bytes.size());
      full.Flush();
    });
  };
  EXPECT_NE(fails_with("ab"), -1);
  EXPECT_EQ(fails_with(large), fails_with("ab"));
}

// kReplace puts the new file where the name was: a link is not followed, a FIFO not opened.
TEST(OutputFile, ReplaceTakesThePlaceOfWhateverIsAtTheName) {
  const TempDir dir;
  const std::string victim = dir.File("victim");
  WriteBytes(victim, "precious");
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
  } const cases[] = {
      {"link", [&](const std::string& p) { std::filesystem::create_symlink(victim, p); }},
      {"dangling link",
       [&](const std::string& p) { std::filesystem::create_symlink(dir.File("nowhere"), p); }},
      {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"regular file", [](const std::string& p) { WriteBytes(p, "old picture"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("1.bmp");
    c.make(path);
    {
      OutputFile abandoned;
      abandoned.Create(path, Links::kReplace);
      abandoned.Write("half", 4);
    }
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(path)));
    const test::ChildEnd end =
        test::RunChild([&] { WriteAndCommit(path, "picture", Links::kReplace); }, {}, 5s);
    EXPECT_EQ(end.exit_code, 0) << end.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path)));
    EXPECT_EQ(ReadBytes(path), "picture");
    EXPECT_EQ(ReadBytes(victim), "precious");
    EXPECT_FALSE(std::filesystem::exists(dir.File("nowhere")));
    std::filesystem::remove(path);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"victim"});
  }
}

TEST(OutputFile, ReplaceKeepsARegularFilesPermissionBits) {
  const TempDir dir;
  const std::string path = dir.File("1.bmp");
  WriteBytes(path, "old");
  ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
  WriteAndCommit(path, "new", Links::kReplace);
  EXPECT_EQ(test::FileMode(path), mode_t{0604});
}

// Read-back -----------------------------------------------------------------------------------

// The text a Commit throws, empty when it throws nothing.
std::string CommitError(const std::string& path, const std::string& bytes) {
  try {
    WriteAndCommit(path, bytes);
  } catch (const Error& e) {
    return e.what();
  }
  return {};
}

TEST(OutputFile, ReadsBackEveryByteItWroteBeforeTheRename) {
  const TempDir dir;
  const std::string path = dir.File("out.dll");
  const std::string bytes = Pattern(3 * kFileBufferSize + 17);
  std::string read_back;
  SetReadBackHookForTesting([&](std::span<std::uint8_t> piece, std::int64_t offset) {
    EXPECT_EQ(offset, static_cast<std::int64_t>(read_back.size()));
    EXPECT_FALSE(std::filesystem::exists(path)) << "read back before it replaces the target";
    read_back.append(reinterpret_cast<const char*>(piece.data()), piece.size());
  });
  WriteAndCommit(path, bytes);
  SetReadBackHookForTesting(nullptr);
  EXPECT_EQ(read_back, bytes);
  EXPECT_EQ(ReadBytes(path), bytes);
}

// A byte that comes back changed, at the start, inside and at the end of the file, with either
// kind of temporary file: the new error, the old file byte for byte, nothing left behind.
TEST(OutputFile, AChangedByteOnTheWayBackKeepsTheOldFile) {
  const std::string bytes = Pattern(2 * kFileBufferSize + 3);
  for (const bool unnamed : {true, false}) {
    for (const std::int64_t offset : {std::int64_t{0}, std::int64_t{kFileBufferSize + 1},
                                      static_cast<std::int64_t>(bytes.size() - 1)}) {
      SCOPED_TRACE((unnamed ? "unnamed, offset " : "named, offset ") + std::to_string(offset));
      const TempDir dir;
      const std::string path = dir.File("out.dll");
      WriteBytes(path, "old");
      SetUnnamedTemporaryFilesForTesting(unnamed);
      std::string error;
      {
        const test::CorruptReadBack corrupt(offset);
        error = CommitError(path, bytes);
      }
      SetUnnamedTemporaryFilesForTesting(true);
      EXPECT_EQ(error, "Read-back of \"" + path + "\" differs from what was written");
      EXPECT_EQ(ReadBytes(path), "old");
      EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.dll"});
    }
  }
}

TEST(OutputFile, ReadBackErrorNamesThePathAsGiven) {
  const TempDir dir;
  WriteBytes(dir.File("real.dll"), "old");
  const std::string link = dir.File("link.dll");
  ASSERT_EQ(::symlink("real.dll", link.c_str()), 0);
  const test::CorruptReadBack corrupt;
  EXPECT_EQ(CommitError(link, "new"), ReadBackMismatch(link));
  EXPECT_EQ(ReadBytes(dir.File("real.dll")), "old");
  EXPECT_EQ(ReadBackMismatch("a.dll"), "Read-back of \"a.dll\" differs from what was written");
}

// A device is written directly: there is nothing to read back.
TEST(OutputFile, DevicesAreNotReadBack) {
  bool called = false;
  SetReadBackHookForTesting([&](std::span<std::uint8_t>, std::int64_t) { called = true; });
  WriteAndCommit("/dev/null", Pattern(1000));
  SetReadBackHookForTesting(nullptr);
  EXPECT_FALSE(called);
}

// Where the folder takes no new file, the target is copied into at Commit, and only then.
class CopyIn : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteBytes(path_, old_);
    ASSERT_EQ(::chmod(path_.c_str(), 0640), 0);
    protection_ = std::make_unique<test::WriteProtection>(dir_.Folder());
    if (!protection_->Ok()) GTEST_SKIP() << "cannot write-protect a folder here";
  }

  void ExpectOld() const {
    EXPECT_EQ(ReadBytes(path_), old_);
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"out.dll"});
  }

  TempDir dir_;
  std::string path_ = dir_.File("out.dll");
  std::string old_ = Pattern(100);
  std::unique_ptr<test::WriteProtection> protection_;
};

TEST_F(CopyIn, TheTargetChangesOnlyAtCommit) {
  const std::string bytes = Pattern(3 * kFileBufferSize + 5);
  {
    OutputFile file;
    file.Create(path_);
    EXPECT_TRUE(file.InPlace());
    file.Write(bytes.data(), bytes.size());
    file.Flush();
    ExpectOld();
  }
  ExpectOld();  // discarded
  OutputFile file;
  file.Create(path_);
  file.Write(bytes.data(), bytes.size());
  file.Commit();
  EXPECT_EQ(ReadBytes(path_), bytes);
  EXPECT_EQ(test::FileMode(path_), mode_t{0640});
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"out.dll"});
}

TEST_F(CopyIn, ShorterContentCutsTheTarget) {
  WriteAndCommit(path_, "short");
  EXPECT_EQ(ReadBytes(path_), "short");
}

// The copy into the target falls short under a file-size limit: the old bytes are written back.
TEST_F(CopyIn, AFailingCopyPutsTheOldContentBack) {
  const std::string bytes = Pattern(3000);
  OutputFile file;
  file.Create(path_);
  file.Write(bytes.data(), bytes.size());
  file.Flush();
  int code = -1;
  {
    const test::FileSizeLimit limit(1000);
    code = ErrorCode([&] { file.Commit(); });
  }
  EXPECT_EQ(code, kDiskFull);
  ExpectOld();
}

// Copied into the target, the new content is read back from the target; a difference puts the
// old content back.
TEST_F(CopyIn, AChangedByteOnTheWayBackPutsTheOldContentBack) {
  const test::CorruptReadBack corrupt(50);
  EXPECT_EQ(CommitError(path_, Pattern(3000)), ReadBackMismatch(path_));
  ExpectOld();
}

TEST(OutputFile, ProtectedLinkRuleAsTheKernelHasIt) {
  struct Case {
    mode_t folder_mode;
    uid_t folder_uid, link_uid, euid;
    bool followed;
  } const cases[] = {
      {0777, 0, 1000, 0, true},    // not sticky
      {01755, 0, 1000, 0, true},   // sticky, not world-writable
      {01777, 0, 1000, 0, false},  // /tmp: another's link, also for root
      {01777, 0, 1000, 1001, false}, {01777, 0, 1000, 1000, true},  // one's own link
      {01777, 1000, 1000, 0, true},                                 // the folder owner's link
      {01777, 0, 0, 1000, true},  // root owns the folder and the link
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << std::oct << c.folder_mode << std::dec << " folder " << c.folder_uid << " link "
                 << c.link_uid << " euid " << c.euid);
    EXPECT_EQ(ProtectedLinkMayBeFollowed(c.folder_mode, c.folder_uid, c.link_uid, c.euid),
              c.followed);
  }
}

}  // namespace
}  // namespace quenbrel
