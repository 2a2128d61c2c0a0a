// Where the window's decompose writes on Windows. A file of its own, so that only the window links
// the shell's SHGetKnownFolderPath (SHELL32.dll, ole32.dll), and quenbrel-cli.exe imports the
// kernel and the C runtime alone.
#include <windows.h>
// After windows.h, which it builds on.
#include <shlobj.h>

#include <string>

#include "files/files.h"
#include "files/paths.h"
#include "files/win32.h"

namespace quenbrel {

namespace {

// Whether a new file can be created in folder: only trying tells, as the folder's access rules, a
// read-only medium or a write-protected disk decide. The file tried goes with its handle.
bool TakesFiles(const std::string& folder) {
  try {
    const win32::Path probe = win32::ResolvePath(
        folder + "quenbrel-" + std::to_string(::GetCurrentProcessId()) + ".probe");
    const HANDLE file =
        ::CreateFileW(probe.path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(file);
    return true;
  } catch (const Error&) {
    return false;
  }
}

}  // namespace

std::string DecomposeFolderOf(const std::string& exe_path) {
  const std::string folder = ExtractFilePath(exe_path);
  if (folder.empty()) throw Error("Cannot read the path of the program's executable");
  if (TakesFiles(folder)) return folder;
  wchar_t* local = nullptr;
  if (FAILED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local))) {
    ::CoTaskMemFree(local);
    throw Error("Cannot find the user's data folder");
  }
  const std::string data = win32::Narrow(local) + "\\Quenbrel\\";
  ::CoTaskMemFree(local);
  if (!IsFolder(data) && !::CreateDirectoryW(win32::ResolvePath(data).path.c_str(), nullptr)) {
    const IoError error = win32::IoErrorFromWindows(::GetLastError());
    throw Error("Cannot create folder \"" + data + "\". " + SystemReason(error));
  }
  return data;
}

}  // namespace quenbrel
