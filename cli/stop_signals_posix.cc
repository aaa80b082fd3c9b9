#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>

#include "stop_signals.h"

namespace varnick::cli {
namespace {

/// Returns the signals that end a watch: Ctrl-C and a polite kill.
sigset_t stopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

}  // namespace

void keepRunningWithoutReader() { std::signal(SIGPIPE, SIG_IGN); }

void holdStopSignals() {
  const sigset_t signals = stopSignals();
  sigprocmask(SIG_BLOCK, &signals, nullptr);
}

WaitResult waitForChange(SourceWatch& watch, CommandLoop* command, std::vector<std::string>* changed) {
  const sigset_t signals = stopSignals();
  const int stop = ::signalfd(-1, &signals, SFD_CLOEXEC);
  if (stop < 0) {
    std::perror("varnick-split: cannot wait for Ctrl-C");
    return WaitResult::Failed;
  }
  changed->clear();
  while (changed->empty()) {
    const auto deadline = watch.deadline();
    int timeout = -1;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - SourceWatch::Clock::now());
      timeout = static_cast<int>(std::max<long long>(0, left.count()));
    }
    // A negative descriptor (no command running) is left out by poll.
    pollfd waits[] = {{watch.fd(), POLLIN, 0}, {stop, POLLIN, 0}, {command ? command->fd() : -1, POLLIN, 0}};
    if (::poll(waits, 3, timeout) < 0 && errno != EINTR) {
      std::perror("varnick-split: cannot wait for changes");
      ::close(stop);
      return WaitResult::Failed;
    }
    if (waits[1].revents & POLLIN) {
      ::close(stop);
      return WaitResult::Stopped;
    }
    if (waits[2].revents & POLLIN) command->noticeEnd();
    const auto now = SourceWatch::Clock::now();
    if (waits[0].revents & POLLIN) watch.readNotifications(now);
    if (!watch.failure().empty()) {
      ::close(stop);
      return WaitResult::WatchStopped;
    }
    *changed = watch.takeChanged(now, sourceText);
  }
  ::close(stop);
  return WaitResult::Changed;
}

int waitForCommand(CommandLoop& command) {
  const sigset_t signals = stopSignals();
  const int stop = ::signalfd(-1, &signals, SFD_CLOEXEC);
  if (stop < 0) {
    std::perror("varnick-split: cannot wait for Ctrl-C");
    command.stop();
    return 1;
  }
  const int status = command.waitForCommand(stop);
  ::close(stop);
  return status;
}

void localTime(std::time_t when, std::tm* local) { localtime_r(&when, local); }

}  // namespace varnick::cli
