// The dialogs and boxes over Win32: the common item dialogs (IFileOpenDialog, IFileSaveDialog),
// whose texts and checks are the system's own, and MessageBoxW.
#include <algorithm>

#include "bytes/errors.h"
#include "files/paths.h"
#include "widgets_win32/win32_widgets.h"

namespace quenbrel {

namespace {

// One Win32Dialogs is made on the first call and kept for the whole run, so PlatformDialogs hands
// out the same service each time.
Win32Dialogs& RealDialogs() {
  static Win32Dialogs dialogs;
  return dialogs;
}

// Releases a COM object however the run ends.
template <class Interface>
class ComPtr {
 public:
  ComPtr() = default;
  // Release runs only when a creating call has filled the slot through Out, so an object that was
  // never made is left alone.
  ~ComPtr() {
    if (object_ != nullptr) object_->Release();
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  Interface** Out() { return &object_; }
  Interface* operator->() const { return object_; }
  Interface* Get() const { return object_; }

 private:
  Interface* object_ = nullptr;
};

// A failing HRESULT becomes an Error that names the step, so callers see which COM call stopped
// the dialog.
void Check(HRESULT result, const char* what) {
  if (FAILED(result)) throw Error(std::string(what) + " failed");
}

// The shell item of an existing folder, or none.
bool FolderItem(const std::string& folder, ComPtr<IShellItem>& item) {
  if (folder.empty()) return false;
  // A missing path or a path that names a file gives false before the shell is asked, and the item
  // stays empty.
  const DWORD attributes = GetFileAttributesW(Widen(folder).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return false;
  }
  return SUCCEEDED(SHCreateItemFromParsingName(Widen(folder).c_str(), nullptr, IID_IShellItem,
                                               reinterpret_cast<void**>(item.Out())));
}

void ShowBox(const std::string& caption, const std::string& text, UINT icon) {
  // MB_OK with the given icon; the owner from BoxOwner makes the box modal to that window.
  MessageBoxW(BoxOwner(), Widen(text).c_str(), Widen(caption).c_str(), MB_OK | icon);
}

}  // namespace

DialogService& PlatformDialogs() { return RealDialogs(); }

HWND BoxOwner() {
  HWND active = GetActiveWindow();
  // Only an active window that belongs to one of our controls owns the box; otherwise the main
  // form does, or no window when there is no application.
  if (active != nullptr && ControlOfWindow(active) != nullptr) return active;
  return Application != nullptr ? Win32Window(Application->MainForm()) : nullptr;
}

std::vector<FilterEntry> FilterEntries(const std::string& filter) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = filter.find('|', start);
    // With no further bar, npos as the length takes the rest, so "A|*.a|B" gives the parts "A",
    // "*.a" and "B".
    parts.push_back(filter.substr(start, bar == std::string::npos ? bar : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  std::vector<FilterEntry> entries;
  // Parts are taken in pairs, and an odd last part is dropped: "B" above gives no entry, and an
  // empty filter gives one empty part and no entries.
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    entries.push_back({Widen(parts[i]), Widen(parts[i + 1])});
  }
  return entries;
}

DWORD FileDialogOptions(DialogKind kind, TOpenOptions options) {
  // FORCEFILESYSTEM keeps results to file system paths, which GetDisplayName with
  // SIGDN_FILESYSPATH needs; NOCHANGEDIR leaves the current directory as it was.
  DWORD flags = FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR;
  if (options.Contains(ofPathMustExist)) flags |= FOS_PATHMUSTEXIST;
  if (options.Contains(ofFileMustExist)) flags |= FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST;
  if (kind == DialogKind::Save) {
    if (options.Contains(ofOverwritePrompt)) flags |= FOS_OVERWRITEPROMPT;
    if (options.Contains(ofNoReadOnlyReturn)) flags |= FOS_NOREADONLYRETURN;
  }
  // The item dialogs are always resizable and have no read-only check box: ofEnableSizing and
  // ofHideReadOnly are what they do anyway.
  return flags;
}

bool Win32Dialogs::RunFileDialog(TOpenDialog& settings) {
  const bool save = settings.Kind() == DialogKind::Save;
  ComPtr<IFileDialog> dialog;
  Check(CoCreateInstance(save ? CLSID_FileSaveDialog : CLSID_FileOpenDialog, nullptr,
                         CLSCTX_INPROC_SERVER, IID_IFileDialog,
                         reinterpret_cast<void**>(dialog.Out())),
        "CoCreateInstance");
  Check(dialog->SetOptions(FileDialogOptions(settings.Kind(), settings.Options)), "SetOptions");
  const std::vector<FilterEntry> entries = FilterEntries(settings.Filter);
  if (!entries.empty()) {
    std::vector<COMDLG_FILTERSPEC> file_types;
    for (const FilterEntry& entry : entries) {
      // The pointers point into entries, which stays alive through SetFileTypes.
      file_types.push_back({entry.description.c_str(), entry.patterns.c_str()});
    }
    Check(dialog->SetFileTypes(static_cast<UINT>(file_types.size()), file_types.data()),
          "SetFileTypes");
    // FilterIndex counts from 1 and is kept in range: with two types, 0 becomes 1 and 5 becomes 2.
    const int index = std::clamp(settings.FilterIndex, 1, static_cast<int>(file_types.size()));
    dialog->SetFileTypeIndex(static_cast<UINT>(index));
  }
  if (!settings.Title.empty()) dialog->SetTitle(Widen(settings.Title).c_str());
  if (!settings.DefaultExt.empty()) dialog->SetDefaultExtension(Widen(settings.DefaultExt).c_str());
  ComPtr<IShellItem> folder;
  // A proposed full path opens the dialog in its folder with its name in the name box.
  std::string name = settings.FileName;
  // For "C:\data\a.bmp" in an existing folder, the dialog opens in "C:\data\" with "a.bmp" as the
  // name; otherwise the whole FileName goes in the name box and InitialDir is tried.
  const std::string proposed_folder = ExtractFilePath(settings.FileName);
  if (!proposed_folder.empty() && FolderItem(proposed_folder, folder)) {
    dialog->SetFolder(folder.Get());
    name = ExtractFileName(settings.FileName);
  } else if (FolderItem(settings.InitialDir, folder)) {
    dialog->SetFolder(folder.Get());
  }
  if (!name.empty()) dialog->SetFileName(Widen(name).c_str());

  const HRESULT shown = dialog->Show(BoxOwner());
  // On cancel, FileName keeps its proposed value and false is returned.
  if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return false;
  Check(shown, "IFileDialog::Show");
  ComPtr<IShellItem> result;
  Check(dialog->GetResult(result.Out()), "IFileDialog::GetResult");
  wchar_t* path = nullptr;
  // The shell allocates the path; Narrow copies it before CoTaskMemFree frees it.
  Check(result->GetDisplayName(SIGDN_FILESYSPATH, &path), "IShellItem::GetDisplayName");
  settings.FileName = Narrow(path);
  CoTaskMemFree(path);
  return true;
}

void Win32Dialogs::MessageBox(const std::string& caption, const std::string& text) {
  // An icon value of 0 adds no icon, so the box shows only the OK button.
  ShowBox(caption, text, 0);
}

void Win32Dialogs::ErrorBox(const std::string& caption, const std::string& text) {
  ShowBox(caption, text, MB_ICONERROR);
}

}  // namespace quenbrel
