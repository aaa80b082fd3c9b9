#include "loop_presenter.h"

#include <filesystem>

#include "settings_store.h"

namespace varnick {

const char* referenceDialogTitle(ReferenceKind kind) {
  return kind == ReferenceKind::Directory ? "Reference ROM set (directory)" : "Reference ROM set (zip archive)";
}

std::string referenceDialogStart(const std::string& current) {
  if (current.empty()) return {};
  return std::filesystem::path(current).parent_path().string();
}

std::string referenceMark(const RomComparison& comparison) {
  switch (comparison.verdict) {
    case RomComparison::Verdict::Same:
      return "= reference";
    case RomComparison::Verdict::Differs:
      return "\u2260 reference (" + std::to_string(comparison.differingBytes) + " byte" +
             (comparison.differingBytes == 1 ? "" : "s") + ")";
    case RomComparison::Verdict::NotInReference:
      break;
  }
  return "not in reference";
}

std::string romToolTip(const RomMark& mark) {
  if (mark.description.empty() || mark.problem.empty()) return mark.description + mark.problem;
  return mark.description + "\n" + mark.problem;
}

std::string copiedHashes(const std::vector<RomMark>& marks, const std::vector<std::size_t>& selected) {
  std::string text;
  auto add = [&](const RomMark& mark) {
    if (!mark.description.empty()) text += mark.description + "\n";
  };
  if (selected.empty()) {
    for (const RomMark& mark : marks) add(mark);
  } else {
    for (std::size_t row : selected)
      if (row < marks.size()) add(marks[row]);
  }
  return text;
}

LoopPresenter::LoopPresenter(SettingsStore& settings) : settings_(settings) {}

void LoopPresenter::load() {
  command_ = settings_.readString(kSettingsSection, kEmulatorCommandKey, "");
  reference_ = settings_.readString(kSettingsSection, kReferenceSetKey, "");
  restarts_ = settings_.readString(kSettingsSection, kEmulatorRestartKey, "0") == "1";
  event_.clear();
}

void LoopPresenter::setCommand(const std::string& command) {
  settings_.writeString(kSettingsSection, kEmulatorCommandKey, command);
  command_ = command;
  if (!started_) event_.clear();
}

void LoopPresenter::setRestartsAfterSplit(bool restarts) {
  restarts_ = restarts;
  settings_.writeString(kSettingsSection, kEmulatorRestartKey, restarts ? "1" : "0");
}

void LoopPresenter::setReferenceSet(const std::string& path) {
  settings_.writeString(kSettingsSection, kReferenceSetKey, path);
  reference_ = path;
}

std::string LoopPresenter::referenceLine() const { return reference_.empty() ? "no reference set" : reference_; }

AfterSplit LoopPresenter::afterSplit(bool good) const {
  if (command_.empty() || !restarts_) return AfterSplit::Nothing;
  return good ? AfterSplit::StartAgain : AfterSplit::KeepRunning;
}

void LoopPresenter::emulatorStarted(const ClockTime& time, const std::string& stopped) {
  started_ = true;
  event_ = stopped.empty() ? "Emulator started " + clockText(time)
                           : "Emulator restarted " + clockText(time) + "; the one before " + stopped;
}

void LoopPresenter::emulatorNotStarted(const std::string& reason) {
  started_ = false;
  event_ = "Emulator could not start: " + reason;
}

void LoopPresenter::emulatorEnded(const ClockTime& time, const std::string& end) {
  event_ = "Emulator ended by itself at " + clockText(time) + ": " + end;
  if (restarts_) event_ += "; it starts again after the next split";
}

void LoopPresenter::emulatorKept(const std::string& waitingOn) {
  event_ = "Emulator still runs the last good ROM files: " +
           (waitingOn.empty() ? std::string("the last split failed")
                              : fileNameOf(waitingOn) + " does not load; it starts again once that file loads");
}

std::string LoopPresenter::status() const {
  if (!event_.empty()) return event_;
  return command_.empty() ? "Emulator: none set" : "Emulator: not running";
}

}  // namespace varnick
