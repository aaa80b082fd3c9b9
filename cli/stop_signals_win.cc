#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "stop_signals.h"

namespace varnick::cli {
namespace {

std::atomic<bool> stopAsked{false};
/// Set with stopAsked, so that a wait wakes at once.
HANDLE stopEvent = nullptr;

/// How long the handler of a closing console holds the program up while the main thread ends
/// the command: the polite request, the grace, and the end of the job, with room to spare.
/// Windows ends the program after about 5 s anyway; the job then ends what is left.
constexpr DWORD kCloseWait = static_cast<DWORD>(RunningCommand::kGrace.count()) + 8000;

/// Ctrl-C, Ctrl-Break or a closed console: noted, and the main thread ends the command and the
/// program between splits. Windows ends the program as soon as the handler of a closing console
/// returns, so that handler waits; the program's exit ends the wait. (A program that loads
/// user32, as this one does, is told of a logoff or shutdown by window messages instead, never
/// here; the job, killed with the program, ends the command then.)
BOOL WINAPI noteStop(DWORD kind) {
  stopAsked = true;
  if (stopEvent) ::SetEvent(stopEvent);
  if (kind == CTRL_CLOSE_EVENT || kind == CTRL_LOGOFF_EVENT || kind == CTRL_SHUTDOWN_EVENT) ::Sleep(kCloseWait);
  return TRUE;
}

/// Waits at most `limit` for a stop, or for `command`'s end when it is given and not yet told.
void waitForStopOr(CommandLoop* command, std::chrono::milliseconds limit) {
  HANDLE waits[2];
  DWORD count = 0;
  if (stopEvent) waits[count++] = stopEvent;
  if (command && command->endWait() != kNoWait) waits[count++] = reinterpret_cast<HANDLE>(command->endWait());
  const auto milliseconds = static_cast<DWORD>(std::max<long long>(limit.count(), 0));
  if (count == 0) {
    ::Sleep(milliseconds);
    return;
  }
  ::WaitForMultipleObjects(count, waits, FALSE, milliseconds);
}

}  // namespace

void keepRunningWithoutReader() {}  // a write to a closed pipe fails here without a signal

void holdStopSignals() {
  if (!stopEvent) stopEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ::SetConsoleCtrlHandler(noteStop, TRUE);
}

bool stopSignalPending() { return stopAsked; }

WaitResult waitForChange(SourceWatch& watch, CommandLoop* command, std::vector<std::string>* changed) {
  changed->clear();
  auto verified = SourceWatch::Clock::now();
  while (changed->empty()) {
    if (stopAsked) return WaitResult::Stopped;
    // Short waits keep the notifications read; the watch itself says when a change has settled.
    auto pause = std::chrono::milliseconds(50);
    if (const auto deadline = watch.deadline()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - SourceWatch::Clock::now());
      pause = std::clamp(left, std::chrono::milliseconds(0), pause);
    }
    waitForStopOr(command, pause);
    if (command) command->noticeEnd();
    const auto now = SourceWatch::Clock::now();
    watch.readNotifications(now);
    // The files themselves are looked at now and then, in case a notification was lost.
    if (now - verified >= SourceWatch::kVerifyInterval) {
      watch.verify(now);
      verified = now;
    }
    if (!watch.failure().empty()) return WaitResult::WatchStopped;
    *changed = watch.takeChanged(now, sourceText);
  }
  return WaitResult::Changed;
}

int waitForCommand(CommandLoop& command) {
  // Windows's own status of a program ended by Ctrl-C (STATUS_CONTROL_C_EXIT).
  constexpr int kStoppedStatus = static_cast<int>(0xC000013A);
  // A stop that came during the run kept the command from starting: the program ends as the
  // stop would have ended it.
  if (!command.holds()) return stopAsked ? kStoppedStatus : 1;
  for (;;) {
    if (const auto status = command.finished()) return *status;
    if (stopAsked) {
      command.stop();
      return kStoppedStatus;
    }
    waitForStopOr(&command, std::chrono::milliseconds(100));
  }
}

const char* commandShellWords() { return "cmd.exe /c"; }

const char* commandStopWords() {
  return "Ctrl-C, Ctrl-Break, closing the console\n"
         "                    or killing varnick-split ends";
}

void localTime(std::time_t when, std::tm* local) { localtime_s(local, &when); }

}  // namespace varnick::cli
