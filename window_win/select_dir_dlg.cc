#include "select_dir_dlg.h"

#include <shlobj.h>

#include <filesystem>
#include <iterator>
#include <system_error>
#include <vector>

#include "presenter.h"
#include "resource_ids.h"
#include "text.h"
#include "win_system.h"

namespace varnick::win {
namespace {

/// What the chooser keeps while it is open.
struct Chooser {
  // Both the text first shown in the box and the base that a relative name is joined to.
  std::wstring start;
  std::wstring chosen;
  // Starts as the caller's choice; accept replaces it only when a row of the names box is
  // selected.
  NamesChoice names;
};

/// The names box's choices, in its order.
constexpr NamesChoice kNamesChoices[] = {NamesChoice::Auto, NamesChoice::Mame, NamesChoice::Design};

std::wstring itemText(HWND dialog, int item) { return windowText(::GetDlgItem(dialog, item)); }

void warn(HWND dialog, const std::string& text) {
  ::MessageBoxW(dialog, wide(text).c_str(), wide(kSelectDirectoryCaption).c_str(), MB_OK | MB_ICONWARNING);
}

/// Creates `folder` with its missing parents. Returns an empty text, or why not.
std::string createFolder(const std::wstring& folder) {
  // The error code is the return value itself, so GetLastError is not asked.
  const int status = ::SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
  if (status == ERROR_SUCCESS) return {};
  return cannotCreateDirectoryText(sswin::narrowPath(folder), sswin::systemErrorText(static_cast<DWORD>(status)));
}

/// Lets the person pick an existing folder; puts it into the name box.
void browse(HWND dialog) {
  if (const auto chosen = browseForFolder(dialog, itemText(dialog, IDC_DIRECTORY), L""))
    ::SetDlgItemTextW(dialog, IDC_DIRECTORY, chosen->c_str());
}

/// Accepts the typed directory when it exists, or once it has been created; otherwise the
/// chooser stays open. Returns true when accepted.
bool accept(HWND dialog, Chooser& chooser) {
  const TypedDirectory typed = resolveTypedDirectory(chooser.start, itemText(dialog, IDC_DIRECTORY));
  const std::string name = sswin::narrowPath(typed.path);
  const ChooserStep step = chooserStep(typed.state, name, name);
  switch (step.action) {
    case ChooserStep::Action::Stay:
      ::MessageBeep(MB_ICONWARNING);
      return false;
    case ChooserStep::Action::Warn:
      warn(dialog, step.warning);
      return false;
    case ChooserStep::Action::AskToCreate:
      if (::MessageBoxW(dialog, wide(kCreateDirectoryQuestion).c_str(), wide(kCreateDirectoryQuestionCaption).c_str(),
                        MB_YESNO | MB_ICONQUESTION) != IDYES)
        return false;
      // The folder is made before anything is stored in the chooser, so a failure leaves the old
      // values and an open dialog.
      if (const std::string problem = createFolder(typed.path); !problem.empty()) {
        warn(dialog, problem);
        return false;
      }
      break;
    case ChooserStep::Action::Accept:
      break;
  }
  chooser.chosen = typed.path;
  // The row number indexes kNamesChoices directly, so the box must list its rows in that order:
  // row 2 is Design. With no row selected the answer is CB_ERR, which is negative, and the earlier
  // choice stays.
  const LRESULT names = ::SendDlgItemMessageW(dialog, IDC_NAMES, CB_GETCURSEL, 0, 0);
  if (names >= 0 && names < static_cast<LRESULT>(std::size(kNamesChoices)))
    chooser.names = kNamesChoices[names];
  return true;
}

INT_PTR CALLBACK chooserEvent(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  // The start parameter is handed over only with this message, so it is stored first; every later
  // message reads it back from DWLP_USER.
  if (message == WM_INITDIALOG) {
    ::SetWindowLongPtrW(dialog, DWLP_USER, lparam);
    const auto& chooser = *reinterpret_cast<const Chooser*>(lparam);
    ::SetWindowTextW(dialog, wide(kSelectDirectoryCaption).c_str());
    ::SetDlgItemTextW(dialog, IDC_DIRECTORY_LABEL, wide(kDirectoryNameLabel).c_str());
    ::SetDlgItemTextW(dialog, IDC_DIRECTORY, chooser.start.c_str());
    ::SetDlgItemTextW(dialog, IDC_NAMES_LABEL, wide(kRomNamesLabel).c_str());
    for (std::size_t i = 0; i < std::size(kNamesChoices); ++i) {
      ::SendDlgItemMessageW(dialog, IDC_NAMES, CB_ADDSTRING, 0,
                            reinterpret_cast<LPARAM>(wide(namesChoiceCaption(kNamesChoices[i])).c_str()));
      // A row can be selected only after it has been added, hence inside the loop.
      if (kNamesChoices[i] == chooser.names) ::SendDlgItemMessageW(dialog, IDC_NAMES, CB_SETCURSEL, i, 0);
    }
    // Over the window, and the name selected in its box, ready to be typed over.
    RECT owner{};
    // The dialog is centred on its owner: an owner 800 wide at left 100 and a dialog 300 wide give
    // 100 + (800 - 300) / 2 = 350.
    RECT self{};
    ::GetWindowRect(::GetParent(dialog), &owner);
    ::GetWindowRect(dialog, &self);
    ::SetWindowPos(dialog, nullptr, owner.left + ((owner.right - owner.left) - (self.right - self.left)) / 2,
                   owner.top + ((owner.bottom - owner.top) - (self.bottom - self.top)) / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER);
    const HWND edit = ::GetDlgItem(dialog, IDC_DIRECTORY);
    ::SendMessageW(edit, EM_SETSEL, 0, -1);
    ::SetFocus(edit);
    return FALSE;  // the focus is set
  }
  auto* chooser = reinterpret_cast<Chooser*>(::GetWindowLongPtrW(dialog, DWLP_USER));
  // Messages sent before WM_INITDIALOG, WM_SETFONT for one, find no chooser yet.
  if (message != WM_COMMAND || chooser == nullptr) return FALSE;
  switch (LOWORD(wparam)) {
    case IDOK:
      if (accept(dialog, *chooser)) ::EndDialog(dialog, IDOK);
      return TRUE;
    // Esc and the close button arrive here too, as IDCANCEL.
    case IDCANCEL:
      ::EndDialog(dialog, IDCANCEL);
      return TRUE;
    case IDC_BROWSE:
      browse(dialog);
      return TRUE;
    case IDHELP:
      ::MessageBoxW(dialog, wide(kSelectDirectoryHelp).c_str(), wide(kSelectDirectoryCaption).c_str(),
                    MB_OK | MB_ICONINFORMATION);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

TypedDirectory resolveTypedDirectory(const std::wstring& base, const std::wstring& typed) {
  std::wstring name = typed;
  const std::size_t first = name.find_first_not_of(L" \t");
  // For two blanks, "roms" and a blank, first is 2 and the last other character is at 5, so 5 - 2
  // + 1 = 4 characters are kept.
  name = first == std::wstring::npos ? std::wstring() : name.substr(first, name.find_last_not_of(L" \t") - first + 1);
  // Needs two characters so that a lone quote is not taken for a pair. A bare pair of quotes
  // becomes empty and is reported as Empty below.
  if (name.size() >= 2 && name.front() == L'"' && name.back() == L'"') name = name.substr(1, name.size() - 2);
  if (name.empty()) return {TypedName::Empty, {}};
  std::filesystem::path path(name);
  // A name such as "\snd" also counts as relative and takes just its drive from `base`. With base
  // "C:\roms", "..\snd" becomes "C:\snd" once normalised, which is done on the text alone.
  if (path.is_relative()) path = std::filesystem::path(base) / path;
  path = path.lexically_normal();
  std::wstring text = path.wstring();
  // "C:\roms\" and "C:\roms" are one directory; a drive's root keeps its separator.
  while (text.size() > 3 && (text.back() == L'\\' || text.back() == L'/')) text.pop_back();
  // With an error code the query does not throw; a status that could not be found out at all ends
  // as Missing.
  std::error_code error;
  const auto status = std::filesystem::status(text, error);
  if (std::filesystem::is_directory(status)) return {TypedName::Directory, text};
  if (std::filesystem::exists(status)) return {TypedName::File, text};
  return {TypedName::Missing, text};
}

std::optional<std::wstring> browseForFolder(HWND owner, const std::wstring& start, const std::wstring& title) {
  BROWSEINFOW request{};
  request.hwndOwner = owner;
  request.lpszTitle = title.empty() ? nullptr : title.c_str();
  request.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  request.lpfn = [](HWND browser, UINT message, LPARAM, LPARAM data) -> int {
    if (message == BFFM_INITIALIZED && data != 0) ::SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, data);
    return 0;
  };
  std::error_code error;
  if (std::filesystem::is_directory(start, error)) request.lParam = reinterpret_cast<LPARAM>(start.c_str());
  PIDLIST_ABSOLUTE chosen = ::SHBrowseForFolderW(&request);
  if (chosen == nullptr) return std::nullopt;
  std::vector<wchar_t> path(kPathCapacity, L'\0');
  const bool named = ::SHGetPathFromIDListEx(chosen, path.data(), kPathCapacity, GPFIDL_DEFAULT);
  ::CoTaskMemFree(chosen);
  if (!named) return std::nullopt;
  return std::wstring(path.data());
}

std::optional<std::wstring> runSelectDirDlg(HWND owner, const std::wstring& startDirectory, NamesChoice* names) {
  Chooser chooser{startDirectory, {}, *names};
  const INT_PTR answer = ::DialogBoxParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_SELECT_DIRECTORY), owner,
                                           chooserEvent, reinterpret_cast<LPARAM>(&chooser));
  // A dialog that could not be created also ends here, like a cancel, and *names stays as it was.
  if (answer != IDOK) return std::nullopt;
  *names = chooser.names;
  return chooser.chosen;
}

}  // namespace varnick::win
