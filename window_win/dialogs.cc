#include "dialogs.h"

#include <commdlg.h>
#include <shlobj.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "presenter.h"
#include "text.h"
#include "win_system.h"

namespace varnick::win {
namespace {

/// The longest path the dialogs hand back, in UTF-16 units.
constexpr DWORD kPathCapacity = 32768;

/// What the folder chooser's callback keeps between its calls.
struct Chooser {
  std::wstring start;
  std::wstring selected;  ///< The folder selected in the tree.
  std::wstring created;   ///< A typed folder that did not exist and was created.
};

/// Returns `name`, typed in the chooser, as an absolute path: a relative name lies in the
/// folder selected in the tree.
std::wstring typedFolder(const Chooser& chooser, const std::wstring& name) {
  std::filesystem::path path(name);
  if (path.is_relative() && !chooser.selected.empty()) path = std::filesystem::path(chooser.selected) / path;
  return path.lexically_normal().wstring();
}

/// Creates `folder` with its missing parents. Returns an empty text, or why not.
std::string createFolder(const std::wstring& folder) {
  const int status = ::SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
  if (status == ERROR_SUCCESS || status == ERROR_ALREADY_EXISTS) {
    if (std::filesystem::is_directory(folder)) return {};
    return cannotCreateDirectoryText(sswin::narrowPath(folder), sswin::systemErrorText(ERROR_FILE_EXISTS));
  }
  return cannotCreateDirectoryText(sswin::narrowPath(folder), sswin::systemErrorText(static_cast<DWORD>(status)));
}

int CALLBACK chooserEvent(HWND dialog, UINT message, LPARAM param, LPARAM data) {
  auto& chooser = *reinterpret_cast<Chooser*>(data);
  switch (message) {
    case BFFM_INITIALIZED:
      ::SetWindowTextW(dialog, wide(kSelectDirectoryCaption).c_str());
      if (!chooser.start.empty())
        ::SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(chooser.start.c_str()));
      break;
    case BFFM_SELCHANGED: {
      wchar_t path[MAX_PATH] = {};
      chooser.selected =
          ::SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(param), path) ? path : std::wstring();
      break;
    }
    case BFFM_VALIDATEFAILEDW: {
      // A typed name that is no folder yet: created once the person agrees; "No" keeps the
      // chooser open.
      const std::wstring folder = typedFolder(chooser, reinterpret_cast<const wchar_t*>(param));
      if (::MessageBoxW(dialog, wide(kCreateDirectoryQuestion).c_str(), wide(kCreateDirectoryQuestionCaption).c_str(),
                        MB_YESNO | MB_ICONQUESTION) != IDYES)
        return 1;
      if (const std::string problem = createFolder(folder); !problem.empty()) {
        ::MessageBoxW(dialog, wide(problem).c_str(), wide(kSelectDirectoryCaption).c_str(), MB_OK | MB_ICONWARNING);
        return 1;
      }
      chooser.created = folder;
      return 0;
    }
    default:
      break;
  }
  return 0;
}

}  // namespace

std::wstring openFileFilter(const std::string& filter) {
  std::wstring out = wide(filter);
  for (wchar_t& c : out)
    if (c == L'|') c = L'\0';
  out.push_back(L'\0');
  out.push_back(L'\0');
  return out;
}

std::optional<std::string> NativeDialogs::openFile(HWND owner, const std::string& preset) {
  const std::wstring filter = openFileFilter(kSourceFileFilter);
  std::vector<wchar_t> file(kPathCapacity, L'\0');
  const std::wstring start = wide(preset);
  if (start.size() < file.size()) std::copy(start.begin(), start.end(), file.begin());
  OPENFILENAMEW request{};
  request.lStructSize = sizeof request;
  request.hwndOwner = owner;
  request.lpstrFilter = filter.c_str();
  request.nFilterIndex = 1;
  request.lpstrFile = file.data();
  request.nMaxFile = kPathCapacity;
  // A typed name of a file that does not exist yet is taken; the process's current directory
  // stays where it was.
  request.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_NOCHANGEDIR;
  if (!::GetOpenFileNameW(&request)) return std::nullopt;
  return sswin::narrowPath(file.data());
}

std::optional<std::string> NativeDialogs::selectDirectory(HWND owner, const std::string& startDirectory) {
  Chooser chooser;
  chooser.start = wide(startDirectory);
  BROWSEINFOW request{};
  request.hwndOwner = owner;
  request.ulFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX | BIF_VALIDATE | BIF_NEWDIALOGSTYLE;
  request.lpfn = chooserEvent;
  request.lParam = reinterpret_cast<LPARAM>(&chooser);
  PIDLIST_ABSOLUTE chosen = ::SHBrowseForFolderW(&request);
  std::wstring folder = chooser.created;
  if (chosen != nullptr) {
    std::vector<wchar_t> path(kPathCapacity, L'\0');
    if (folder.empty() && ::SHGetPathFromIDListEx(chosen, path.data(), kPathCapacity, GPFIDL_DEFAULT))
      folder = path.data();
    ::CoTaskMemFree(chosen);
  }
  if (folder.empty()) return std::nullopt;
  return sswin::narrowPath(folder);
}

void NativeDialogs::showError(HWND owner, const std::string& text, const std::string& details) {
  const std::string shown = details.empty() ? text : text + "\n\n" + details;
  ::MessageBoxW(owner, wide(shown).c_str(), wide(kApplicationTitle).c_str(), MB_OK | MB_ICONERROR);
}

}  // namespace varnick::win
