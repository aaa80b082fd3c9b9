// The one seam through which the Windows window asks a person something: a file to open, a
// directory, the error box, and the emulator loop's command line and reference set. The window
// knows only this interface, so tests answer it without a person. Texts are UTF-8; paths are
// the programs' narrow paths (UTF-8 by their manifest).
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "loop_presenter.h"
#include "rom_split.h"

namespace varnick::win {

/// Returns the filter of the open-file dialog for a filter text of "name|patterns" pairs:
/// each name and its patterns ended by a NUL, and the list by another. A pattern's choice of
/// one letter in either case ("[Zz]") becomes the letter: the dialog matches without case.
std::wstring openFileFilter(const std::string& filter);

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  /// Returns the full path of the file the person chose or typed (it need not exist), or
  /// nothing when they cancelled. The dialog starts on `preset`: a file, or a pattern.
  virtual std::optional<std::string> openFile(HWND owner, const std::string& preset) = 0;

  /// Returns the directory the person chose, which exists by then, or nothing when they
  /// cancelled. A typed directory that does not exist is created, with its missing parents,
  /// once they agree. *names is the ROM file names offered at first, and those chosen when
  /// they did not cancel.
  virtual std::optional<std::string> selectDirectory(HWND owner, const std::string& startDirectory,
                                                     NamesChoice* names) = 0;

  /// Shows `text` in the application's error box, with `details` (the system's reason, when
  /// known) below it.
  virtual void showError(HWND owner, const std::string& text, const std::string& details) = 0;

  /// Returns the emulator's command line the person typed, without blanks around it (empty:
  /// none), or nothing when they cancelled. The box starts with `current`.
  virtual std::optional<std::string> askCommand(HWND owner, const std::string& current) = 0;

  /// Returns the reference set of `kind` (a zip archive or a directory) the person chose, or
  /// nothing when they cancelled. The dialog starts where the set `current` lies.
  virtual std::optional<std::string> chooseReference(HWND owner, ReferenceKind kind, const std::string& current) = 0;
};

/// The dialogs a person sees: the system's open-file dialog, the directory chooser of
/// select_dir_dlg.h, a message box, a line of text for the command and the system's folder
/// browser.
class NativeDialogs final : public Dialogs {
 public:
  std::optional<std::string> openFile(HWND owner, const std::string& preset) override;
  std::optional<std::string> selectDirectory(HWND owner, const std::string& startDirectory,
                                             NamesChoice* names) override;
  void showError(HWND owner, const std::string& text, const std::string& details) override;
  std::optional<std::string> askCommand(HWND owner, const std::string& current) override;
  std::optional<std::string> chooseReference(HWND owner, ReferenceKind kind, const std::string& current) override;
};

}  // namespace varnick::win
