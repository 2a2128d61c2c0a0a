#include "bytes/errors.h"

#include <cerrno>

namespace quenbrel {

IoError::IoError(int code) : Error(IoErrorMessage(code)), code_(code), system_errno_(0) {}

std::string IoErrorMessage(int code) {
  switch (code) {
    case kFileNotFound:
      return "File not found";
    case kInvalidFilename:
      return "Invalid filename";
    case kTooManyOpenFiles:
      return "Too many open files";
    case kFileAccessDenied:
      return "File access denied";
    case kReadBeyondEndOfFile:
      return "Read beyond end of file";
    case kDiskFull:
      return "Disk full";
    case kNotARegularFile:
      return "Not a regular file";
    case kPipeWithoutReader:
      return "Pipe has no reader";
    default:
      return "I/O error " + std::to_string(code);
  }
}

namespace {

// The named code an errno value stands for; 0 when it has none.
int NamedCodeOf(int err) {
  switch (err) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
      return kInvalidFilename;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return kFileAccessDenied;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return kDiskFull;
    default:
      return 0;
  }
}

}  // namespace

IoError IoErrorFromErrno(int err) {
  const int named = NamedCodeOf(err);
  // Spelled out for the others, because some errno values (EIO is 5) share a number with a named
  // code.
  if (named == 0) return IoError(err, "I/O error " + std::to_string(err), err);
  return IoError(named, IoErrorMessage(named), err);
}

std::string ErrorBoxText(const std::string& message) {
  // Every byte of a multi-byte UTF-8 sequence, and of a broken one (U+FFFD), is above 0x7F, so
  // the last character sorts after "." exactly when the last byte does.
  if (message.empty() || static_cast<unsigned char>(message.back()) <= '.') return message;
  return message + ".";
}

}  // namespace quenbrel
