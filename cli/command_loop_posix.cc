/*
 * Keeps at most one user command alive across runs: a good run replaces it, a failed run leaves it
 * going. running_ holds the command and endSaid_ records that its own end was told, so the message
 * appears once. While watching, the wait loop polls fd() and calls noticeEnd(); otherwise
 * waitForCommand() blocks until the command ends or a signal arrives. Stop signals must be blocked
 * beforehand, since they are read from a signalfd.
 */
#include "command_loop.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iostream>

namespace varnick {

bool commandLoopBuilt() { return true; }

CommandLoop::CommandLoop(std::string command, bool quiet, std::string (*timeOfDay)(),
                         std::ostream& (*errorLine)())
    : command_(std::move(command)), quiet_(quiet), timeOfDay_(timeOfDay), errorLine_(errorLine) {}

CommandLoop::~CommandLoop() { stop(); }

bool CommandLoop::afterRun(bool good) {
  if (!good) {
    noticeEnd();
    // noticeEnd() leaves running_ set after an end, so a non-null pointer alone does not mean the
    // command is alive.
    const bool running = running_ && !running_->ended();
    errorLine_() << "varnick-split: this run failed: "
              << (running ? command_ + " keeps running on the last good ROM files"
                          : "not starting " + command_)
              << "\n";
    return true;
  }
  noticeEnd();  // an end not yet told is told before the new start
  stop();
  std::string err;
  running_ = RunningCommand::start(command_, &err);
  // Left true from the previous command, this would hide the new one's end from fd() and
  // noticeEnd().
  endSaid_ = false;
  if (!running_) {
    errorLine_() << "varnick-split: " << err << "\n";
    return false;
  }
  if (!quiet_) std::cout << "--- " << timeOfDay_() << " started " << command_ << std::endl;
  return true;
}

// poll skips -1, so an end already told cannot wake the waiting loop again.
int CommandLoop::fd() const { return running_ && !endSaid_ ? running_->fd() : -1; }

void CommandLoop::noticeEnd() {
  if (!running_ || endSaid_) return;
  const auto end = running_->ended();
  if (!end) return;
  endSaid_ = true;
  errorLine_() << "varnick-split: " << command_ << " ended by itself (" << end->text()
            << "); it starts again after the next good run\n";
}

void CommandLoop::stop() {
  if (!running_) return;
  // Asked before stopping, because afterwards every command has ended; one that ended by itself
  // gets no "stopped" line.
  const bool endedBefore = running_->ended().has_value();
  const CommandEnd end = running_->stop();
  if (!endedBefore && !quiet_)
    std::cout << "--- " << timeOfDay_() << " stopped " << command_ << ": " << end.text() << std::endl;
  running_.reset();
}

int CommandLoop::waitForCommand(int stopSignals) {
  if (!running_) {
    // A signal that came during the run kept the command from starting: it ends the program
    // as it would have ended the command.
    pollfd wait{stopSignals, POLLIN, 0};
    signalfd_siginfo signal{};
    if (stopSignals >= 0 && ::poll(&wait, 1, 0) == 1 &&
        ::read(stopSignals, &signal, sizeof signal) == static_cast<ssize_t>(sizeof signal))
      return 128 + static_cast<int>(signal.ssi_signo);
    // No command and no signal: the start failed, so the status is plain failure.
    return 1;
  }
  for (;;) {
    if (const auto end = running_->ended()) {
      // Processes it left behind go with it.
      running_->stop();
      running_.reset();
      return end->shellStatus();
    }
    // Rebuilt each pass, so after EINTR revents is still 0 and the loop simply looks again.
    pollfd waits[] = {{running_->fd(), POLLIN, 0}, {stopSignals, POLLIN, 0}};
    // Without a descriptor for the command's end, look again now and then.
    if (::poll(waits, 2, running_->fd() >= 0 ? -1 : 100) < 0 && errno != EINTR) {
      std::perror("varnick-split: cannot wait for the command");
      stop();
      return 1;
    }
    if (waits[1].revents & POLLIN) {
      signalfd_siginfo signal{};
      const ssize_t n = ::read(stopSignals, &signal, sizeof signal);
      stop();
      // Shell convention: SIGINT is 2, so Ctrl-C gives 130; a failed read counts as SIGTERM, 143.
      return 128 + (n == static_cast<ssize_t>(sizeof signal) ? static_cast<int>(signal.ssi_signo) : SIGTERM);
    }
  }
}

}  // namespace varnick
