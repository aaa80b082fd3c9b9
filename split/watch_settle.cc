// What both platforms' watches share: when a changed source is complete and handed over. Each
// platform tells how changes arrive (watch_posix.cc: inotify; watch_win.cc: ReadDirectoryChangesW),
// whether a writer still holds a file, and how long an unclosed change waits.
#include <string>

#include "quarnel.h"
#include "watch.h"

namespace varnick {

void SourceWatch::mark(Source& source, bool writing, Clock::time_point now) {
  source.changed = true;
  source.writing = writing;
  source.tried = false;
  source.ready = false;
  source.last = now;
}

SourceWatch::Clock::time_point SourceWatch::dueTime(const Source& source) const {
  if (source.writing) return source.last + writerQuiet();
  if (source.tried) return source.last + timing_.giveUp;
  return source.last;
}

std::optional<SourceWatch::Clock::time_point> SourceWatch::deadline() const {
  std::optional<Clock::time_point> earliest;
  for (const Source& source : sources_) {
    if (!source.changed || source.ready) continue;
    const Clock::time_point due = dueTime(source);
    if (!earliest || due < *earliest) earliest = due;
  }
  return earliest;
}

std::vector<std::string> SourceWatch::takeChanged(Clock::time_point now,
                                                  const std::function<bool(const std::string&)>& loads) {
  bool settling = false;
  bool anyReady = false;
  for (Source& source : sources_) {
    if (!source.changed || source.ready) {
      anyReady |= source.ready;
      continue;
    }
    if (now < dueTime(source)) {
      settling = true;
      continue;
    }
    if (source.writing) {
      // Modified, never seen closed, and quiet since. A writer that still holds it open is
      // waited for, without holding up the others; else it is taken as finished.
      if (heldByWriter(source.path)) {
        source.last = now;
        continue;
      }
      source.writing = false;
    }
    if (!source.tried) {
      // Missing or empty: on its way (a rename or a rewrite); told apart without a load.
      if (hasContent(source.path) && loads(source.path)) {
        source.ready = true;
      } else {
        source.tried = true;
        settling = true;
      }
    } else {
      source.ready = true;  // waited long enough: handed over to be reported
    }
    anyReady |= source.ready;
  }
  if (settling || !anyReady) return {};
  std::vector<std::string> changed;
  for (Source& source : sources_) {
    if (!source.ready) continue;
    changed.push_back(source.path);
    source = Source{source.path};
  }
  return changed;
}

bool sourceLoads(const std::string& path) {
  const char* message = ParseMotorolaFile(path.c_str());
  return message != nullptr && std::string(message) == QUARNEL_OK;
}

}  // namespace varnick
