#include "loop_dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>

namespace varnick {

std::optional<QString> QtLoopDialogs::askCommand(QWidget* parent, const QString& current) {
  bool ok = false;
  const QString command = QInputDialog::getText(
      parent, QStringLiteral("Emulator"),
      QStringLiteral("Command line, run with /bin/sh -c on the ROM files just written\n"
                     "(for example: mame board -window -rompath ~/mame/roms):"),
      QLineEdit::Normal, current, &ok);
  if (!ok) return std::nullopt;
  return command.trimmed();
}

std::optional<QString> QtLoopDialogs::chooseReference(QWidget* parent, ReferenceKind kind, const QString& current) {
  const QString start = current.isEmpty() ? QString() : QFileInfo(current).absolutePath();
  const QString chosen =
      kind == ReferenceKind::Directory
          ? QFileDialog::getExistingDirectory(parent, QStringLiteral("Reference ROM set (directory)"), start)
          : QFileDialog::getOpenFileName(parent, QStringLiteral("Reference ROM set (zip archive)"), start,
                                         QStringLiteral("Zip archives (*.zip *.ZIP);;All Files (*)"));
  if (chosen.isEmpty()) return std::nullopt;
  return chosen;
}

}  // namespace varnick
