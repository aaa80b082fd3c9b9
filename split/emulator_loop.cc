#include "emulator_loop.h"

#include <thread>

namespace varnick {

EmulatorLoop::EmulatorLoop(LoopPresenter& presenter, EmulatorHost& host) : presenter_(presenter), host_(host) {}

EmulatorLoop::~EmulatorLoop() {
  running_.reset();  // each ends its processes, waiting out the grace if it must
  stopping_.reset();
}

bool EmulatorLoop::runs() { return running_ && !running_->ended(); }

void EmulatorLoop::start(const ClockTime& now) {
  if (presenter_.command().empty()) {
    host_.askCommand();
    if (presenter_.command().empty()) return;
  }
  if (stopping_) {
    // The one before is still being ended: started once it has.
    startAfterStop_ = true;
    presenter_.emulatorStopping(true);
    return;
  }
  if (running_) {
    beginStop(true, now);
    return;
  }
  launch("", now);
}

void EmulatorLoop::stop(const ClockTime& now) {
  if (stopping_) {
    startAfterStop_ = false;
    presenter_.emulatorStopping(false);
    return;
  }
  if (running_) beginStop(false, now);
}

void EmulatorLoop::toggle(const ClockTime& now) {
  if (runs()) {
    stop(now);
  } else {
    start(now);
  }
}

void EmulatorLoop::splitDone(bool good, const std::string& waitingOn, const ClockTime& now) {
  switch (presenter_.afterSplit(good)) {
    case AfterSplit::Nothing:
      break;
    case AfterSplit::StartAgain:
      start(now);
      break;
    case AfterSplit::KeepRunning:
      noticeEnd(now);
      if (runs()) presenter_.emulatorKept(waitingOn);
      break;
  }
}

void EmulatorLoop::launch(const std::string& stopped, const ClockTime& now) {
  std::string err;
  running_ = RunningCommand::start(presenter_.command(), &err, /*keepErrors=*/true);
  if (!running_) {
    presenter_.emulatorNotStarted(err);
    return;
  }
  errorTail_.clear();
  endNoticed_ = false;
  host_.watch(*running_);
  presenter_.emulatorStarted(now, stopped);
}

void EmulatorLoop::beginStop(bool thenStart, const ClockTime& now) {
  host_.stopWatchingEnd();
  stoppedByUs_ = !running_->ended().has_value();
  stopping_ = std::move(running_);
  startAfterStop_ = thenStart;
  stopAsked_ = std::chrono::steady_clock::now();
  stopping_->requestStop();
  // An emulator that ends on the polite signal is gone within moments: waited for briefly, so
  // the usual restart is one step. One that ignores it is ended in the background, and the
  // window goes on meanwhile.
  for (int step = 0; step < 20; ++step) {
    if (finishStop(false, now)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  presenter_.emulatorStopping(thenStart);
  host_.checkStop(true);
}

void EmulatorLoop::stepStop(const ClockTime& now) {
  if (stopping_) finishStop(std::chrono::steady_clock::now() - stopAsked_ >= RunningCommand::kGrace, now);
}

bool EmulatorLoop::finishStop(bool force, const ClockTime& now) {
  const std::optional<CommandEnd> end = stopping_->stopStep(force);
  if (!end) return false;
  host_.checkStop(false);
  host_.drainErrors(*stopping_);
  host_.forget(*stopping_);  // before its handles close with it
  stopping_.reset();
  const std::string stopped = stoppedByUs_ ? end->text() : std::string();
  if (startAfterStop_) {
    launch(stopped, now);
  } else if (stoppedByUs_) {
    presenter_.emulatorStopped(now, stopped);
  }
  return true;
}

void EmulatorLoop::noticeEnd(const ClockTime& now) {
  if (!running_ || endNoticed_) return;
  const std::optional<CommandEnd> end = running_->ended();
  if (!end) return;
  endNoticed_ = true;
  host_.stopWatchingEnd();
  host_.drainErrors(*running_);
  presenter_.emulatorEnded(now, end->text(), errorTail_.lastLines(kErrorLinesShown));
}

}  // namespace varnick
