// Runs the user's own command line (an emulator, say) beside the splits: through the shell, as
// make runs a recipe, in a process group of its own, so that it can be ended together with
// every process it started, even those that left the group.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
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
/// and none blocked. The shell is killed (SIGKILL) when the thread that started it ends, so a
/// program killed outright does not leave it running. Dropping the object ends the command's
/// processes (see stop()).
///
/// This process becomes a subreaper: a process the command started whose parent ends (a
/// daemon that double-forked or called setsid, say) becomes this process's child instead of
/// init's. Every child of this process that is not the shell of a RunningCommand is taken as
/// left behind by a command; stop() ends those too. A program that uses this class must
/// therefore start no other children of its own.
class RunningCommand {
 public:
  /// How long stop() lets the command end by itself after the polite signal.
  static constexpr std::chrono::milliseconds kGrace{2000};

  /// Starts `command` with /bin/sh -c. Returns nullptr and says why in *err when it cannot.
  /// With `keepErrors`, the command's standard error goes into a pipe whose reading end is
  /// errorFd(), for a caller that shows what it said (and passes it on).
  static std::unique_ptr<RunningCommand> start(const std::string& command, std::string* err,
                                               bool keepErrors = false);
  ~RunningCommand();
  RunningCommand(const RunningCommand&) = delete;
  RunningCommand& operator=(const RunningCommand&) = delete;

  const std::string& command() const { return command_; }
  /// Returns the command's process group (the shell's process id).
  pid_t processGroup() const { return pid_; }
  /// Returns a descriptor that becomes readable once the shell has ended, or -1 when the system
  /// offers none (then ask ended() from time to time).
  int fd() const { return pidfd_; }
  /// Returns the reading end of the command's standard error (non-blocking), or -1 when it was
  /// not kept. It must be read while the command runs, or a command that says much waits.
  int errorFd() const { return errorFd_; }

  /// Returns how the shell ended once it has, without waiting; nothing while it runs.
  std::optional<CommandEnd> ended();
  /// Returns true while a process of the command's group is still there.
  bool groupAlive();
  /// Ends every process of the group and every process left behind (see above): SIGTERM,
  /// then SIGKILL when any is left after `grace`; collects them all. Returns how the shell
  /// ended (by itself, when it had before).
  CommandEnd stop(std::chrono::milliseconds grace = kGrace);

  /// Ends the command as stop() does without waiting, for a caller that must not block (a
  /// window): requestStop() sends the polite signal; then stopStep() is asked from time to time
  /// and returns how the shell ended once every process is gone, nothing while any is left.
  /// Given `force` (the grace is over), it kills what is left, collects it and returns.
  void requestStop();
  std::optional<CommandEnd> stopStep(bool force, std::chrono::milliseconds grace = kGrace);

  /// Collects every process left behind by a command (see above) that has ended, so that none
  /// stays a zombie. Call when SIGCHLD comes; stop() and ended() call it too.
  static void collectLeftBehind();

 private:
  RunningCommand(std::string command, pid_t pid, int pidfd, int errorFd);
  /// Collects the ended processes of the group that are this process's children, and those
  /// left behind.
  void reap();
  /// Sends `signal` to the group and to every process left behind, those not yet in *sent
  /// (which records the group as its negative id), and records them there.
  void signalAll(int signal, std::set<pid_t>* sent);
  /// Waits at most `limit` for the group and every process left behind to be gone, sending
  /// `signal` to those left behind meanwhile; returns true when all are gone.
  bool waitForAllGone(std::chrono::milliseconds limit, int signal, std::set<pid_t>* sent);
  /// Collects the shell's status once it is gone (or was killed), and notes how it was ended.
  CommandEnd finishStop(bool endedBefore, bool forced, std::chrono::milliseconds grace);

  std::string command_;
  pid_t pid_;
  int pidfd_;
  int errorFd_;
  std::optional<CommandEnd> end_;
  bool endedBeforeStop_ = false;   ///< The shell had ended by itself before requestStop().
  std::set<pid_t> termed_;         ///< Sent SIGTERM by requestStop() and stopStep().
};

}  // namespace varnick
