// Watches source files for changes through the kernel's file notification (inotify) and says
// when a changed file is complete, so it is split once per change and never half written.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace varnick {

/// Watches the directories that hold the sources, so a file replaced by a rename, deleted and
/// made anew, or truncated and rewritten is seen as well as one written in place. A source that
/// is a symbolic link is also watched where the file it names lies.
///
/// A change is taken once it has settled: no notification about the file for `quiet`, the
/// file no longer open for writing, present, not empty, and loading (the caller's test). A
/// file that stays incomplete is handed over anyway once `giveUp` has passed since its last
/// notification, so a really broken file is reported once, not on every notification.
class SourceWatch {
 public:
  using Clock = std::chrono::steady_clock;

  struct Timing {
    std::chrono::milliseconds quiet{150};
    std::chrono::milliseconds giveUp{3000};
  };

  SourceWatch() : SourceWatch(Timing()) {}
  explicit SourceWatch(Timing timing) : timing_(timing) {}
  ~SourceWatch();
  SourceWatch(const SourceWatch&) = delete;
  SourceWatch& operator=(const SourceWatch&) = delete;

  /// Starts watching `sources`; call it once. Returns false and says in *err what cannot be
  /// watched.
  bool start(const std::vector<std::string>& sources, std::string* err);

  /// Returns the descriptor that becomes readable when notifications wait.
  int fd() const { return fd_; }

  /// Reads every notification that waits (never blocks) and notes which sources changed.
  void readNotifications(Clock::time_point now);

  /// Returns when takeChanged() should next be asked, or nothing while no source changed.
  std::optional<Clock::time_point> deadline() const;

  /// Returns the sources that changed and are complete, in the order they were given, and
  /// forgets those changes; returns nothing while a change is still settling. `loads` tells
  /// whether a source loads now.
  std::vector<std::string> takeChanged(Clock::time_point now,
                                       const std::function<bool(const std::string&)>& loads);

 private:
  struct Source {
    std::string path;
    bool changed = false;
    bool writing = false;  ///< Modified since it was last closed, renamed in or removed.
  };

  /// Watches `file`'s name in its directory for the source at `index`. Returns false and names
  /// the directory that cannot be watched in *err.
  bool watchName(const std::filesystem::path& file, std::size_t index, std::string* err);
  void note(int watch, const std::string& name, unsigned mask, Clock::time_point now);
  bool settled(Clock::time_point now, const std::function<bool(const std::string&)>& loads);

  Timing timing_;
  int fd_ = -1;
  std::vector<Source> sources_;
  std::map<int, std::map<std::string, std::vector<std::size_t>>> byWatch_;  ///< name -> sources
  Clock::time_point lastChange_{};
  bool failedSinceChange_ = false;  ///< A settled change did not load; wait for more or give up.
};

/// Returns true when `path` loads ("OK"): the test of takeChanged() for a real source. The
/// load replaces the loader's image.
bool sourceLoads(const std::string& path);

}  // namespace varnick
