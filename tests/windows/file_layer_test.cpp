// The Win32 file layer's promises, in the program itself and through quenbrel-cli.exe: Chinese
// names and long paths, devices and reserved names that never block, a write that fails or
// fills the disk, a read-back that differs, a target held open by another program, a read-only
// target, and Ctrl+C or a kill while a file is written.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "files/files.h"
#include "files/paths.h"
#include "jobs/jobs.h"
#include "tests/support/bmp_file.h"
#include "tests/support/files.h"

namespace quenbrel {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

std::wstring Wide(const std::string& utf8) {
  std::wstring wide(utf8.size(), L'\0');
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                      wide.data(), static_cast<int>(wide.size()));
  wide.resize(static_cast<std::size_t>(n));
  return wide;
}

// The program under test: CTest names it by its path on the build machine, which wine sees as
// drive Z:.
std::wstring CliPath() {
  std::wstring path = Wide(QUENBREL_CLI);
  if (path.starts_with(L"/")) path = L"Z:" + path;
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  return path;
}

// One argument as CommandLineToArgvW and the C runtime split it again.
std::wstring Quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, L'\\');
  return out + L"\"";
}

struct Outcome {
  DWORD exit = ~0u;
  std::string out;
  std::string err;
};

// A started quenbrel-cli.exe whose output goes to files in folder, in its own process group so
// that a console control event can be sent to it alone.
class Cli {
 public:
  Cli(const std::vector<std::string>& args, const std::string& folder) {
    std::wstring line = Quoted(CliPath());
    for (const std::string& arg : args) line += L" " + Quoted(Wide(arg));
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    static int runs = 0;
    out_path_ = Wide(folder) + L"\\..\\cli-out-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                std::to_wstring(++runs);
    out_ = ::CreateFileW((out_path_ + L".1").c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                         CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    err_ = ::CreateFileW((out_path_ + L".2").c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                         CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out_;
    startup.hStdError = err_;
    const std::wstring cwd = Wide(folder);
    started_ =
        ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP,
                         nullptr, cwd.c_str(), &startup, &process_) != 0;
  }
  ~Cli() {
    if (started_) {
      if (::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
        ::TerminateProcess(process_.hProcess, 99);
        ::WaitForSingleObject(process_.hProcess, 10000);
      }
      ::CloseHandle(process_.hProcess);
      ::CloseHandle(process_.hThread);
    }
    ::CloseHandle(out_);
    ::CloseHandle(err_);
  }
  Cli(const Cli&) = delete;
  Cli& operator=(const Cli&) = delete;

  bool Started() const { return started_; }
  DWORD Id() const { return process_.dwProcessId; }
  HANDLE Process() const { return process_.hProcess; }

  // Waits for the end (a test failure after a minute) and collects the output.
  Outcome Wait() {
    Outcome run;
    if (!started_) {
      ADD_FAILURE() << "quenbrel-cli.exe did not start: " << ::GetLastError();
      return run;
    }
    if (::WaitForSingleObject(process_.hProcess, 60000) != WAIT_OBJECT_0) {
      ADD_FAILURE() << "quenbrel-cli.exe did not finish";
      return run;
    }
    ::GetExitCodeProcess(process_.hProcess, &run.exit);
    run.out = Contents(out_);
    run.err = Contents(err_);
    return run;
  }

 private:
  static std::string Contents(HANDLE file) {
    std::string text;
    ::SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    char buffer[4096];
    DWORD n = 0;
    while (::ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
    return text;
  }

  std::wstring out_path_;
  HANDLE out_ = INVALID_HANDLE_VALUE;
  HANDLE err_ = INVALID_HANDLE_VALUE;
  PROCESS_INFORMATION process_{};
  bool started_ = false;
};

Outcome RunCli(const std::vector<std::string>& args, const std::string& folder) {
  Cli cli(args, folder);
  return cli.Wait();
}

std::string Picture(int width, int height) { return test::Bmp24(width, height, test::TestColour); }

void MakeFolder(const std::string& path) {
  ASSERT_TRUE(::CreateDirectoryW(Wide(path).c_str(), nullptr) ||
              ::GetLastError() == ERROR_ALREADY_EXISTS)
      << path;
}

// The temporary files ".NAME.<tag>.tmp" that the file layer makes beside a target.
bool HasTemporaryFile(const TempDir& dir) {
  for (const std::string& name : dir.Entries()) {
    if (name.starts_with(".") && name.ends_with(".tmp")) return true;
  }
  return false;
}

// ---- paths

TEST(Win32Paths, ChineseNamesInArgumentsFilesAndOutput) {
  const TempDir dir;
  MakeFolder(dir.File("李雷"));
  MakeFolder(dir.File("李雷\\图片"));
  const std::string picture = dir.File("李雷\\图片\\开机.bmp");
  WriteBytes(picture, Picture(8, 6));

  const std::string container = dir.File("李雷\\图片\\开机画面.dll");
  const Outcome compose =
      RunCli({"compose", "-o", container, picture, "-", "-", picture}, dir.Folder());
  EXPECT_EQ(compose.exit, 0u) << compose.err;
  EXPECT_EQ(compose.out, std::string(kComposeDone) + "\n");
  ASSERT_TRUE(FileExists(container));

  const std::string out = dir.File("李雷\\分解");
  MakeFolder(out);
  const Outcome decompose = RunCli({"decompose", "-d", out, container}, dir.Folder());
  EXPECT_EQ(decompose.exit, 0u) << decompose.err;
  EXPECT_NE(decompose.out.find("李雷"), std::string::npos) << decompose.out;
  EXPECT_EQ(ReadBytes(out + "\\1.bmp").size(), ReadBytes(out + "\\4.bmp").size());
  EXPECT_TRUE(FileExists(out + "\\1.bmp"));
  EXPECT_FALSE(FileExists(out + "\\2.bmp"));
}

TEST(Win32Paths, PathsLongerThanWin32TakesWhole) {
  const TempDir dir;
  std::string folder = dir.Folder().substr(0, dir.Folder().size() - 1);
  for (int i = 0; folder.size() < 320; ++i) {
    folder += "\\" + std::string(40, static_cast<char>('a' + i));
    MakeFolder(folder);
  }
  const std::string picture = folder + "\\boot.bmp";
  WriteBytes(picture, Picture(5, 3));
  ASSERT_TRUE(FileExists(picture));
  EXPECT_TRUE(IsFolder(folder));

  const Outcome compose =
      RunCli({"compose", "-o", folder + "\\StartUpRes.dll", picture}, dir.Folder());
  EXPECT_EQ(compose.exit, 0u) << compose.err;
  const Outcome beside = RunCli({"compose", "-o", "short.dll", picture}, dir.Folder());
  EXPECT_EQ(beside.exit, 0u) << beside.err;
  EXPECT_EQ(ReadBytes(folder + "\\StartUpRes.dll"), ReadBytes(dir.File("short.dll")));

  const Outcome decompose =
      RunCli({"decompose", "-d", folder, folder + "\\StartUpRes.dll"}, dir.Folder());
  EXPECT_EQ(decompose.exit, 0u) << decompose.err;
  EXPECT_EQ(ReadBytes(folder + "\\1.bmp").size(), Picture(5, 3).size());
}

// Devices, pipes and reserved names are refused before a byte is read, so that none of them can
// keep the program waiting; as outputs, NUL takes everything and a pipe without a server fails.
TEST(Win32Paths, DevicesAndReservedNamesNeverBlock) {
  const TempDir dir;
  const char* const inputs[] = {
      "CON",        "NUL", "aux", "CON.bmp", "COM1", "nul.txt", "\\\\.\\pipe\\quenbrel-nobody",
      "\\\\.\\COM1"};
  for (const char* name : inputs) {
    SCOPED_TRACE(name);
    const auto start = std::chrono::steady_clock::now();
    InputFile file;
    try {
      file.Open(name);
      ADD_FAILURE() << "opened";
    } catch (const IoError& e) {
      EXPECT_EQ(e.Code(), kNotARegularFile);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  }

  OutputFile nul;
  nul.Create("NUL");
  nul.Write("bytes", 5);
  EXPECT_NO_THROW(nul.Commit());
  const Outcome compose_to_nul = RunCli({"compose", "-o", "NUL", "boot.bmp"}, dir.Folder());
  EXPECT_NE(compose_to_nul.exit, 0u);  // no boot.bmp: slot 1 must hold a picture
  WriteBytes(dir.File("boot.bmp"), Picture(4, 4));
  const Outcome to_nul = RunCli({"compose", "-o", "NUL", "boot.bmp"}, dir.Folder());
  EXPECT_EQ(to_nul.exit, 0u) << to_nul.err;
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"boot.bmp"});

  OutputFile pipe;
  try {
    pipe.Create("\\\\.\\pipe\\quenbrel-nobody");
    ADD_FAILURE() << "created";
  } catch (const IoError& e) {
    EXPECT_EQ(e.Code(), kPipeWithoutReader);
  }
}

// ---- writing

struct WriteFault {
  const char* name;
  DWORD error;       // that the writes fail with after 1000 bytes; 0 for none
  bool flip_byte;    // a byte changes on its way back from the disk
  int code;          // of the IoError OutputFile throws; 0 for an Error
  std::string text;  // what SaveFile's words start with, after the file's name
};

void PrintTo(const WriteFault& c, std::ostream* os) { *os << c.name; }

class WriteFaults : public ::testing::TestWithParam<WriteFault> {
 protected:
  void TearDown() override {
    SetWriteFailureForTesting(-1, 0);
    SetReadBackHookForTesting({});
  }
};

TEST_P(WriteFaults, KeepTheOldFileAndLeaveNothing) {
  const WriteFault& c = GetParam();
  const TempDir dir;
  const std::string path = dir.File("StartUpRes.dll");
  WriteBytes(path, "old content");
  const std::string content(200000, 'n');
  if (c.error != 0) SetWriteFailureForTesting(1000, c.error);
  if (c.flip_byte) {
    SetReadBackHookForTesting([](std::span<std::uint8_t> bytes, std::int64_t offset) {
      if (offset == 0) bytes[7] ^= 1;
    });
  }
  try {
    OutputFile out;
    out.Create(path);
    out.Write(content.data(), content.size());
    out.Commit();
    ADD_FAILURE() << "committed";
  } catch (const IoError& e) {
    EXPECT_EQ(e.Code(), c.code);
  } catch (const Error& e) {
    EXPECT_EQ(c.code, 0) << e.what();
  }
  EXPECT_EQ(ReadBytes(path), "old content");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"StartUpRes.dll"});

  if (c.error != 0) SetWriteFailureForTesting(1000, c.error);
  try {
    // In the command line's words, which give the I/O error's own text.
    SaveFile(
        path, Links::kFollow, [&](ByteSink& sink) { sink.Write(content.data(), content.size()); },
        Wording::kNamedWithCode);
    ADD_FAILURE() << "saved";
  } catch (const Error& e) {
    const std::string prefix = c.code == 0 ? "" : "Stream write error \"" + path + "\". ";
    EXPECT_TRUE(std::string(e.what()).starts_with(prefix + c.text)) << e.what();
  }
  EXPECT_EQ(ReadBytes(path), "old content");
  EXPECT_FALSE(HasTemporaryFile(dir));
}

INSTANTIATE_TEST_SUITE_P(
    Win32, WriteFaults,
    ::testing::Values(
        WriteFault{"DiskFull", ERROR_DISK_FULL, false, kDiskFull, "Disk full. The disk has "},
        WriteFault{"HandleDiskFull", ERROR_HANDLE_DISK_FULL, false, kDiskFull,
                   "Disk full. The disk has "},
        WriteFault{"AccessDenied", ERROR_ACCESS_DENIED, false, kFileAccessDenied,
                   "File access denied"},
        WriteFault{"CrcError", ERROR_CRC, false, ERROR_CRC, "I/O error 23"},
        WriteFault{"DeviceGone", ERROR_DEV_NOT_EXIST, false, ERROR_DEV_NOT_EXIST, "I/O error 55"},
        WriteFault{"ReadBackDiffers", 0, true, 0, "Read-back of \""}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(Win32Errors, CodesAndTextsOfTheWindowsErrors) {
  const struct {
    DWORD error;
    int code;
    const char* text;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, 2, "File not found"},
      {ERROR_PATH_NOT_FOUND, 3, "Invalid filename"},
      {ERROR_INVALID_NAME, 3, "Invalid filename"},
      {ERROR_TOO_MANY_OPEN_FILES, 4, "Too many open files"},
      {ERROR_ACCESS_DENIED, 5, "File access denied"},
      {ERROR_WRITE_PROTECT, 5, "File access denied"},
      {ERROR_DISK_FULL, 101, "Disk full"},
      {ERROR_HANDLE_DISK_FULL, 101, "Disk full"},
      {ERROR_SHARING_VIOLATION, 32, "I/O error 32"},
      {ERROR_CRC, 23, "I/O error 23"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const TempDir dir;
    SetWriteFailureForTesting(0, c.error);
    OutputFile out;
    out.Create(dir.File("x"));
    try {
      out.Write("x", 1);
      out.Commit();
      ADD_FAILURE() << "committed";
    } catch (const IoError& e) {
      EXPECT_EQ(e.Code(), c.code);
      EXPECT_STREQ(e.what(), c.text);
      EXPECT_EQ(e.SystemErrno(), static_cast<int>(c.error));
    }
    SetWriteFailureForTesting(-1, 0);
  }
}

// Another program holds the target without sharing it (an editor, a virus scanner): a clear error
// (worded, it names the file and gives the system's reason), and nothing is lost or left.
TEST(Win32Sharing, ATargetHeldWithoutSharingIsAClearErrorAndNothingIsLost) {
  const TempDir dir;
  const std::string target = dir.File("StartUpRes.dll");
  WriteBytes(target, "old content");
  WriteBytes(dir.File("boot.bmp"), Picture(4, 4));
  const HANDLE held =
      ::CreateFileW(Wide(target).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);

  try {
    SaveFile(target, Links::kFollow, [](ByteSink& sink) { sink.Write("new", 3); });
    ADD_FAILURE() << "saved";
  } catch (const Error& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("Cannot create file \"" + target + "\". "))
        << e.what();
  }
  const Outcome run = RunCli({"compose", "boot.bmp"}, dir.Folder());
  ::CloseHandle(held);
  EXPECT_EQ(run.exit, 1u);
  // As for any container that cannot be created, the code alone, as the POSIX build prints it.
  EXPECT_EQ(run.err, "I/O error 32.\n");
  EXPECT_EQ(ReadBytes(target), "old content");
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"StartUpRes.dll", "boot.bmp"}));

  const Outcome again = RunCli({"compose", "boot.bmp"}, dir.Folder());
  EXPECT_EQ(again.exit, 0u) << again.err;
  EXPECT_NE(ReadBytes(target), "old content");
}

TEST(Win32Sharing, AReadOnlyTargetIsRefused) {
  const TempDir dir;
  const std::string target = dir.File("StartUpRes.dll");
  WriteBytes(target, "old content");
  ASSERT_TRUE(::SetFileAttributesW(Wide(target).c_str(), FILE_ATTRIBUTE_READONLY));
  const HANDLE probe = ::CreateFileW(Wide(target).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    ::CloseHandle(probe);
    ::SetFileAttributesW(Wide(target).c_str(), FILE_ATTRIBUTE_NORMAL);
    GTEST_SKIP() << "the read-only attribute does not hold here (wine as root)";
  }
  OutputFile out;
  try {
    out.Create(target);
    ADD_FAILURE() << "created";
  } catch (const IoError& e) {
    EXPECT_EQ(e.Code(), kFileAccessDenied);
  }
  ::SetFileAttributesW(Wide(target).c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(ReadBytes(target), "old content");
}

// A process ended while the container is being written, by Ctrl+Break (what a console sends a
// process group of its own; Ctrl+C goes the same way: the default handler ends the process) or
// by a kill: no temporary file stays, and no target appears.
void EndWhileWriting(bool kill) {
  const TempDir dir;
  WriteBytes(dir.File("big.bmp"), Picture(4096, 4096));
  Cli cli({"compose", "-o", "out.dll", "big.bmp", "big.bmp", "big.bmp", "big.bmp"}, dir.Folder());
  ASSERT_TRUE(cli.Started());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!HasTemporaryFile(dir) && std::chrono::steady_clock::now() < deadline &&
         ::WaitForSingleObject(cli.Process(), 0) == WAIT_TIMEOUT) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(HasTemporaryFile(dir)) << "the compose ended before it wrote";
  if (kill) {
    ::TerminateProcess(cli.Process(), 9);
  } else if (!::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, cli.Id())) {
    GTEST_SKIP() << "no console to send Ctrl+Break through (error " << ::GetLastError()
                 << "; wine without a terminal)";
  }
  const Outcome run = cli.Wait();
  EXPECT_NE(run.exit, 0u);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"big.bmp"});
}

TEST(Win32Interrupt, AKillWhileWritingLeavesNothing) { EndWhileWriting(true); }

TEST(Win32Interrupt, CtrlBreakWhileWritingLeavesNothing) {
  if (::GetConsoleWindow() == nullptr) ::AllocConsole();
  EndWhileWriting(false);
}

}  // namespace
}  // namespace quenbrel
