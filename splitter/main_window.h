// The program's one window: the target directory at the top, "Target Path" and the three
// split buttons, and a status line that says what the last split did.
#pragma once

#include <QWidget>

#include <string>

#include "open_dialog.h"
#include "rom_split.h"

class QLabel;
class QPushButton;

namespace varnick {

class Dialogs;

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  /// Makes the window; every question it asks a person goes through `dialogs`.
  explicit TForm1(Dialogs& dialogs, QWidget* parent = nullptr);

  QPushButton* Button1;
  QLabel* Label1;
  TOpenDialog FlashFileOpenDialog;
  QPushButton* Button2;
  QPushButton* Button3;
  QPushButton* Button4;
  QLabel* Label2;
  QLabel* Label3;
  QLabel* Label4;
  QLabel* Label5;
  QLabel* StatusLabel;

  /// "Split": asks for the main-code file and splits it into the target directory.
  void Button1Click();
  /// "Split MPageHi": asks for the page-Hi file and writes the high page of the paged ROM.
  void Button2Click();
  /// "Split Sound": asks for the sound-code file and splits it.
  void Button3Click();
  /// "Target Path": asks for the target directory, stores it and uses it from now on.
  void Button4Click();
  /// Reads the stored target directory and shows it.
  void FormShow();

  /// Returns the directory the split buttons write into.
  const std::string& targetDirectory() const { return targetDirectory_; }
  /// Returns the whole text of the status line (the label may show it shortened).
  QString statusText() const { return statusText_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  using SplitAction = SplitResult (RomSplitter::*)(const std::string& source,
                                                   const std::string& targetDirectory);

  /// Runs `handler`; an exception that ends it is shown in the error box (with the system's
  /// reason, when known), and the window goes on running.
  void handleEvent(void (TForm1::*handler)());
  void runSplitButton(const char* key, SplitAction action);
  void setTargetDirectory(const std::string& directory);
  void showStatus(const QString& source, const SplitResult& result);

  Dialogs& dialogs_;
  RomSplitter splitter_;
  std::string targetDirectory_;
  QString statusText_;
};

}  // namespace varnick
