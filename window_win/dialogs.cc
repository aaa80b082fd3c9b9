/*
 * Asks a person through the system's own modal dialogs and turns each answer back into narrow
 * text. Source files and reference archives share askForFile, folders go to the choosers of other
 * headers, and the command line uses a dialog resource whose procedure exchanges its text through
 * a CommandBox in the caller's frame. In the functions that return a choice, nullopt means that
 * none was made, which callers must keep apart from an empty string. Nothing is kept between two
 * calls.
 */
#include "dialogs.h"

#include <commdlg.h>

#include <cwctype>
#include <vector>

#include "presenter.h"
#include "resource_ids.h"
#include "select_dir_dlg.h"
#include "text.h"
#include "win_system.h"

namespace varnick::win {
// Works in one pass over the wide text. "S19 files|*.[Ss]19" becomes "S19 files", NUL, "*.s19",
// NUL, NUL.
std::wstring openFileFilter(const std::string& filter) {
  const std::wstring text = wide(filter);
  std::wstring out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    // Only a pair that differs and is equal in lower case is folded: "[Ss]" becomes "s", while
    // "[12]" and "[ss]" are copied as they stand. The bound on i + 3 keeps the look ahead inside
    // the text.
    if (c == L'[' && i + 3 < text.size() && text[i + 3] == L']' && text[i + 1] != text[i + 2] &&
        std::towlower(text[i + 1]) == std::towlower(text[i + 2])) {
      out += static_cast<wchar_t>(std::towlower(text[i + 1]));
      // With the loop's own step this passes all four characters of "[Ss]".
      i += 3;
    } else {
      out += c == L'|' ? L'\0' : c;
    }
  }
  // The first NUL ends the last pattern, the second the whole list; the dialog reads on until it
  // finds both.
  out.push_back(L'\0');
  out.push_back(L'\0');
  return out;
}

namespace {

/// Shows the system's open-file dialog with `filter` (see openFileFilter), on the file `preset`
/// or in the folder `folder` (none: the dialog's own choice), titled `title` (none: its own);
/// the process's current directory stays where it was. Returns the file chosen, or nothing.
std::optional<std::string> askForFile(HWND owner, const char* filter, const std::wstring& preset,
                                      const std::wstring& folder, const std::wstring& title, DWORD flags) {
  // The request holds only pointers, so the filter, the file buffer and the other texts must live
  // until the dialog returns.
  const std::wstring filters = openFileFilter(filter);
  std::vector<wchar_t> file(kPathCapacity, L'\0');
  // The buffer starts as all NULs, so a shorter preset is terminated already. One that would leave
  // no room for the NUL is left out, and the dialog opens with an empty name.
  if (preset.size() < file.size()) std::copy(preset.begin(), preset.end(), file.begin());
  OPENFILENAMEW request{};
  request.lStructSize = sizeof request;
  request.hwndOwner = owner;
  request.lpstrFilter = filters.c_str();
  request.nFilterIndex = 1;
  request.lpstrFile = file.data();
  request.nMaxFile = kPathCapacity;
  request.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  request.lpstrTitle = title.empty() ? nullptr : title.c_str();
  request.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_NOCHANGEDIR | flags;
  // Zero comes back for a cancel and for a dialog that failed alike; both count as no choice.
  if (!::GetOpenFileNameW(&request)) return std::nullopt;
  return sswin::narrowPath(file.data());
}

}  // namespace

std::optional<std::string> NativeDialogs::openFile(HWND owner, const std::string& preset) {
  // A typed name of a file that does not exist yet is taken.
  return askForFile(owner, kSourceFileFilter, wide(preset), L"", L"", 0);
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

namespace {

/// What the command line's box keeps while it is open.
struct CommandBox {
  std::wstring text;
};

// The dialog procedure: TRUE tells the system that a message was dealt with. WM_INITDIALOG stores
// the CommandBox pointer; messages that arrive before it find null there and are left to the
// default handling.
INT_PTR CALLBACK commandBoxEvent(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    ::SetWindowLongPtrW(dialog, DWLP_USER, lparam);
    const auto& box = *reinterpret_cast<const CommandBox*>(lparam);
    ::SetWindowTextW(dialog, wide(kCommandDialogTitle).c_str());
    ::SetDlgItemTextW(dialog, IDC_COMMAND_PROMPT, wide(commandDialogPrompt()).c_str());
    ::SetDlgItemTextW(dialog, IDC_COMMAND, box.text.c_str());
    const HWND edit = ::GetDlgItem(dialog, IDC_COMMAND);
    ::SendMessageW(edit, EM_SETSEL, 0, -1);
    ::SetFocus(edit);
    return FALSE;  // the focus is set
  }
  auto* box = reinterpret_cast<CommandBox*>(::GetWindowLongPtrW(dialog, DWLP_USER));
  if (message != WM_COMMAND || box == nullptr) return FALSE;
  switch (LOWORD(wparam)) {
    case IDOK:
      // The text must be read before the dialog ends, while the edit control still exists.
      box->text = windowText(::GetDlgItem(dialog, IDC_COMMAND));
      ::EndDialog(dialog, IDOK);
      return TRUE;
    case IDCANCEL:
      ::EndDialog(dialog, IDCANCEL);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

// The box can live on the stack because DialogBoxParamW returns only once the dialog is closed.
// Any result but IDOK, a failure to open included, gives nothing.
std::optional<std::string> NativeDialogs::askCommand(HWND owner, const std::string& current) {
  CommandBox box{wide(current)};
  if (::DialogBoxParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_EMULATOR_COMMAND), owner, commandBoxEvent,
                        reinterpret_cast<LPARAM>(&box)) != IDOK)
    return std::nullopt;
  const std::size_t first = box.text.find_first_not_of(L" \t");
  // A text of blanks alone is an answer, the empty command, and not a cancel.
  if (first == std::wstring::npos) return std::string();
  // For "  mame -w " the first kept index is 2 and the last 8, so 7 characters remain: "mame -w".
  return utf8(box.text.substr(first, box.text.find_last_not_of(L" \t") - first + 1));
}

std::optional<std::string> NativeDialogs::chooseReference(HWND owner, ReferenceKind kind, const std::string& current) {
  const std::wstring title = wide(referenceDialogTitle(kind));
  const std::wstring start = wide(referenceDialogStart(current));
  if (kind == ReferenceKind::Directory) {
    const auto chosen = browseForFolder(owner, start, title);
    if (!chosen) return std::nullopt;
    return sswin::narrowPath(*chosen);
  }
  // Unlike a source file, an archive must exist already, so the dialog refuses a name it cannot
  // find.
  return askForFile(owner, kZipArchiveFilter, L"", start, title, OFN_FILEMUSTEXIST);
}

}  // namespace varnick::win
