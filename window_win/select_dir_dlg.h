// The directory chooser of "Target Path": type the name of a directory or browse to one; a
// typed directory that does not exist is created, with its missing parents, once the person
// agrees. "No" leaves the chooser open.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "presenter.h"
#include "rom_split.h"

namespace varnick::win {

/// What a name typed in the chooser comes to.
struct TypedDirectory {
  TypedName state;
  std::wstring path;  ///< Absolute and cleaned: a relative name lies in the chooser's start.
};

/// Returns what `typed` names, taking a relative name in `base`; blanks around it and the
/// quotes of a copied path are not part of it.
TypedDirectory resolveTypedDirectory(const std::wstring& base, const std::wstring& typed);

/// Shows the chooser over `owner`, starting at `startDirectory` with *names chosen as the ROM
/// file names. Returns the directory accepted with OK, which exists by then, and puts the names
/// chosen into *names; or nothing when the person cancelled.
std::optional<std::wstring> runSelectDirDlg(HWND owner, const std::wstring& startDirectory, NamesChoice* names);

/// Shows the system's folder browser over `owner`, titled `title` (none when empty), on
/// `start` when that is a directory. Returns the folder chosen, or nothing when the person
/// cancelled or chose no folder of the file system.
std::optional<std::wstring> browseForFolder(HWND owner, const std::wstring& start, const std::wstring& title);

}  // namespace varnick::win
