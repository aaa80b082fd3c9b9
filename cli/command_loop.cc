/*
 * Runs one command at a time across successive runs: a good run replaces the held process, a
 * failed one leaves it alone. The held pointer and the flag for an end already told decide what
 * each method reports, so an end by itself is announced once.
 */
#include "command_loop.h"

#include <iostream>

namespace varnick {

CommandLoop::CommandLoop(std::string command, bool quiet, std::string (*timeOfDay)(),
                         std::ostream& (*errorLine)())
    : command_(std::move(command)), quiet_(quiet), timeOfDay_(timeOfDay), errorLine_(errorLine) {}

CommandLoop::~CommandLoop() { stop(); }

bool CommandLoop::afterRun(bool good) {
  if (!good) {
    noticeEnd();
    const bool running = running_ && !running_->ended();
    errorLine_() << "varnick-split: this run failed: "
              << (running ? command_ + " keeps running on the last good ROM files"
                          : "not starting " + command_)
              << "\n";
    // A failed run still returns true; false is kept for a command that could not start.
    return true;
  }
  // Must precede stop(), which prints nothing for a command that had already ended.
  noticeEnd();  // an end not yet told is told before the new start
  stop();
  std::string err;
  running_ = RunningCommand::start(command_, &err);
  endSaid_ = false;
  if (!running_) {
    errorLine_() << "varnick-split: " << err << "\n";
    return false;
  }
  if (!quiet_) std::cout << "--- " << timeOfDay_() << " started " << command_ << std::endl;
  return true;
}

// Once the end is told there is nothing left to wait for, though the ended command stays held.
NativeWait CommandLoop::endWait() const { return running_ && !endSaid_ ? running_->endWait() : kNoWait; }

void CommandLoop::noticeEnd() {
  if (!running_ || endSaid_) return;
  const auto end = running_->ended();
  if (!end) return;
  endSaid_ = true;
  errorLine_() << "varnick-split: " << command_ << " ended by itself (" << end->text()
            << "); it starts again after the next good run\n";
}

std::optional<int> CommandLoop::finished() {
  if (!running_) return std::nullopt;
  const auto end = running_->ended();
  if (!end) return std::nullopt;
  // Processes it left behind go with it.
  running_->stop();
  running_.reset();
  return end->shellStatus();
}

void CommandLoop::stop() {
  if (!running_) return;
  // Asked before stopping, since afterwards an end by itself would look like one caused here.
  const bool endedBefore = running_->ended().has_value();
  const CommandEnd end = running_->stop();
  if (!endedBefore && !quiet_)
    std::cout << "--- " << timeOfDay_() << " stopped " << command_ << ": " << end.text() << std::endl;
  running_.reset();
}

}  // namespace varnick
