// What both platforms' watches share: when the changed sources are complete and handed over as
// one round. Each platform tells how changes arrive (watch_posix.cc: inotify; watch_win.cc:
// ReadDirectoryChangesW), whether a writer still holds a file, and how long an unclosed change
// waits.
#include <string>

#include "quarnel.h"
#include "source_scan.h"
#include "watch.h"

namespace varnick {

bool SourceWatch::start(const std::vector<std::string>& sources, std::string* err) { return start(sources, {}, err); }

bool SourceWatch::start(const std::vector<std::string>& sources, const std::string& trigger, std::string* err) {
  std::vector<std::string> files = sources;
  if (!trigger.empty()) files.push_back(trigger);
  if (!watchFiles(files, err)) return false;
  if (!trigger.empty()) sources_.back().trigger = true;
  seen_.clear();
  for (const Source& source : sources_) seen_.push_back(look(source.path));
  return true;
}

SourceWatch::Seen SourceWatch::look(const std::string& path) {
  std::error_code error;
  Seen seen;
  if (const auto size = std::filesystem::file_size(path, error); !error) seen.size = size;
  if (const auto time = std::filesystem::last_write_time(path, error); !error) seen.modified = time;
  return seen;
}

void SourceWatch::verify(Clock::time_point now) {
  seen_.resize(sources_.size());
  for (std::size_t i = 0; i < sources_.size(); ++i) {
    const Seen seen = look(sources_[i].path);
    if (seen == seen_[i]) continue;
    seen_[i] = seen;
    // Changed without a word from the system: taken as a change closed now.
    if (!sources_[i].changed) mark(sources_[i], false, now);
  }
}

SourceWatch::Source* SourceWatch::trigger() {
  return !sources_.empty() && sources_.back().trigger ? &sources_.back() : nullptr;
}

void SourceWatch::mark(Source& source, bool writing, Clock::time_point now) {
  source = Source{source.path, true, writing, false, false, false, source.trigger, now};
}

SourceWatch::Clock::time_point SourceWatch::dueTime(const Source& source) const {
  if (source.writing) return source.last + writerQuiet();
  if (source.tried) return source.last + timing_.giveUp;
  if (source.endless) return source.last + timing_.withoutEnd;
  // Once a trigger started the round, the build is done: nothing to settle.
  return source.trigger || trigger() ? source.last : source.last + timing_.settle;
}

std::optional<SourceWatch::Clock::time_point> SourceWatch::deadline() const {
  const Source* pull = trigger();
  if (pull && !pull->changed) return std::nullopt;
  std::optional<Clock::time_point> earliest;
  for (const Source& source : sources_) {
    if (!source.changed || source.ready) continue;
    if (pull && pull->writing && !source.trigger) continue;  // nothing is due before the trigger
    const Clock::time_point due = dueTime(source);
    if (!earliest || due < *earliest) earliest = due;
  }
  return earliest;
}

std::vector<std::string> SourceWatch::takeChanged(Clock::time_point now,
                                                  const std::function<SourceText(const std::string&)>& look) {
  Source* pull = trigger();
  if (pull) {
    // Sources wait for the trigger to be written and closed.
    if (!pull->changed) return {};
    if (pull->writing) {
      if (now < dueTime(*pull)) return {};
      if (heldByWriter(pull->path)) {
        pull->last = now;
        return {};
      }
      pull->writing = false;
    }
  }
  bool settling = false;
  bool anyReady = false;
  for (Source& source : sources_) {
    if (source.trigger) continue;
    if (!source.changed || source.ready) {
      anyReady |= source.ready;
      continue;
    }
    if (now < dueTime(source)) {
      settling = true;
      continue;
    }
    if (source.writing) {
      // Modified, never seen closed, and quiet since. A writer that still holds it open holds
      // the round back: the file is not done. Else it is taken as closed.
      if (heldByWriter(source.path)) {
        source.last = now;
        settling = true;
        continue;
      }
      source.writing = false;
    }
    if (!source.tried && !source.endless) {
      // Missing or empty: on its way (a rename or a rewrite); told apart without a load.
      switch (hasContent(source.path) ? look(source.path) : SourceText::Broken) {
        case SourceText::Whole:
          source.ready = true;
          break;
        case SourceText::WithoutEnd:
          source.endless = true;
          settling = true;
          break;
        case SourceText::Broken:
          source.tried = true;
          settling = true;
          break;
      }
    } else {
      source.ready = true;  // waited long enough: handed over to be split or reported
    }
    anyReady |= source.ready;
  }
  if (settling) return {};
  // The round is over, or there was none: a trigger written without a changed source.
  if (pull) *pull = Source{pull->path, false, false, false, false, false, true, {}};
  if (!anyReady) return {};
  std::vector<std::string> changed;
  takenWithoutEnd_.clear();
  for (Source& source : sources_) {
    if (!source.ready) continue;
    changed.push_back(source.path);
    if (source.endless) takenWithoutEnd_.push_back(source.path);
    source = Source{source.path};
  }
  return changed;
}

std::optional<std::chrono::milliseconds> settleTimeFromText(const std::string& text) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const std::chrono::milliseconds time(std::stol(text));
  if (time > SourceWatch::kMaxSettle) return std::nullopt;
  return time;
}

std::string withoutEndRecordText(std::chrono::milliseconds waited) {
  const long tenths = static_cast<long>((waited.count() + 50) / 100);
  std::string text = "no end record (S7, S8, S9, or an Intel HEX end-of-file record) after ";
  text += std::to_string(tenths / 10);
  if (tenths % 10 != 0) {
    text += '.';
    text += static_cast<char>('0' + tenths % 10);
  }
  text += " s without a change: split as it is, though its writer may not have finished it";
  return text;
}

SourceText sourceText(const std::string& path) {
  const char* message = ParseMotorolaFile(path.c_str());
  if (message == nullptr || std::string(message) != QUARNEL_OK) return SourceText::Broken;
  return endsWithEndRecord(path) ? SourceText::Whole : SourceText::WithoutEnd;
}

}  // namespace varnick
