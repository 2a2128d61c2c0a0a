#include "files/paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bytes/errors.h"

#ifndef QUENBREL_INSTALLED_BINDIR
#error "QUENBREL_INSTALLED_BINDIR must name the folder the programs are installed into"
#endif

namespace quenbrel {

namespace {

bool IsAbsolute(const std::string& path) { return !path.empty() && path.front() == '/'; }

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string WithSlash(std::string folder) {
  if (folder.back() != '/') folder += '/';
  return folder;
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// $HOME, or the password database's entry when it is unset or relative (as under some service
// managers).
std::string HomeFolder() {
  std::string home = Environment("HOME");
  if (IsAbsolute(home)) return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return {};
}

// mkdir -p: each missing folder of path is created 0700, as the XDG rules ask for data folders.
void MakeFolders(const std::string& folder) {
  const std::string path = WithoutTrailingSlashes(folder);
  for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::string part = path.substr(0, end);
    if (!IsFolder(part) && ::mkdir(part.c_str(), 0700) != 0) {
      const int error = errno == EEXIST ? ENOTDIR : errno;  // a file where a folder should be
      throw Error("Cannot create folder \"" + part + "\". " + std::strerror(error));
    }
    if (end == std::string::npos) return;
  }
}

}  // namespace

bool FileExists(const std::string& path) {
  if (path.empty()) return false;
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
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
    if (length < 0) return {};
    if (static_cast<std::size_t>(length) < buffer.size()) {
      return std::string(buffer.data(), static_cast<std::size_t>(length));
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string DecomposeFolder(const DecomposeSetting& setting) {
  if (setting.exe_folder.empty()) {
    throw Error("Cannot read the path of the program's executable");
  }
  const bool installed =
      WithoutTrailingSlashes(setting.exe_folder) == WithoutTrailingSlashes(setting.installed_bin);
  if (setting.exe_folder_takes_files && !installed) return WithSlash(setting.exe_folder);
  if (IsAbsolute(setting.xdg_data_home)) return WithSlash(setting.xdg_data_home) + "quenbrel/";
  if (IsAbsolute(setting.home)) return WithSlash(setting.home) + ".local/share/quenbrel/";
  throw Error("Cannot find the user's data folder: neither XDG_DATA_HOME nor HOME is set");
}

std::string InstalledBinFolder() { return QUENBREL_INSTALLED_BINDIR; }

std::string DecomposeFolderOf(const std::string& exe_path) {
  DecomposeSetting setting;
  setting.exe_folder = ExtractFilePath(exe_path);
  // The executable's path has its links resolved, so the installed folder is compared resolved.
  char resolved[PATH_MAX];
  setting.installed_bin = ::realpath(QUENBREL_INSTALLED_BINDIR, resolved) != nullptr
                              ? std::string(resolved)
                              : InstalledBinFolder();
  // The effective ids decide, as for the file a save creates; root passes wherever the file
  // system is writable.
  setting.exe_folder_takes_files =
      !setting.exe_folder.empty() &&
      ::faccessat(AT_FDCWD, setting.exe_folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
  setting.xdg_data_home = Environment("XDG_DATA_HOME");
  setting.home = HomeFolder();
  const std::string folder = DecomposeFolder(setting);
  MakeFolders(folder);
  return folder;
}

}  // namespace quenbrel
