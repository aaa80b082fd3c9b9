/*
 * Answers the window's questions with the system's open-file and message boxes and the directory
 * chooser. Texts are widened on the way in and chosen paths narrowed on the way out, and a dialog
 * without an answer becomes an empty optional.
 */
#include "dialogs.h"

#include <commdlg.h>

#include <vector>

#include "presenter.h"
#include "select_dir_dlg.h"
#include "text.h"
#include "win_system.h"

namespace varnick::win {
std::wstring openFileFilter(const std::string& filter) {
  std::wstring out = wide(filter);
  for (wchar_t& c : out)
    if (c == L'|') c = L'\0';
  // The first NUL ends the last pattern and the second the list: "Text|*.txt" becomes Text, NUL,
  // *.txt, NUL, NUL.
  out.push_back(L'\0');
  out.push_back(L'\0');
  return out;
}

std::optional<std::string> NativeDialogs::openFile(HWND owner, const std::string& preset) {
  const std::wstring filter = openFileFilter(kSourceFileFilter);
  std::vector<wchar_t> file(kPathCapacity, L'\0');
  const std::wstring start = wide(preset);
  // A preset that would leave no room for its closing NUL is left out whole, so the dialog starts
  // with an empty name, not a cut path.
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

std::optional<std::string> NativeDialogs::selectDirectory(HWND owner, const std::string& startDirectory,
                                                          NamesChoice* names) {
  const auto chosen = runSelectDirDlg(owner, wide(startDirectory), names);
  if (!chosen) return std::nullopt;
  return sswin::narrowPath(*chosen);
}

void NativeDialogs::showError(HWND owner, const std::string& text, const std::string& details) {
  const std::string shown = details.empty() ? text : text + "\n\n" + details;
  ::MessageBoxW(owner, wide(shown).c_str(), wide(kApplicationTitle).c_str(), MB_OK | MB_ICONERROR);
}

}  // namespace varnick::win
