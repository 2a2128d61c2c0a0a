/*
 * Tests the platform layer's path helpers with the same cases as tests/files/paths_test.cpp. Only
 * regular files exist, whether reached directly or through a link. A path splits at its last '/',
 * which stays with the folder. IntToStr prints plain signed digits down to INT64_MIN, and
 * ExecutablePath gives the absolute path of this test binary. Files are made with
 * testing::WriteFile inside a TempDir.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/gui/test_support.h"

namespace quenbrel {
namespace {

using testing::TempDir;

TEST(FileExists, OnlyRegularFilesExist) {
  TempDir dir;
  testing::WriteFile(dir.File("file.bmp"), {1, 2, 3});
  testing::WriteFile(dir.File("empty.bmp"), {});
  std::filesystem::create_directory(dir.File("folder.bmp"));
  std::filesystem::create_symlink(dir.File("file.bmp"), dir.File("link-to-file"));
  std::filesystem::create_symlink(dir.File("folder.bmp"), dir.File("link-to-folder"));
  // A link whose target never existed must not count as a file.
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // /dev/null exists but is a device, so it must give false, as a folder does.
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
  for (const auto& c : cases) EXPECT_EQ(IntToStr(c.value), c.text);
}

TEST(ExecutablePath, IsThisTestProgram) {
  const std::string path = ExecutablePath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '/');
  EXPECT_TRUE(FileExists(path));
  // The expected name is this GUI test binary's, not the files library test's.
  EXPECT_EQ(ExtractFileName(path), "quenbrel_gui_tests");
}

}  // namespace
}  // namespace quenbrel
