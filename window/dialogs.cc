#include "dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "select_dir_dlg.h"

namespace varnick {

QString errorBoxText(const QString& message) {
  return QString::fromStdString(errorBoxText(message.toStdString()));
}

void showException(Dialogs& dialogs, QWidget* parent, const QString& message,
                   const QString& details) {
  dialogs.showError(parent, QString::fromUtf8(kApplicationTitle), errorBoxText(message), details);
}

std::unique_ptr<QFileDialog> QtDialogs::makeOpenFileDialog(QWidget* parent,
                                                           const OpenFileRequest& request) {
  auto dialog = std::make_unique<QFileDialog>(parent);
  // Qt's own dialog on every desktop: it filters names ignoring case and accepts a typed
  // name of a file that does not exist yet.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setOption(QFileDialog::HideNameFilterDetails);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setNameFilters(request.nameFilters);
  if (request.selectedFilter >= 0 && request.selectedFilter < request.nameFilters.size())
    dialog->selectNameFilter(request.nameFilters[request.selectedFilter]);

  // The preset names the last file chosen (or a pattern): open in its directory with the
  // file selected, or in the home directory when that directory is gone.
  const QFileInfo preset(request.fileName);
  const QDir presetDir = preset.absoluteDir();
  dialog->setDirectory(!request.fileName.isEmpty() && presetDir.exists() ? presetDir.path()
                                                                         : QDir::homePath());
  const QString name = preset.fileName();
  if (!name.isEmpty() && !name.contains(u'*') && !name.contains(u'?')) dialog->selectFile(name);
  return dialog;
}

std::optional<QString> QtDialogs::openFile(QWidget* parent, const OpenFileRequest& request) {
  const auto dialog = makeOpenFileDialog(parent, request);
  if (dialog->exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog->selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return QFileInfo(files.first()).absoluteFilePath();
}

std::optional<QString> QtDialogs::selectDirectory(QWidget* parent, const QString& startDirectory,
                                                  NamesChoice* names) {
  SelectDirDlg dialog(parent, startDirectory, *names);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  *names = dialog.names();
  return dialog.directory();
}

void QtDialogs::showError(QWidget* parent, const QString& caption, const QString& text,
                          const QString& details) {
  QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  // Always rich text, escaped: a path in the reason is shown as it is, never as markup.
  if (!details.isEmpty())
    box.setInformativeText(QStringLiteral("<p>%1</p>").arg(details.toHtmlEscaped()));
  box.exec();
}

}  // namespace varnick
