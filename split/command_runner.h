// Runs the user's own command line (an emulator, say) beside the splits: through the system's
// shell, as make runs a recipe (/bin/sh -c on Linux, cmd.exe /c on Windows), so that it can be
// ended together with every process it started, even those that left it: on Linux a process
// group of its own, on Windows a job object that holds every process the command starts.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace varnick {

/// Something a caller can wait on with the system's own wait: a descriptor for poll() (or a
/// QSocketNotifier) on Linux, a HANDLE for WaitForMultipleObjects on Windows.
using NativeWait = std::intptr_t;
/// No such thing to wait on: look again from time to time instead.
inline constexpr NativeWait kNoWait = -1;

/// How a command ended.
struct CommandEnd {
  /// Linux: ended by a signal rather than by exiting. Windows: ended from outside (its job
  /// was terminated) rather than by exiting.
  bool signalled = false;
  /// The exit status (on Windows the whole exit code, which may be a crash's NTSTATUS), or
  /// the signal's number.
  int code = 0;
  bool forced = false;  ///< Its processes were killed after ignoring the polite request for `grace`.
  std::chrono::milliseconds grace{0};
  /// The polite request reached it. Always on Linux (SIGTERM); on Windows false when it had no
  /// window to close and no console to send Ctrl-Break to, so nothing could be asked.
  bool asked = true;

  /// Returns the end in words: "exited with status 3", "ended by SIGSEGV (Segmentation fault)",
  /// "ended by SIGKILL (Killed) after it ignored SIGTERM for 2 s"; on Windows "ended by an
  /// access violation (0xC0000005)", "ended after it ignored the request to close for 2 s",
  /// "ended after 2 s, as nothing of it could be asked to close (...)".
  std::string text() const;
  /// Returns the exit status a shell would give for it: the status, or 128 plus the signal
  /// (Windows: the exit code).
  int shellStatus() const;
};

/// One start of a command line. Its shell runs with standard input from the null device,
/// output and errors where this process has them (errors into a pipe when kept).
///
/// Linux: the shell runs in a new process group, every signal at its default and none blocked;
/// it is killed (SIGKILL) when the thread that started it ends, so a program killed outright
/// does not leave it running. This process becomes a subreaper: a process the command started
/// whose parent ends (a daemon that double-forked or called setsid, say) becomes this process's
/// child instead of init's. Every child of this process that is not the shell of a
/// RunningCommand is taken as left behind by a command; stop() ends those too. A program that
/// uses this class must therefore start no other children of its own.
///
/// Windows: the shell runs in a new console process group, inside a job object that every
/// process it starts joins and that is killed whole when this process ends, however it ends.
/// The polite request is WM_CLOSE to the windows of its processes (a program saves its settings
/// and ends); only a command with no window to ask gets Ctrl-Break instead, on this process's
/// console, since a program's default Ctrl-Break handler ends it before it could close.
///
/// Dropping the object ends the command's processes (see stop()).
class RunningCommand {
 public:
  /// How long stop() lets the command end by itself after the polite request.
  static constexpr std::chrono::milliseconds kGrace{2000};

  /// Starts `command` with the system's shell. Returns nullptr and says why in *err when it
  /// cannot. With `keepErrors`, the command's standard error goes into a pipe, which
  /// readErrors() reads, for a caller that shows what it said (and passes it on).
  static std::unique_ptr<RunningCommand> start(const std::string& command, std::string* err,
                                               bool keepErrors = false);
  ~RunningCommand();
  RunningCommand(const RunningCommand&) = delete;
  RunningCommand& operator=(const RunningCommand&) = delete;

  const std::string& command() const { return command_; }
  /// Returns what names the command's processes: the process group on Linux, the shell's
  /// process id on Windows (both the shell's process id).
  std::int64_t processGroup() const;
  /// Returns what becomes ready once the shell has ended (Linux: a descriptor that becomes
  /// readable; Windows: the shell's process handle, signalled), or kNoWait when the system
  /// offers none (then ask ended() from time to time).
  NativeWait endWait() const;
  /// Returns what becomes ready when the command wrote to its kept standard error (Linux: the
  /// pipe's reading end, readable), or kNoWait when errors are not kept or the system offers
  /// nothing to wait on (Windows: ask readErrors() from time to time).
  NativeWait errorWait() const;
  /// Returns, without waiting, what the command wrote on its kept standard error since the last
  /// call: "" when nothing, or when errors are not kept. Sets *closed (when given) to whether
  /// every writer has closed it, after which nothing more comes. It must be read while the
  /// command runs, or a command that says much waits.
  std::string readErrors(bool* closed = nullptr);

  /// Returns how the shell ended once it has, without waiting; nothing while it runs.
  std::optional<CommandEnd> ended();
  /// Returns true while a process of the command is still there.
  bool groupAlive();
  /// Ends every process of the command: the polite request (Linux: SIGTERM to the group and to
  /// every process left behind; Windows: WM_CLOSE to its windows, or Ctrl-Break to its console
  /// process group), then kills what is left after `grace`; collects them all. Returns how
  /// the shell ended (by itself, when it had before).
  CommandEnd stop(std::chrono::milliseconds grace = kGrace);

  /// Ends the command as stop() does without waiting, for a caller that must not block (a
  /// window): requestStop() makes the polite request; then stopStep() is asked from time to time
  /// and returns how the shell ended once every process is gone, nothing while any is left.
  /// Given `force` (the grace is over), it kills what is left, collects it and returns.
  void requestStop();
  std::optional<CommandEnd> stopStep(bool force, std::chrono::milliseconds grace = kGrace);

  /// Collects every process left behind by a command (see above) that has ended, so that none
  /// stays a zombie. Call when SIGCHLD comes; stop() and ended() call it too. Does nothing on
  /// Windows, where the job holds every process.
  static void collectLeftBehind();

 private:
  /// What each platform keeps of a running command (command_runner_posix.cc, _win.cc).
  struct Platform;
  RunningCommand(std::string command, std::unique_ptr<Platform> platform);

  std::string command_;
  std::unique_ptr<Platform> platform_;
};

}  // namespace varnick
