// Small path and text helpers. POSIX paths: "/" is the only separator; on Windows "\\" is one too
// (paths_win32.cpp), and paths are UTF-8 there as well.
#pragma once

#include <cstdint>
#include <string>

namespace quenbrel {

// True when path names an existing regular file (after following links); false for an empty
// path, a missing file and a folder.
bool FileExists(const std::string& path);

// True when path names an existing folder (after following links).
bool IsFolder(const std::string& path);

// The folder part of path, up to and including its last "/"; empty when it has none.
std::string ExtractFilePath(const std::string& path);

// The part of path after its last "/"; the whole path when it has none.
std::string ExtractFileName(const std::string& path);

// Decimal digits of value, with a leading "-" when negative, no grouping.
std::string IntToStr(std::int64_t value);

// The full path of the running program's executable (/proc/self/exe, or GetModuleFileNameW);
// empty when it cannot be read.
std::string ExecutablePath();

#ifndef _WIN32
// What decides where the window's decompose writes 1.bmp .. 4.bmp.
struct DecomposeSetting {
  std::string exe_folder;     // the folder part of the executable's path; empty when unknown
  std::string installed_bin;  // the folder this build installs its programs into
  bool exe_folder_takes_files = false;  // whether a new file can be created in exe_folder
  std::string xdg_data_home;            // $XDG_DATA_HOME as it stands, empty when unset
  std::string home;                     // the user's home folder
};

// The folder a decompose writes into, ending in "/". The executable's own folder when it is the
// program's own (a build folder, or a copy where the user can write): exe_folder_takes_files and
// not installed_bin (compared without trailing "/"; root may write there, but must not litter
// it). Else the user's data folder: $XDG_DATA_HOME/quenbrel/, or home + "/.local/share/quenbrel/"
// when XDG_DATA_HOME is empty or relative (the XDG base directory rules ignore a relative one).
// Throws Error when exe_folder is empty, and when the data folder is needed but home is not an
// absolute path either.
std::string DecomposeFolder(const DecomposeSetting& setting);

// The bin folder this build installs its programs into (CMAKE_INSTALL_FULL_BINDIR).
std::string InstalledBinFolder();

// DecomposeFolder for the executable at exe_path on this system: the folder's writability for
// the effective user, the environment, and the password database when HOME is not absolute. A
// data folder that is missing is created (each new folder 0700); Error "Cannot create folder
// "<path>". <reason>" when that fails.
std::string DecomposeFolderOf(const std::string& exe_path);
#else
// Where the window's decompose writes 1.bmp .. 4.bmp on Windows, ending in "\\": the folder of the
// executable at exe_path when a new file can be created in it (tried, since the folder's access
// rules, a read-only medium or a virtualised folder under Program Files decide), else the user's
// local application data folder, %LOCALAPPDATA%\Quenbrel\, created when missing. Error "Cannot
// read the path of the program's executable" when exe_path has no folder; Error "Cannot create
// folder "<path>". <reason>" when the data folder cannot be made.
std::string DecomposeFolderOf(const std::string& exe_path);
#endif

}  // namespace quenbrel
