// Watches source files for changes through the system's file notification (inotify on Linux,
// ReadDirectoryChangesW on Windows) and says when a changed file is complete, so it is split
// once per change and never half written.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnick {

/// Watches the directories that hold the sources, so a file replaced by a rename, deleted and
/// made anew, or truncated and rewritten is seen as well as one written in place. A source that
/// is a symbolic link is also watched where the file it names lies. A directory that is removed
/// (`make clean`) is waited for from the nearest folder above it that is left, and watched
/// again once it is back.
///
/// A writer's close or a rename into place is a finished change: the file is tried at once.
/// A file modified but not yet closed is still being written and is waited for; only a writer
/// that keeps it open and quiet for `unclosedQuiet` has it tried anyway, and then only taken
/// when it loads. A finished change that is missing, empty or does not load (the caller's
/// test) is waited for, and handed over once `giveUp` has passed since its last notification,
/// so a really broken file is reported once, not on every notification. Changes are handed
/// over together: nothing while another changed source is still settling.
class SourceWatch {
 public:
  using Clock = std::chrono::steady_clock;

  struct Timing {
    std::chrono::milliseconds unclosedQuiet{3000};
    std::chrono::milliseconds giveUp{3000};
  };

  SourceWatch() : SourceWatch(Timing()) {}
  explicit SourceWatch(Timing timing);
  ~SourceWatch();
  SourceWatch(const SourceWatch&) = delete;
  SourceWatch& operator=(const SourceWatch&) = delete;

  /// Starts watching `sources`; call it once. Returns false and says in *err what cannot be
  /// watched.
  bool start(const std::vector<std::string>& sources, std::string* err);

  /// Returns the descriptor that becomes readable when notifications wait (Linux); -1 where
  /// the system offers none (Windows: ask readNotifications from time to time).
  int fd() const;

  /// Reads every notification that waits (never blocks) and notes which sources changed.
  void readNotifications(Clock::time_point now);

  /// Returns when takeChanged() should next be asked, or nothing while no source changed.
  std::optional<Clock::time_point> deadline() const;

  /// Returns the sources that changed and are complete, in the order they were given, and
  /// forgets those changes; returns nothing while a change is still settling. `loads` tells
  /// whether a source loads now.
  std::vector<std::string> takeChanged(Clock::time_point now,
                                       const std::function<bool(const std::string&)>& loads);

  /// Returns why the watch cannot go on (a folder that can no longer be watched), or an empty
  /// text while it works. Once set, no change of the source it names is seen any more.
  const std::string& failure() const { return failure_; }

 private:
  struct Source {
    std::string path;
    bool changed = false;
    bool writing = false;      ///< Modified or created, and not yet closed.
    bool tried = false;        ///< Finished, but missing, empty or not loading: wait for more.
    bool ready = false;        ///< Complete; held back while another source settles.
    Clock::time_point last{};  ///< Its last notification.
  };
  /// What each platform's watch keeps and does (watch_posix.cc, watch_win.cc).
  struct Platform;

  void mark(Source& source, bool writing, Clock::time_point now);
  /// Returns when `source`, which changed, is to be tried or handed over next.
  Clock::time_point dueTime(const Source& source) const;
  /// Returns how long a modified, not yet closed source must be quiet before its writers are
  /// asked about (each platform's own).
  Clock::duration writerQuiet() const;
  /// Returns true when a writer still holds `path` open (each platform's own).
  static bool heldByWriter(const std::string& path);
  /// Returns true when `path` is a regular file with at least one byte.
  static bool hasContent(const std::string& path);

  Timing timing_;
  std::vector<Source> sources_;
  std::string failure_;
  std::unique_ptr<Platform> platform_;
};

/// Returns true when `path` loads ("OK"): the test of takeChanged() for a real source. The
/// load replaces the loader's image.
bool sourceLoads(const std::string& path);

}  // namespace varnick
