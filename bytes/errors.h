// The one error channel of Quenbrel: every failure is thrown as an Error (or a subclass) whose
// what() is the text the user sees. Only the event loop's boundary catches it (the default error
// box) and, in the command line tool, main().
#pragma once

#include <stdexcept>
#include <string>

namespace quenbrel {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failed file operation. Code() is the number the texts below belong to:
//   2 "File not found", 3 "Invalid filename", 4 "Too many open files", 5 "File access denied",
//   100 "Read beyond end of file", 101 "Disk full", any other e "I/O error e".
// Two more are this program's own, for files it will not wait on (files/files.h):
//   102 "Not a regular file": an input that is a FIFO, a device or a socket;
//   103 "Pipe has no reader": an output FIFO that no program has open for reading.
//
// SystemErrno() is the errno value the error was mapped from (IoErrorFromErrno; in the Windows
// build the Windows error code, files/win32.h), 0 for the program's own findings (a short read or
// write, 102, 103), so that a caller can give the system's own words for it.
class IoError : public Error {
 public:
  explicit IoError(int code);
  IoError(int code, const std::string& message, int system_errno = 0)
      : Error(message), code_(code), system_errno_(system_errno) {}
  int Code() const noexcept { return code_; }
  int SystemErrno() const noexcept { return system_errno_; }

 private:
  int code_;
  int system_errno_;
};

inline constexpr int kFileNotFound = 2;
inline constexpr int kInvalidFilename = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kFileAccessDenied = 5;
inline constexpr int kReadBeyondEndOfFile = 100;
inline constexpr int kDiskFull = 101;
inline constexpr int kNotARegularFile = 102;
inline constexpr int kPipeWithoutReader = 103;

// The message of an I/O error code, by the table above.
std::string IoErrorMessage(int code);

// Maps an errno value to the I/O error the user sees (ENOENT gives 2, EACCES 5, ENOSPC 101, ...).
IoError IoErrorFromErrno(int err);

// The text of the default error box for message: message with "." appended when it is not empty
// and its last character (a Unicode code point of the UTF-8 text; a broken sequence counts as
// U+FFFD) sorts after ".".
std::string ErrorBoxText(const std::string& message);

}  // namespace quenbrel
