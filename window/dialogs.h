// The one seam through which the window asks a person something: a file to open, a directory,
// and the error box. The window knows only this interface, so tests answer it without a person.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

#include "presenter.h"

class QFileDialog;
class QWidget;

namespace varnick {

/// Returns `message` as an error box shows it: with a full stop added when its last character
/// sorts after "." (so "Parse error." and "Stop!" stay as they are).
QString errorBoxText(const QString& message);

/// What the open-file dialog starts with.
struct OpenFileRequest {
  QString fileName;         ///< The preset: a file, or a pattern such as "/home/me/*.S19".
  QStringList nameFilters;  ///< Qt name filters, e.g. "PIC (*.S19 *hex)".
  int selectedFilter = 0;   ///< Index into nameFilters of the filter selected at first.
};

/// The modal dialogs of the program.
class Dialogs {
 public:
  virtual ~Dialogs() = default;

  /// Returns the full path of the file the person chose or typed (it need not exist), or
  /// nothing when they cancelled.
  virtual std::optional<QString> openFile(QWidget* parent, const OpenFileRequest& request) = 0;

  /// Returns the directory the person chose, which exists by then, or nothing when they
  /// cancelled. *names is the ROM file names offered at first, and those chosen when they did
  /// not cancel.
  virtual std::optional<QString> selectDirectory(QWidget* parent, const QString& startDirectory,
                                                 NamesChoice* names) = 0;

  /// Shows `text` in an error box with `caption`, an error icon and an OK button; `details`
  /// (the system's reason, when known) stands below it in smaller type.
  virtual void showError(QWidget* parent, const QString& caption, const QString& text,
                         const QString& details) = 0;
};

/// Shows the message of an exception that ended an action in the application's error box,
/// with `details` (the system's reason, when known) below it.
void showException(Dialogs& dialogs, QWidget* parent, const QString& message,
                   const QString& details = {});

/// The dialogs a person sees: Qt's file dialog, the directory chooser, a message box.
class QtDialogs final : public Dialogs {
 public:
  std::optional<QString> openFile(QWidget* parent, const OpenFileRequest& request) override;
  std::optional<QString> selectDirectory(QWidget* parent, const QString& startDirectory,
                                         NamesChoice* names) override;
  void showError(QWidget* parent, const QString& caption, const QString& text,
                 const QString& details) override;

  /// Returns the file dialog that openFile shows, set up for `request` but not shown.
  static std::unique_ptr<QFileDialog> makeOpenFileDialog(QWidget* parent,
                                                         const OpenFileRequest& request);
};

}  // namespace varnick
