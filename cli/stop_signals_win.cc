#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "stop_signals.h"

namespace varnick::cli {
namespace {

std::atomic<bool> stopAsked{false};

/// Ctrl-C, Ctrl-Break and a closed console are noted; the watch loop ends between splits.
BOOL WINAPI noteStop(DWORD) {
  stopAsked = true;
  return TRUE;
}

}  // namespace

void keepRunningWithoutReader() {}  // a write to a closed pipe fails here without a signal

void holdStopSignals() { ::SetConsoleCtrlHandler(noteStop, TRUE); }

bool stopSignalPending() { return stopAsked; }

// The user's command (--run) is not in the Windows build: `command` is always null here.
WaitResult waitForChange(SourceWatch& watch, CommandLoop*, std::vector<std::string>* changed) {
  changed->clear();
  while (changed->empty()) {
    if (stopAsked) return WaitResult::Stopped;
    // Short pauses keep Ctrl-C prompt; the watch itself says when a change has settled.
    auto pause = std::chrono::milliseconds(50);
    if (const auto deadline = watch.deadline()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - SourceWatch::Clock::now());
      pause = std::clamp(left, std::chrono::milliseconds(0), pause);
    }
    std::this_thread::sleep_for(pause);
    const auto now = SourceWatch::Clock::now();
    watch.readNotifications(now);
    if (!watch.failure().empty()) return WaitResult::WatchStopped;
    *changed = watch.takeChanged(now, sourceText);
  }
  return WaitResult::Changed;
}

int waitForCommand(CommandLoop& command) { return command.waitForCommand(-1); }

void localTime(std::time_t when, std::tm* local) { localtime_s(local, &when); }

}  // namespace varnick::cli
