// The program's one window: the target directory at the top, "Target Path" and the three
// split buttons, and below them a panel with the last result of each split button.
#pragma once

#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "open_dialog.h"
#include "presenter.h"
#include "window_watch.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QSocketNotifier;

namespace varnick {

class Dialogs;
class LoopPanel;
class ResultPanel;
class SettingsStore;

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  /// Makes the window; every question it asks a person goes through `dialogs`, and what it
  /// remembers goes to `settings`. Both must outlive the window.
  TForm1(Dialogs& dialogs, SettingsStore& settings, QWidget* parent = nullptr);
  ~TForm1() override;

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
  const std::string& targetDirectory() const { return presenter_.targetDirectory(); }
  /// Returns the panel that shows the splits' results.
  ResultPanel* resultPanel() const { return resultPanel_; }
  /// Returns the area that holds the panel and scrolls it when the screen is too small for it.
  QScrollArea* resultArea() const { return resultArea_; }
  /// Returns the box "Split again when a file changes".
  QCheckBox* watchBox() const { return watchBox_; }
  /// Returns the line below the box that names the files watched.
  QLabel* watchLabel() const { return watchLabel_; }
  /// Returns the emulator loop's panel: the emulator, the reference set, the ROM files' marks.
  LoopPanel* loopPanel() const { return loopPanel_; }

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  /// Runs `handler`; an exception that ends it is shown in the error box (with the system's
  /// reason, when known), and the window goes on running.
  void handleEvent(const std::function<void()>& handler);
  void runSplitButton(SplitKind kind);
  /// Remembers `source` as the file of `kind`'s button and splits it.
  void splitDroppedFile(SplitKind kind, const QString& source);
  /// Shows what the presenter now holds: the target directory and the result panel; watches
  /// anew when `watchChanged`.
  void showState(bool watchChanged);
  /// Shows a split's result and lets the emulator loop act on it.
  void splitDone(bool watchChanged);
  /// Lets the emulator loop act on the split that just ran, if one ran.
  void tellLoop();
  /// Fits the window's height to the result panel, as far as the screen has room; the panel
  /// scrolls beyond that.
  void fitToResults();
  /// Watches the files last split by each button while the watch box is ticked.
  void updateWatch();
  /// Splits again each watched file that changed and is complete; waits for the others.
  void splitChangedFiles();
  void scheduleWatchCheck();
  /// Reads what the watch was told, and looks at the files themselves (a notification may be
  /// lost); unticks the box and throws when it cannot go on.
  void readWatch();
  /// Unticks the watch box without remembering it, and stops watching.
  void stopWatch();
  /// Shows below the watch box, while it is ticked, the files watched (whole paths in the
  /// tooltip).
  void showWatched(const std::vector<std::string>& sources);

  Dialogs& dialogs_;
  WindowPresenter presenter_;
  QCheckBox* watchBox_;
  QLabel* watchLabel_;
  QScrollArea* resultArea_;
  ResultPanel* resultPanel_;
  LoopPanel* loopPanel_;
  WindowWatch watch_;
  QSocketNotifier* watchNotifier_ = nullptr;
  QTimer watchTimer_;
  QTimer verifyTimer_;  ///< Looks at the watched files themselves from time to time.
};

}  // namespace varnick
