#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>

#include "stop_signals.h"

namespace varnick::cli {
namespace {

/// Returns the signals that end a watch or a wait for the command: Ctrl-C, a polite kill, a
/// closed terminal, and every other signal from outside whose default would end the program
/// and leave the command running. SIGPIPE is not among them: it is ignored, so that a write
/// to a reader that went away fails instead. A fault of the program itself (SIGSEGV, ...)
/// keeps its default; the command's death signal ends it then.
sigset_t stopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                           SIGXCPU, SIGXFSZ, SIGPOLL, SIGPWR, SIGSTKFLT})
    sigaddset(&signals, signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&signals, signal);
  return signals;
}

}  // namespace

void keepRunningWithoutReader() { std::signal(SIGPIPE, SIG_IGN); }

void holdStopSignals() {
  sigset_t signals = stopSignals();
  // Taken through a descriptor too: a process the command left behind that ends is collected.
  sigaddset(&signals, SIGCHLD);
  sigprocmask(SIG_BLOCK, &signals, nullptr);
}

bool stopSignalPending() {
  sigset_t pending;
  if (sigpending(&pending) != 0) return false;
  const sigset_t signals = stopSignals();
  for (int signal = 1; signal < NSIG; ++signal)
    if (sigismember(&signals, signal) == 1 && sigismember(&pending, signal) == 1) return true;
  return false;
}

WaitResult waitForChange(SourceWatch& watch, CommandLoop* command, std::vector<std::string>* changed) {
  sigset_t signals = stopSignals();
  sigaddset(&signals, SIGCHLD);
  const int taken = ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
  if (taken < 0) {
    std::perror("varnick-split: cannot wait for Ctrl-C");
    return WaitResult::Failed;
  }
  changed->clear();
  while (changed->empty()) {
    // Woken at the deadline, and at least every kVerifyInterval to look at the sources
    // themselves, in case a notification was lost.
    const auto deadline = watch.deadline();
    int timeout = static_cast<int>(SourceWatch::kVerifyInterval.count());
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - SourceWatch::Clock::now());
      timeout = static_cast<int>(std::clamp<long long>(left.count(), 0, timeout));
    }
    // A negative descriptor (no command running) is left out by poll.
    const int commandEnd = command ? static_cast<int>(command->endWait()) : -1;
    pollfd waits[] = {{watch.fd(), POLLIN, 0}, {taken, POLLIN, 0}, {commandEnd, POLLIN, 0}};
    if (::poll(waits, 3, timeout) < 0 && errno != EINTR) {
      std::perror("varnick-split: cannot wait for changes");
      ::close(taken);
      return WaitResult::Failed;
    }
    if (waits[1].revents & POLLIN) {
      bool stop = false;
      for (signalfd_siginfo signal{}; ::read(taken, &signal, sizeof signal) == static_cast<ssize_t>(sizeof signal);)
        stop |= signal.ssi_signo != SIGCHLD;
      if (stop) {
        ::close(taken);
        return WaitResult::Stopped;
      }
      // Without a descriptor for the shell's end, this is where it is noticed.
      if (command) command->noticeEnd();
      RunningCommand::collectLeftBehind();
    }
    if (waits[2].revents & POLLIN) command->noticeEnd();
    const auto now = SourceWatch::Clock::now();
    if (waits[0].revents & POLLIN) watch.readNotifications(now);
    watch.verify(now);
    if (!watch.failure().empty()) {
      ::close(taken);
      return WaitResult::WatchStopped;
    }
    *changed = watch.takeChanged(now, sourceText);
  }
  ::close(taken);
  return WaitResult::Changed;
}

namespace {

/// Returns 128 plus the number of the signal waiting on `stop` (a signalfd), or nothing.
std::optional<int> takenSignalStatus(int stop) {
  signalfd_siginfo signal{};
  if (::read(stop, &signal, sizeof signal) != static_cast<ssize_t>(sizeof signal)) return std::nullopt;
  return 128 + static_cast<int>(signal.ssi_signo);
}

/// Waits for the held command to end or a signal on `stop`, which ends it; see waitForCommand.
int waitForCommandOrSignal(CommandLoop& command, int stop) {
  // A signal that came during the run kept the command from starting: it ends the program as
  // it would have ended the command.
  if (!command.holds()) return takenSignalStatus(stop).value_or(1);
  for (;;) {
    if (const auto status = command.finished()) return *status;
    const int commandEnd = static_cast<int>(command.endWait());
    pollfd waits[] = {{commandEnd, POLLIN, 0}, {stop, POLLIN, 0}};
    // Without a descriptor for the command's end, look again now and then.
    if (::poll(waits, 2, commandEnd >= 0 ? -1 : 100) < 0 && errno != EINTR) {
      std::perror("varnick-split: cannot wait for the command");
      command.stop();
      return 1;
    }
    if (waits[1].revents & POLLIN) {
      const std::optional<int> status = takenSignalStatus(stop);
      command.stop();
      return status.value_or(128 + SIGTERM);
    }
  }
}

}  // namespace

int waitForCommand(CommandLoop& command) {
  const sigset_t signals = stopSignals();
  const int stop = ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
  if (stop < 0) {
    std::perror("varnick-split: cannot wait for Ctrl-C");
    command.stop();
    return 1;
  }
  const int status = waitForCommandOrSignal(command, stop);
  ::close(stop);
  return status;
}

const char* commandShellWords() { return "/bin/sh -c"; }

const char* commandStopWords() {
  return "Ctrl-C, a closed terminal and any other\n"
         "                    signal that ends varnick-split end";
}

void localTime(std::time_t when, std::tm* local) { localtime_r(&when, local); }

}  // namespace varnick::cli
