// The emulator loop's flow, the same in every window: the emulator started on demand, ended
// (in the background when it ignores the polite signal, so the window never blocks), started
// again after a split that the presenter judges good, and noticed when it ends by itself, with
// the last lines of its error output. The window watches the command's end and error output
// and runs a timer, as its toolkit does that, and tells the loop what happens; what it shows
// comes from the LoopPresenter.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "command_runner.h"
#include "loop_presenter.h"

namespace varnick {

/// What the loop asks of the window that hosts it.
class EmulatorHost {
 public:
  virtual ~EmulatorHost() = default;
  /// `command` was started: from now on, tell the loop when its shell ends (noticeEnd) and what it
  /// writes on its standard error (errorOutput).
  virtual void watch(RunningCommand& command) = 0;
  /// The end of the command watched is known, or it is being ended: stop watching its end.
  virtual void stopWatchingEnd() = 0;
  /// Hands the loop (errorOutput) what `command` wrote on its standard error so far, without
  /// waiting.
  virtual void drainErrors(RunningCommand& command) = 0;
  /// `command` is about to be dropped: stop watching its error output.
  virtual void forget(RunningCommand& command) = 0;
  /// While `on`, call EmulatorLoop::stepStop every kStopCheck: an emulator is being ended.
  virtual void checkStop(bool on) = 0;
  /// No command line is set: ask the person for one, and store it in the presenter.
  virtual void askCommand() = 0;
};

class EmulatorLoop {
 public:
  /// How often the window checks on an emulator being ended in the background.
  static constexpr std::chrono::milliseconds kStopCheck{50};
  /// How many of its last error lines the status shows when the emulator ends by itself.
  static constexpr std::size_t kErrorLinesShown = 3;

  /// `presenter` and `host` must outlive the loop.
  EmulatorLoop(LoopPresenter& presenter, EmulatorHost& host);
  /// Ends the emulator and every process it started, waiting out the grace if it must.
  ~EmulatorLoop();
  EmulatorLoop(const EmulatorLoop&) = delete;
  EmulatorLoop& operator=(const EmulatorLoop&) = delete;

  /// Starts the emulator at `now`, ending the running one (and every process it started)
  /// first; one that ignores the polite signal is ended in the background, and the new one
  /// starts after. Without a command line, the person is asked for one first.
  void start(const ClockTime& now);
  /// Ends the running emulator, in the background when it does not end at once; while one is
  /// being ended to start again, only the start again is called off.
  void stop(const ClockTime& now);
  /// What a click on the start button does: stop() while the emulator runs, else start().
  void toggle(const ClockTime& now);
  /// After a split or a round of them (see LoopPresenter::afterSplit): starts the emulator again
  /// when `good`, or leaves it running and says so, naming `waitingOn`.
  void splitDone(bool good, const std::string& waitingOn, const ClockTime& now);
  /// Checks on the emulator being ended; kills what is left once the grace is over.
  void stepStop(const ClockTime& now);
  /// The watched command's shell may have ended: says so once it has.
  void noticeEnd(const ClockTime& now);
  /// What the running emulator wrote on its standard error.
  void errorOutput(std::string_view bytes) { errorTail_.add(bytes); }

  /// Returns true while the emulator runs (has not ended): the start button then stops it.
  bool runs();
  /// Returns the start button as a click on it acts.
  const LoopControlView& startButton() { return runs() ? kStopButton : kStartButton; }
  /// Returns the running emulator (maybe ended by itself), or null.
  RunningCommand* running() const { return running_.get(); }

 private:
  void launch(const std::string& stopped, const ClockTime& now);
  void beginStop(bool thenStart, const ClockTime& now);
  /// Returns true once the emulator being ended is gone (and goes on as beginStop was told).
  bool finishStop(bool force, const ClockTime& now);

  LoopPresenter& presenter_;
  EmulatorHost& host_;
  std::unique_ptr<RunningCommand> running_;
  std::unique_ptr<RunningCommand> stopping_;  ///< Being ended in the background.
  bool endNoticed_ = false;     ///< The running one's end was told.
  bool startAfterStop_ = false;
  bool stoppedByUs_ = false;    ///< It ran when stopping began (had not ended by itself).
  std::chrono::steady_clock::time_point stopAsked_;
  OutputTail errorTail_;        ///< The end of the running emulator's error output.
};

}  // namespace varnick
