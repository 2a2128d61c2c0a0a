/*
 * Splits paths at their last "/", checks for a regular file with stat, and finds the program's own
 * path by reading the /proc/self/exe link with readlink.
 */
#include "platform/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace quenbrel {

bool FileExists(const std::string& path) {
  if (path.empty()) return false;
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string ExtractFilePath(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ExtractFileName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string IntToStr(std::int64_t value) { return std::to_string(value); }

std::string ExecutablePath() {
  // readlink does not say how long the target is, so grow the buffer until it fits.
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    // Any readlink failure gives an empty string instead of an error.
    if (length < 0) return {};
    // A result that fills the whole buffer may have been cut short, so only a shorter one is
    // taken. For example, a 300-byte path grows the buffer from 256 to 512 bytes and then fits.
    if (static_cast<std::size_t>(length) < buffer.size()) {
      return std::string(buffer.data(), static_cast<std::size_t>(length));
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace quenbrel
