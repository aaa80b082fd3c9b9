// The emulator loop in the window: the emulator's command line, started on demand and again
// after each split; one remembered reference set; and the ROM files of the target with their
// identities (tooltip, copy) and their marks against the reference.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "command_runner.h"
#include "emulator_loop.h"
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

class LoopPanel : public QWidget, private EmulatorHost {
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
  // What the loop asks of its window: watch the command's end and error output through
  // notifiers, and check on an emulator being ended with a timer.
  void watch(RunningCommand& command) override;
  void stopWatchingEnd() override;
  void drainErrors(RunningCommand& command) override;
  void forget(RunningCommand& command) override;
  void checkStop(bool on) override;
  void askCommand() override;
  /// Watches the target directory, so the marks follow what other programs write there.
  void watchTarget();
  void refreshMarks();
  void showReference();

  LoopPresenter loop_;
  QtLoopDialogs qtDialogs_;
  LoopDialogs* dialogs_ = &qtDialogs_;
  std::function<void(const std::function<void()>&)> guard_;
  std::string targetDirectory_;
  NamesChoice names_ = NamesChoice::Auto;
  std::vector<RomMark> marks_;  ///< The ROM list's rows, in its order.
  QSocketNotifier* endNotifier_ = nullptr;
  QTimer* endPoll_ = nullptr;  ///< Instead of endNotifier_ where the system gives nothing to wait on.
  QSocketNotifier* errorNotifier_ = nullptr;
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
  EmulatorLoop engine_{loop_, *this};  ///< Last: it ends the emulator before the rest goes.
};

}  // namespace varnick
