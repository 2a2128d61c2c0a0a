// The mapping from the operating system's errors to the codes and texts the user sees.
#include "bytes/errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace quenbrel {
namespace {

// Several errno values share one code and text. A value with no mapping keeps its own number as
// the code and gets the text I/O error N.
TEST(IoErrorFromErrno, MapsToTheUsersCodesAndTexts) {
  struct Case {
    int err;
    int code;
    const char* message;
  } const cases[] = {
      {ENOENT, 2, "File not found"},
      {ENOTDIR, 3, "Invalid filename"},
      {ENAMETOOLONG, 3, "Invalid filename"},
      {EMFILE, 4, "Too many open files"},
      {ENFILE, 4, "Too many open files"},
      {EACCES, 5, "File access denied"},
      {EPERM, 5, "File access denied"},
      {EROFS, 5, "File access denied"},
      {EISDIR, 5, "File access denied"},
      {ENOSPC, 101, "Disk full"},
#ifndef _WIN32  // POSIX's own errno values
      {EDQUOT, 101, "Disk full"},
#endif
      {EIO, EIO, "I/O error 5"},  // shares its number with "File access denied", not its text
      {EFBIG, EFBIG, "I/O error 27"},
#ifndef _WIN32
      {ELOOP, ELOOP, "I/O error 40"},
#endif
  };
  for (const auto& c : cases) {
    // Names the errno in any failure message of this pass.
    SCOPED_TRACE(c.err);
    const IoError error = IoErrorFromErrno(c.err);
    EXPECT_EQ(error.Code(), c.code);
    EXPECT_STREQ(error.what(), c.message);
  }
}

// Named codes have their own texts, and code 2 has the same text the ENOENT mapping gives. An
// unmapped code such as 32 falls back to I/O error 32.
TEST(IoErrorMessage, TextsByCode) {
  EXPECT_EQ(IoErrorMessage(kReadBeyondEndOfFile), "Read beyond end of file");
  EXPECT_EQ(IoErrorMessage(kDiskFull), "Disk full");
  EXPECT_EQ(IoErrorMessage(kNotARegularFile), "Not a regular file");
  EXPECT_EQ(IoErrorMessage(kPipeWithoutReader), "Pipe has no reader");
  EXPECT_EQ(IoErrorMessage(2), "File not found");
  EXPECT_EQ(IoErrorMessage(32), "I/O error 32");
  // An IoError built from a code alone carries that code's text as what().
  EXPECT_STREQ(IoError(kReadBeyondEndOfFile).what(), "Read beyond end of file");
  EXPECT_EQ(IoError(kReadBeyondEndOfFile).Code(), kReadBeyondEndOfFile);
}

}  // namespace
}  // namespace quenbrel
