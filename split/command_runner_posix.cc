#include "command_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

namespace varnick {

namespace {

std::string signalName(int signal) {
  const char* abbreviation = sigabbrev_np(signal);
  const std::string name = abbreviation ? std::string("SIG") + abbreviation : "signal " + std::to_string(signal);
  return name + " (" + strsignal(signal) + ")";
}

CommandEnd endFromStatus(int status) {
  CommandEnd end;
  end.signalled = WIFSIGNALED(status);
  end.code = end.signalled ? WTERMSIG(status) : WEXITSTATUS(status);
  return end;
}

}  // namespace

std::string CommandEnd::text() const {
  std::string text = signalled ? "ended by " + signalName(code) : "exited with status " + std::to_string(code);
  if (!forced) return text;
  const std::string grace = this->grace.count() % 1000 == 0 ? std::to_string(this->grace.count() / 1000) + " s"
                                                             : std::to_string(this->grace.count()) + " ms";
  if (signalled && code == SIGKILL) return text + " after it ignored SIGTERM for " + grace;
  return text + "; processes it started were killed after ignoring SIGTERM for " + grace;
}

int CommandEnd::shellStatus() const { return signalled ? 128 + code : code; }

std::unique_ptr<RunningCommand> RunningCommand::start(const std::string& command, std::string* err) {
  // Processes the command leaves behind when its shell ends become this process's children,
  // not init's, so they are collected here and a group that is gone is really gone.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  // Ignored signals stay ignored across exec (this program ignores SIGPIPE): undo that.
  sigset_t all;
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

  std::string shell = "/bin/sh", dashC = "-c", line = command;
  char* argv[] = {shell.data(), dashC.data(), line.data(), nullptr};
  pid_t pid = -1;
  const int error = posix_spawn(&pid, shell.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    *err = "cannot start " + command + ": " + std::strerror(error);
    return nullptr;
  }
  // A descriptor that tells the shell's end to poll(); glibc's own wrapper is not declared for C++.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
  return std::unique_ptr<RunningCommand>(new RunningCommand(command, pid, pidfd));
}

RunningCommand::RunningCommand(std::string command, pid_t pid, int pidfd)
    : command_(std::move(command)), pid_(pid), pidfd_(pidfd) {}

RunningCommand::~RunningCommand() {
  stop();
  if (pidfd_ >= 0) ::close(pidfd_);
}

void RunningCommand::reap() {
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(-pid_, &status, WNOHANG);
    if (ended <= 0) return;
    if (ended == pid_) end_ = endFromStatus(status);
  }
}

std::optional<CommandEnd> RunningCommand::ended() {
  if (!end_) reap();
  return end_;
}

bool RunningCommand::groupAlive() {
  reap();
  return ::kill(-pid_, 0) == 0 || errno == EPERM;
}

bool RunningCommand::waitForGroupGone(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (auto pause = std::chrono::milliseconds(1);; pause = std::min(pause * 2, std::chrono::milliseconds(20))) {
    if (!groupAlive()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pause);
  }
}

CommandEnd RunningCommand::stop(std::chrono::milliseconds grace) {
  const bool endedBefore = end_.has_value();
  bool forced = false;
  if (groupAlive()) {
    ::kill(-pid_, SIGTERM);
    // A stopped process acts on SIGTERM only once it runs again.
    ::kill(-pid_, SIGCONT);
    if (!waitForGroupGone(grace)) {
      ::kill(-pid_, SIGKILL);
      forced = true;
      waitForGroupGone(std::chrono::seconds(10));
    }
  }
  if (!end_) {
    // The shell is gone or was killed just now: collect its status.
    int status = 0;
    if (::waitpid(pid_, &status, 0) == pid_) end_ = endFromStatus(status);
    if (!end_) end_ = CommandEnd{true, SIGKILL, false, {}};
  }
  if (!endedBefore) {
    end_->forced = forced;
    end_->grace = grace;
  }
  return *end_;
}

}  // namespace varnick
