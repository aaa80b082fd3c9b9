/*
 * Turns the state of the emulator loop into the texts a window shows. The free functions build
 * theirs from their arguments alone, while LoopPresenter keeps a copy of the stored settings,
 * filled by load() and written through on each change. The emulator events set event_, which
 * status() prefers over its fallback, and started_ decides whether a new command line clears that
 * event or adds to it. OutputTail keeps raw bytes and cuts them into lines of the form
 * emulatorEnded appends.
 */
#include "loop_presenter.h"

#include <filesystem>

#include "command_shell.h"
#include "settings_store.h"

namespace varnick {

const char* referenceDialogTitle(ReferenceKind kind) {
  return kind == ReferenceKind::Directory ? "Reference ROM set (directory)" : "Reference ROM set (zip archive)";
}

std::string commandDialogPrompt() {
  std::string prompt = "Command line, run with ";
  prompt += commandShell();
  prompt += " on the ROM files just written\n(for example: ";
  prompt += commandExample();
  prompt += "):";
  return prompt;
}

std::string referenceDialogStart(const std::string& current) {
  if (current.empty()) return {};
  // The parent is taken for either kind of set: "/roms/set.zip" and "/roms/set" both give "/roms".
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
  std::string tip;
  // The line break goes before each part but the first, so empty parts leave no blank line and the
  // tip has none at its end.
  for (const std::string* line : {&mark.description, &mark.difference, &mark.problem})
    if (!line->empty()) tip += (tip.empty() ? "" : "\n") + *line;
  return tip;
}

std::string copiedHashes(const std::vector<RomMark>& marks, const std::vector<std::size_t>& selected) {
  std::string text;
  auto add = [&](const RomMark& mark) {
    if (!mark.description.empty()) text += mark.description + "\n";
  };
  if (selected.empty()) {
    for (const RomMark& mark : marks) add(mark);
  } else {
    // Indices past the end are passed over, so a selection taken from a longer list reads nothing
    // outside marks.
    for (std::size_t row : selected)
      if (row < marks.size()) add(marks[row]);
  }
  return text;
}

MarksSummary marksSummary(const std::vector<RomMark>& marks, bool referenceChosen) {
  if (!referenceChosen || marks.empty()) return {};
  std::string differ, missing, unread;
  int same = 0, differing = 0, missingCount = 0;
  const auto add = [](std::string& names, const std::string& name) { names += (names.empty() ? "" : ", ") + name; };
  for (const RomMark& mark : marks) {
    // A file without a verdict counts toward no total; the first problem text found is kept for
    // the case where nothing could be compared.
    if (!mark.verdict) {
      if (unread.empty()) unread = mark.problem;
      continue;
    }
    switch (*mark.verdict) {
      case RomComparison::Verdict::Same:
        ++same;
        break;
      case RomComparison::Verdict::Differs:
        ++differing;
        add(differ, mark.fileName);
        break;
      case RomComparison::Verdict::NotInReference:
        ++missingCount;
        add(missing, mark.fileName);
        break;
    }
  }
  const int compared = same + differing + missingCount;
  if (compared == 0) return {"\u26A0 not compared: " + (unread.empty() ? std::string("nothing to compare") : unread),
                             ColourRole::Warned};
  std::string text;
  if (differing > 0) text = std::to_string(differing) + (differing == 1 ? " differs: " : " differ: ") + differ;
  if (missingCount > 0)
    text += (text.empty() ? "" : "; ") + std::to_string(missingCount) + " not in the reference: " + missing;
  // Neither a difference nor a missing file was found, so same equals compared, which is above
  // zero here.
  if (text.empty()) {
    const std::string all = std::to_string(compared);
    return {"\u2713 " + all + " of " + all + " same as the reference", ColourRole::Written};
  }
  // With seven files compared, A differing and B missing, the text reads "1 differs: A; 1 not in
  // the reference: B; 5 of 7 same".
  text += "; " + std::to_string(same) + " of " + std::to_string(compared) + " same";
  // A difference outranks a missing file: it alone turns the line to Failed.
  return differing > 0 ? MarksSummary{"\u2717 " + text, ColourRole::Failed}
                       : MarksSummary{"\u26A0 " + text, ColourRole::Warned};
}

LoopPresenter::LoopPresenter(SettingsStore& settings) : settings_(settings) {}

void LoopPresenter::load() {
  command_ = settings_.readString(kSettingsSection, kEmulatorCommandKey, "");
  reference_ = settings_.readString(kSettingsSection, kReferenceSetKey, "");
  // Only a stored "1" ticks the box; any other value reads as unticked.
  restarts_ = settings_.readString(kSettingsSection, kEmulatorRestartKey, "0") == "1";
  event_.clear();
}

void LoopPresenter::setCommand(const std::string& command) {
  // Stored first: if the write throws, command_ and the status line stay as they were.
  settings_.writeString(kSettingsSection, kEmulatorCommandKey, command);
  const bool changed = command != command_;
  command_ = command;
  if (!started_) {
    // Dropping the event, such as an earlier failed start, lets status() fall back to whether a
    // command is set.
    event_.clear();
    return;
  }
  constexpr const char* kNextStart = "; the new command line takes effect at the next start";
  // The search keeps the note from being added twice when the command line changes again before
  // the next event replaces the text.
  if (changed && event_.find(kNextStart) == std::string::npos) event_ += kNextStart;
}

void LoopPresenter::setRestartsAfterSplit(bool restarts) {
  // Set before the write, unlike the command line and the reference set, so the choice holds even
  // when the write throws.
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
  // With this false, the next setCommand clears the reason from the status line.
  started_ = false;
  event_ = "Emulator could not start: " + reason;
}

void LoopPresenter::emulatorEnded(const ClockTime& time, const std::string& end,
                                  const std::vector<std::string>& lastErrors) {
  // started_ is left true, so a later setCommand adds its note to this report rather than clearing
  // it with the error lines.
  event_ = "Emulator ended by itself at " + clockText(time) + ": " + end;
  if (restarts_) event_ += "; it starts again after the next split";
  if (lastErrors.empty()) return;
  event_ += lastErrors.size() == 1 ? ". Its last error line:" : ". Its last error lines:";
  for (const std::string& line : lastErrors) event_ += "\n" + line;
}

void OutputTail::add(std::string_view bytes) {
  kept_.append(bytes);
  if (kept_.size() <= kKept) return;
  // Cut from the front, at a line's start when there is one near.
  std::size_t cut = kept_.size() - kKept;
  // With 5000 bytes held, cut is 904. A newline at 950 moves it to 951, so the text starts on a
  // whole line; one at 1200 is 296 bytes on, past kLineLimit, so the cut stays at 904 and the
  // first line is a partial one.
  if (const std::size_t next = kept_.find('\n', cut); next != std::string::npos && next - cut < kLineLimit)
    cut = next + 1;
  kept_.erase(0, cut);
}

std::vector<std::string> OutputTail::lastLines(std::size_t count) const {
  std::vector<std::string> lines;
  std::size_t end = kept_.size();
  // Walks back from the end, which is exclusive. For "a\nb\n" the first pass finds the empty text
  // after the last newline and skips it, the next takes "b", then "a". The test for end above zero
  // also keeps end - 1 from wrapping around.
  while (lines.size() < count && end > 0) {
    const std::size_t newline = kept_.rfind('\n', end - 1);
    const std::size_t start = newline == std::string::npos ? 0 : newline + 1;
    std::string line;
    // The limit counts the bytes kept, so control characters left out do not use it up.
    for (std::size_t i = start; i < end && line.size() < kLineLimit; ++i) {
      // Unsigned, so the bytes of UTF-8 characters from 0x80 up pass the test below instead of
      // comparing as negative where char is signed.
      const unsigned char c = static_cast<unsigned char>(kept_[i]);
      if (c >= 0x20 && c != 0x7F) line += static_cast<char>(c);
      else if (c == '\t') line += ' ';
    }
    // Blank lines do not count toward count; inserting at the front puts the oldest line first.
    if (line.find_first_not_of(' ') != std::string::npos) lines.insert(lines.begin(), line);
    if (newline == std::string::npos) break;
    end = newline;
  }
  return lines;
}

void LoopPresenter::emulatorStopped(const ClockTime& time, const std::string& end) {
  started_ = false;
  event_ = "Emulator stopped " + clockText(time) + ": " + end;
}

void LoopPresenter::emulatorStopping(bool thenStart) {
  // started_ stays as it is, since the emulator may still run until emulatorStopped or
  // emulatorStarted reports the outcome.
  event_ = std::string("Ending the emulator that runs") + (thenStart ? ", to start it again once it has ended" : "") +
           "\u2026";
}

void LoopPresenter::emulatorKept(const std::string& waitingOn) {
  event_ = "Emulator still runs the last good ROM files: " +
           (waitingOn.empty() ? std::string("the last split failed")
                              : fileNameOf(waitingOn) + " does not load; it starts again once that file loads");
}

std::string LoopPresenter::status() const {
  if (!event_.empty()) return event_;
  // Worked out from command_ at each call, so the fallback follows a changed command line without
  // being stored.
  return command_.empty() ? "Emulator: none set" : "Emulator: not running";
}

}  // namespace varnick
