// The emulator loop in the window: the emulator's command line, started on demand and again
// after each split; one remembered reference set; and the ROM files of the target with their
// identities (tooltip, copy) and their marks against the reference.
#pragma once

#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "command_runner.h"
#include "loop_dialogs.h"
#include "loop_presenter.h"
#include "rom_marks.h"

class QCheckBox;
class QFileSystemWatcher;
class QLabel;
class QPushButton;
class QSocketNotifier;
class QTimer;
class QTreeWidget;

namespace varnick {

class LoopPanel : public QWidget {
  Q_OBJECT

 public:
  /// The panel keeps what it is told in `settings`, which must outlive it.
  explicit LoopPanel(SettingsStore& settings, QWidget* parent = nullptr);
  /// Ends the emulator and every process it started.
  ~LoopPanel() override;

  /// Reads the emulator's command line, the restart box and the reference set from the settings.
  void load();
  /// Lists the ROM files of `directory`, under the names `names` chooses there.
  void setTargetDirectory(const std::string& directory, NamesChoice names);
  /// After a split or a round of them: lists the ROM files anew and, when `good` (every ROM file
  /// written, every watched file's newest text loaded) and the restart box is ticked, starts the
  /// emulator again on them; otherwise leaves it running, and says so, naming `waitingOn`, the
  /// file that does not load, when it is not the split just run.
  void splitDone(bool good, const std::string& waitingOn = {});
  /// Starts the emulator, ending the running one (and every process it started) first; one
  /// that ignores the polite signal is ended in the background, and the new one starts after.
  void startEmulator();
  /// Ends the running emulator and every process it started, in the background when it does
  /// not end at once.
  void stopEmulator();

  /// Runs the panel's handlers through `guard`, which shows what an exception says.
  void setGuard(std::function<void(const std::function<void()>&)> guard) { guard_ = std::move(guard); }
  /// Helper for tests: asks `dialogs` instead of a person.
  void setDialogs(LoopDialogs& dialogs) { dialogs_ = &dialogs; }

  /// Returns what the panel says about the emulator.
  QString emulatorStatus() const;
  /// Returns the running emulator's process group, or 0.
  std::int64_t emulatorGroup() const;
  QCheckBox* restartBox() const { return restartBox_; }
  /// Returns the button that starts the emulator, and stops it while it runs.
  QPushButton* startButton() const { return startButton_; }
  /// Returns the line that sums up the ROM list's marks.
  QLabel* marksSummary() const { return summary_; }
  QTreeWidget* romList() const { return romList_; }
  /// Puts the identities of the selected ROM files (all when none is selected) on the clipboard.
  void copyHashes();
  /// Asks for the emulator's command line and stores it.
  void chooseCommand();
  /// Asks for a reference set of `kind` and stores it.
  void chooseReference(ReferenceKind kind);

 signals:
  /// The panel's height changed: the window lays itself out anew.
  void heightChanged();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void guarded(const std::function<void()>& handler);
  /// Shows the presenter's status line, and the start and stop buttons as a click on them acts.
  void showStatus();
  /// Tells the window when the panel's height changed.
  void fitHeight();
  /// Starts the command, telling how the one before ended (`stopped`, or empty).
  void launch(const std::string& stopped);
  /// Starts ending the running emulator; `thenStart`: launches it again once that is over.
  void beginStop(bool thenStart);
  /// Checks on the emulator being ended; with `force`, kills what is left. Returns true once
  /// it is over (and goes on as beginStop was told).
  bool stepStop(bool force);
  /// Watches the target directory, so the marks follow what other programs write there.
  void watchTarget();
  /// Says so once the running emulator has ended by itself.
  void noticeEnd();
  /// Reads what `command` wrote on its error output without waiting: passes it on to the
  /// window's own standard error and keeps its end.
  void drainErrors(RunningCommand& command);
  void refreshMarks();
  void showReference();

  LoopPresenter loop_;
  QtLoopDialogs qtDialogs_;
  LoopDialogs* dialogs_ = &qtDialogs_;
  std::function<void(const std::function<void()>&)> guard_;
  std::string targetDirectory_;
  NamesChoice names_ = NamesChoice::Auto;
  std::vector<RomMark> marks_;  ///< The ROM list's rows, in its order.
  std::unique_ptr<RunningCommand> running_;
  std::unique_ptr<RunningCommand> stopping_;  ///< Being ended in the background.
  bool startAfterStop_ = false;
  bool stoppedByUs_ = false;  ///< It ran when stopping began (had not ended by itself).
  std::chrono::steady_clock::time_point stopAsked_;
  QSocketNotifier* endNotifier_ = nullptr;
  QSocketNotifier* errorNotifier_ = nullptr;
  OutputTail errorTail_;  ///< The end of the running emulator's error output.
  static constexpr std::size_t kErrorLinesShown = 3;
  QPushButton* startButton_;
  QCheckBox* restartBox_;
  QLabel* status_;
  QLabel* referenceLabel_;
  QLabel* summary_;
  QTreeWidget* romList_;
  QPushButton* copyButton_;
  QFileSystemWatcher* targetWatch_;
  QTimer* marksTimer_;  ///< Gathers a burst of changes in the target into one refresh.
  QTimer* stopTimer_;   ///< Checks on an emulator being ended in the background.
};

}  // namespace varnick
