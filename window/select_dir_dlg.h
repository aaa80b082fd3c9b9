// The directory chooser of "Target Path": browse to a directory or type the name of one,
// which is created (with its missing parents) once the person agrees.
#pragma once

#include <QDialog>
#include <QString>

#include "rom_split.h"

class QComboBox;
class QDialogButtonBox;
class QFileSystemModel;
class QLineEdit;
class QTreeView;

namespace varnick {

/// Returns why `directory` cannot take ROM files because of its name (too long for the split
/// actions), or an empty text when its name will do.
QString targetDirectoryProblem(const QString& directory);

class SelectDirDlg : public QDialog {
  Q_OBJECT

 public:
  /// Makes the chooser, opened at `startDirectory` (or the home directory when that is gone),
  /// with `names` chosen as the ROM file names.
  SelectDirDlg(QWidget* parent, const QString& startDirectory, NamesChoice names = NamesChoice::Auto);

  /// Returns the directory accepted with OK, absolute and cleaned; empty before that.
  QString directory() const { return directory_; }
  /// Returns the ROM file names chosen.
  NamesChoice names() const;

  /// Returns the text the Help button shows.
  static QString helpText();

  /// Accepts the typed or selected directory when it exists, or once it has been created;
  /// otherwise the chooser stays open.
  void accept() override;

  QLineEdit* directoryEdit() const { return edit_; }
  QComboBox* namesBox() const { return names_; }
  QDialogButtonBox* buttonBox() const { return buttons_; }

 protected:
  /// Returns true when the person agrees to create the missing `directory`.
  virtual bool confirmCreate(const QString& directory);
  /// Shows `text` as a warning over the chooser.
  virtual void warn(const QString& text);
  /// Shows helpText().
  virtual void showHelp();

  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  /// Returns the typed name as an absolute path: "~" is the home directory, and a relative
  /// name lies in the directory selected in the tree.
  QString typedDirectory() const;
  QString selectedTreeDirectory() const;
  void showDirectory(const QString& path);
  void scrollToSelection();

  QFileSystemModel* model_;
  QTreeView* tree_;
  QLineEdit* edit_;
  QComboBox* names_;
  QDialogButtonBox* buttons_;
  QString directory_;
  bool followSelection_ = true;  ///< Until the person scrolls or clicks in the tree.
};

}  // namespace varnick
