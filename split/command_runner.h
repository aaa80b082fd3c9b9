// Runs the user's own command line (an emulator, say) beside the splits: through the shell, as
// make runs a recipe, in a process group of its own, so that it can be ended together with
// every process it started.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace varnick {

/// How a command ended.
struct CommandEnd {
  bool signalled = false;  ///< Ended by a signal rather than by exiting.
  int code = 0;            ///< The exit status, or the signal's number.
  bool forced = false;     ///< Its group was killed after ignoring the polite signal for `grace`.
  std::chrono::milliseconds grace{0};

  /// Returns the end in words: "exited with status 3", "ended by SIGSEGV (Segmentation fault)",
  /// "ended by SIGKILL (Killed) after it ignored SIGTERM for 2 s".
  std::string text() const;
  /// Returns the exit status a shell would give for it: the status, or 128 plus the signal.
  int shellStatus() const;
};

/// One start of a command line. Its shell runs in a new process group with standard input
/// from /dev/null, output and errors where this process has them, every signal at its default
/// and none blocked. Dropping the object ends the group (see stop()).
class RunningCommand {
 public:
  /// How long stop() lets the command end by itself after the polite signal.
  static constexpr std::chrono::milliseconds kGrace{2000};

  /// Starts `command` with /bin/sh -c. Returns nullptr and says why in *err when it cannot.
  static std::unique_ptr<RunningCommand> start(const std::string& command, std::string* err);
  ~RunningCommand();
  RunningCommand(const RunningCommand&) = delete;
  RunningCommand& operator=(const RunningCommand&) = delete;

  const std::string& command() const { return command_; }
  /// Returns the command's process group (the shell's process id).
  pid_t processGroup() const { return pid_; }
  /// Returns a descriptor that becomes readable once the shell has ended, or -1 when the system
  /// offers none (then ask ended() from time to time).
  int fd() const { return pidfd_; }

  /// Returns how the shell ended once it has, without waiting; nothing while it runs.
  std::optional<CommandEnd> ended();
  /// Returns true while a process of the command's group is still there.
  bool groupAlive();
  /// Ends every process of the group: SIGTERM, then SIGKILL when any is left after `grace`.
  /// Returns how the shell ended (by itself, when it had before).
  CommandEnd stop(std::chrono::milliseconds grace = kGrace);

 private:
  RunningCommand(std::string command, pid_t pid, int pidfd);
  /// Collects the ended processes of the group that are this process's children.
  void reap();
  /// Waits at most `limit` for the group to be gone; returns true when it is.
  bool waitForGroupGone(std::chrono::milliseconds limit);

  std::string command_;
  pid_t pid_;
  int pidfd_;
  std::optional<CommandEnd> end_;
};

}  // namespace varnick
