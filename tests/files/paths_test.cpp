/*
 * Tests the path helpers on Linux. It covers which paths count as existing files, how a path
 * splits into folder and name, plain integer text, the running program's own path, and the folder
 * DecomposeFolder picks. DecomposeFolder is checked as a pure function of a DecomposeSetting.
 * DecomposeFolderOf runs against the real file system with HOME and XDG_DATA_HOME set per test, so
 * it creates folders and reports the ones it cannot make. SCOPED_TRACE labels each table row, so a
 * failing expectation shows which row broke.
 */
#include "files/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "bytes/errors.h"
#include "tests/support/files.h"

namespace quenbrel {
namespace {

using test::TempDir;

TEST(FileExists, OnlyRegularFilesExist) {
  TempDir dir;
  test::WriteBytes(dir.File("file.bmp"), {1, 2, 3});
  test::WriteBytes(dir.File("empty.bmp"), {});
  std::filesystem::create_directory(dir.File("folder.bmp"));
  // Three links are made: one to a file, one to a folder, and one whose target never exists. The
  // cases then show that FileExists judges a link by its target.
  std::filesystem::create_symlink(dir.File("file.bmp"), dir.File("link-to-file"));
  std::filesystem::create_symlink(dir.File("folder.bmp"), dir.File("link-to-folder"));
  std::filesystem::create_symlink(dir.File("gone"), dir.File("dangling"));
  const struct {
    std::string path;
    bool exists;
  } cases[] = {
      {dir.File("file.bmp"), true},        {dir.File("empty.bmp"), true},
      {dir.File("link-to-file"), true},    {"", false},
      {dir.File("missing.bmp"), false},    {dir.File("folder.bmp"), false},
      {dir.File("link-to-folder"), false}, {dir.File("dangling"), false},
      {dir.File("file.bmp/inner"), false}, {"/dev/null", false},
  };
  // The cases expect true only for a regular file, reached directly or through a link. The empty
  // path, a folder, a dangling link, a path through a file and the /dev/null device all give
  // false.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FileExists(c.path), c.exists);
  }
}

TEST(PathParts, FolderKeepsItsSlashAndNameIsTheRest) {
  const struct {
    std::string path, folder, name;
  } cases[] = {
      {"/home/user/pic/boot.bmp", "/home/user/pic/", "boot.bmp"},
      {"boot.bmp", "", "boot.bmp"},
      {"", "", ""},
      {"/", "/", ""},
      {"/boot.bmp", "/", "boot.bmp"},
      {"pic/", "pic/", ""},
      {"a//b", "a//", "b"},
      {"D:\\pic\\boot.bmp", "", "D:\\pic\\boot.bmp"},  // only "/" separates on Linux
      {"/路径/图片.bmp", "/路径/", "图片.bmp"},
  };
  // The split point is the last '/', which stays on the folder side: "a//b" gives "a//" and "b",
  // and a path ending in '/' has an empty name. UTF-8 names split the same way, since the byte '/'
  // never occurs inside a multibyte character.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ExtractFilePath(c.path), c.folder);
    EXPECT_EQ(ExtractFileName(c.path), c.name);
  }
}

TEST(IntToStr, PlainDigitsWithSign) {
  const struct {
    std::int64_t value;
    const char* text;
  } cases[] = {{0, "0"},
               {7, "7"},
               {800, "800"},
               {-12, "-12"},
               {1234567, "1234567"},
               {INT64_MIN, "-9223372036854775808"},
               {INT32_MAX, "2147483647"}};
  // INT64_MIN has no positive counterpart in int64, so this row checks that the minus sign and all
  // 19 digits still come out.
  for (const auto& c : cases) EXPECT_EQ(IntToStr(c.value), c.text);
}

TEST(ExecutablePath, IsThisTestProgram) {
  const std::string path = ExecutablePath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '/');
  EXPECT_TRUE(FileExists(path));
  EXPECT_EQ(ExtractFileName(path), "quenbrel_files_test");
}

// The rows expect the program's own folder unless it equals the installed folder, with or without
// a trailing slash, or the flag says it takes no new file. In those cases an absolute
// XDG_DATA_HOME plus quenbrel/ is used, else HOME plus .local/share/quenbrel/; a relative
// XDG_DATA_HOME is skipped, and a relative or empty HOME is an error.
TEST(DecomposeFolder, BesideTheProgramUnlessItIsInstalled) {
  const std::string installed = "/usr/local/bin";
  const struct {
    const char* name;
    DecomposeSetting setting;
    std::string folder;  // empty: an Error whose text starts with error
    std::string error;
  } cases[] = {
      {"a build folder",
       {"/work/quenbrel/build/app/", installed, true, "/home/u/.data", "/home/u"},
       "/work/quenbrel/build/app/",
       ""},
      {"a copy where the user can write",
       {"/home/u/tools/", installed, true, "", "/home/u"},
       "/home/u/tools/",
       ""},
      {"the installed folder, which root can write",
       {"/usr/local/bin/", installed, true, "/home/u/.data", "/home/u"},
       "/home/u/.data/quenbrel/",
       ""},
      {"the installed folder, spelled with a trailing slash",
       {"/usr/local/bin/", installed + "/", true, "", "/home/u"},
       "/home/u/.local/share/quenbrel/",
       ""},
      {"a folder beside the installed one",
       {"/usr/local/bin2/", installed, true, "", "/home/u"},
       "/usr/local/bin2/",
       ""},
      {"a folder that takes no new file",
       {"/opt/quenbrel/", installed, false, "/home/u/.data", "/home/u"},
       "/home/u/.data/quenbrel/",
       ""},
      {"XDG_DATA_HOME with a trailing slash",
       {"/opt/quenbrel/", installed, false, "/data/", "/home/u"},
       "/data/quenbrel/",
       ""},
      {"XDG_DATA_HOME unset",
       {"/usr/local/bin/", installed, false, "", "/home/u"},
       "/home/u/.local/share/quenbrel/",
       ""},
      {"a relative XDG_DATA_HOME is ignored",
       {"/usr/local/bin/", installed, false, "data", "/home/u/"},
       "/home/u/.local/share/quenbrel/",
       ""},
      {"the program's own folder needs no home",
       {"/work/build/", installed, true, "", ""},
       "/work/build/",
       ""},
      {"the executable's path unknown",
       {"", installed, true, "/home/u/.data", "/home/u"},
       "",
       "Cannot read the path of the program's executable"},
      {"no data folder: home empty",
       {"/usr/local/bin/", installed, true, "", ""},
       "",
       "Cannot find the user's data folder"},
      {"no data folder: home relative",
       {"/opt/quenbrel/", installed, false, "data", "home/u"},
       "",
       "Cannot find the user's data folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.error.empty()) {
      EXPECT_EQ(DecomposeFolder(c.setting), c.folder);
      continue;
    }
    try {
      DecomposeFolder(c.setting);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      // rfind from position 0 can only match at the start, so this checks that the message begins
      // with the expected text.
      EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
    }
  }
}

// Returns the permission bits of path. 07777 keeps the rwx, setuid, setgid and sticky bits and
// drops the file type bits of st_mode. A failed stat is recorded as a test failure, and the zeroed
// info then gives 0.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(DecomposeFolderOf, TheInstalledProgramWritesIntoTheDataFolderItCreates) {
  TempDir dir;
  const std::string data = dir.File("data");
  // XDG_DATA_HOME names a folder that does not exist yet, so the call has to create both it and
  // its quenbrel child.
  const test::ScopedEnv xdg("XDG_DATA_HOME", data.c_str());
  EXPECT_EQ(DecomposeFolderOf(InstalledBinFolder() + "/quenbrel"), data + "/quenbrel/");
  // Both created folders are expected to be private to the user, mode 0700.
  EXPECT_EQ(ModeOf(data), 0700u);
  EXPECT_EQ(ModeOf(data + "/quenbrel"), 0700u);
  // An existing folder is taken as it is.
  ::chmod(data.c_str(), 0750);
  // A second call, with the parent now at 0750, must return the same folder and leave that mode
  // alone.
  EXPECT_EQ(DecomposeFolderOf(InstalledBinFolder() + "/quenbrel"), data + "/quenbrel/");
  EXPECT_EQ(ModeOf(data), 0750u);
}

TEST(DecomposeFolderOf, FollowsTheSystem) {
  TempDir program;
  TempDir home;
  // HOME points at a temporary folder, so the .local/share/quenbrel fallback lands there and its
  // existence can be checked.
  const test::ScopedEnv home_env("HOME", home.path().c_str());
  const std::string home_data = home.File(".local/share/quenbrel/");
  const struct {
    const char* name;
    const char* xdg_data_home;  // nullptr: unset
    std::string exe;
    std::string folder;
  } cases[] = {
      {"a folder the user can write", nullptr, program.File("quenbrel"), program.Folder()},
      {"a missing folder", nullptr, program.File("gone/quenbrel"), home_data},
      {"installed, XDG_DATA_HOME unset", nullptr, InstalledBinFolder() + "/quenbrel", home_data},
      {"installed, XDG_DATA_HOME relative", "data", InstalledBinFolder() + "/quenbrel", home_data},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop, so each case sets or unsets XDG_DATA_HOME for itself.
    const test::ScopedEnv xdg("XDG_DATA_HOME", c.xdg_data_home);
    EXPECT_EQ(DecomposeFolderOf(c.exe), c.folder);
    EXPECT_TRUE(std::filesystem::is_directory(c.folder));
  }
  // The first case finds the program's folder writable, yet that check must leave no entry behind
  // in it.
  EXPECT_TRUE(program.Entries().empty()) << "nothing is made in the program's own folder";
}

TEST(DecomposeFolderOf, SaysWhichFolderCannotBeCreated) {
  TempDir dir;
  test::WriteBytes(dir.File("file"), {1});  // no folder can be made inside a file, even by root
  // With XDG_DATA_HOME naming a regular file, making quenbrel inside it fails with ENOTDIR.
  const test::ScopedEnv xdg("XDG_DATA_HOME", dir.File("file").c_str());
  try {
    DecomposeFolderOf(InstalledBinFolder() + "/quenbrel");
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    // The message names the XDG_DATA_HOME path itself rather than its quenbrel child, followed by
    // the system's error text.
    EXPECT_EQ(std::string(e.what()),
              "Cannot create folder \"" + dir.File("file") + "\". Not a directory");
  }
}

}  // namespace
}  // namespace quenbrel
