// The window's open-file dialog component: a preset file name and a filter, shown through the
// dialog seam.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace varnick {

class Dialogs;

/// Returns Qt's name filters for a filter text of "name|patterns" pairs, patterns separated by
/// ";": "PIC|*.S19;*hex|All Files|*.*" gives "PIC (*.S19 *hex)" and "All Files (*)". The
/// pattern "*.*" means every file, with or without a dot, so it becomes "*".
QStringList qtNameFilters(const QString& filter);

/// An open-file dialog that keeps its settings between showings, like a form's component.
class TOpenDialog {
 public:
  /// Makes a dialog that shows itself over `owner` through `dialogs`.
  TOpenDialog(Dialogs& dialogs, QWidget* owner) : dialogs_(dialogs), owner_(owner) {}

  /// Shows the dialog preset to FileName. Returns true and sets FileName to the chosen file's
  /// full path when the person picks or types one; returns false when they cancel.
  bool Execute();

  QString FileName;
  QString Filter;
  int FilterIndex = 1;  ///< 1-based, as in the filter text.

 private:
  Dialogs& dialogs_;
  QWidget* owner_;
};

}  // namespace varnick
