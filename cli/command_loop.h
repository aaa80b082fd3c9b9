// --run: the user's command (an emulator), started after a good run and, with --watch, started
// again after each later one, so it always runs the ROM files just written.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "command_runner.h"

namespace varnick {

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
  /// Returns true while a started command is held (running, or ended and not yet finished()).
  bool holds() const { return running_ != nullptr; }
  /// Returns what becomes ready when the running command ends (see RunningCommand::endWait),
  /// or kNoWait: none runs, its end was told, or the system offers nothing to wait on.
  NativeWait endWait() const;
  /// Says how the command ended, once, if it ended by itself; call when endWait() is ready.
  void noticeEnd();
  /// Once the held command's shell has ended: ends what it left behind, lets go of it and
  /// returns its status as a shell gives it; nothing while it runs or when none is held.
  std::optional<int> finished();
  /// Ends the running command and every process it started.
  void stop();

 private:
  std::string command_;
  bool quiet_;
  std::string (*timeOfDay_)();
  std::ostream& (*errorLine_)();
  std::unique_ptr<RunningCommand> running_;
  bool endSaid_ = false;  ///< The running command's end by itself was told.
};

}  // namespace varnick
