/*
 * Converts "name|patterns" filter text to Qt's form and shows the dialog through the seam,
 * changing FileName only when a file was chosen.
 */
#include "open_dialog.h"

#include "dialogs.h"

namespace varnick {

QStringList qtNameFilters(const QString& filter) {
  const QStringList parts = filter.split(u'|');
  QStringList filters;
  // A last name without patterns is dropped: "A|*.x|B" has three parts, so i = 2 ends the loop.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
    for (QString& pattern : patterns) {
      pattern = pattern.trimmed();
      if (pattern == u"*.*") pattern = QStringLiteral("*");
    }
    filters << QStringLiteral("%1 (%2)").arg(parts[i].trimmed(), patterns.join(u' '));
  }
  return filters;
}

bool TOpenDialog::Execute() {
  const OpenFileRequest request{FileName, qtNameFilters(Filter), FilterIndex - 1};
  const auto chosen = dialogs_.openFile(owner_, request);
  if (!chosen) return false;
  FileName = *chosen;
  return true;
}

}  // namespace varnick
