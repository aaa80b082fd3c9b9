/*
 * Asks the loop's two questions in Qt's dialogs and turns a cancelled one into nothing, so that
 * the caller can keep what it has stored. The current reference goes through the system's bytes
 * just to find where the dialog starts.
 */
#include "loop_dialogs.h"

#include <QFileDialog>
#include <QInputDialog>

#include "local_path.h"
#include "open_dialog.h"

namespace varnick {

std::optional<QString> QtLoopDialogs::askCommand(QWidget* parent, const QString& current) {
  bool ok = false;
  const QString command =
      QInputDialog::getText(parent, QString::fromUtf8(kCommandDialogTitle), QString::fromStdString(commandDialogPrompt()),
                            QLineEdit::Normal, current, &ok);
  // `ok`, not the text, tells a cancel from an accepted empty line, which means no command.
  if (!ok) return std::nullopt;
  return command.trimmed();
}

std::optional<QString> QtLoopDialogs::chooseReference(QWidget* parent, ReferenceKind kind, const QString& current) {
  const QString title = QString::fromUtf8(referenceDialogTitle(kind));
  const QString start = fromLocalPath(referenceDialogStart(toLocalPath(current)));
  const QString chosen =
      kind == ReferenceKind::Directory
          ? QFileDialog::getExistingDirectory(parent, title, start)
          : QFileDialog::getOpenFileName(parent, title, start,
                                         qtNameFilters(QString::fromUtf8(kZipArchiveFilter)).join(u";;"));
  if (chosen.isEmpty()) return std::nullopt;
  return chosen;
}

}  // namespace varnick
