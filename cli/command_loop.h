// --run: the user's command (an emulator), started after a good run and, with --watch, started
// again after each later one, so it always runs the ROM files just written.
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "command_runner.h"

namespace varnick {

/// Returns whether this build can run the user's command (--run): false on Windows.
bool commandLoopBuilt();

/// Keeps the one running copy of the command and tells what becomes of it: "--- TIME" lines on
/// standard output (unless quiet), and on standard error what the user must know even then.
class CommandLoop {
 public:
  /// `timeOfDay` gives the time stamp of the report lines; `errorLine` starts a line on
  /// standard error (with a time stamp where the program wants one).
  CommandLoop(std::string command, bool quiet, std::string (*timeOfDay)(), std::ostream& (*errorLine)());
  ~CommandLoop();

  /// After a run: when `good` (every split loaded and wrote its ROM files) ends the running
  /// command and starts it anew; otherwise leaves it running on the last good ROM files and
  /// says so. Returns false when the command could not be started (said on standard error).
  bool afterRun(bool good);
  /// Returns a descriptor that becomes readable when the running command ends, or -1.
  int fd() const;
  /// Says how the command ended, once, if it ended by itself; call when fd() is readable.
  void noticeEnd();
  /// Ends the running command and every process it started.
  void stop();
  /// Waits for the command to end, or for a signal on `stopSignals` (a signalfd), which ends it.
  /// Returns the command's status as a shell gives it, or 128 plus the signal's number; when
  /// no command runs, 128 plus the number of a signal that came meanwhile, else 1.
  int waitForCommand(int stopSignals);

 private:
  std::string command_;
  bool quiet_;
  std::string (*timeOfDay_)();
  std::ostream& (*errorLine_)();
  std::unique_ptr<RunningCommand> running_;
  bool endSaid_ = false;  ///< The running command's end by itself was told.
};

}  // namespace varnick
