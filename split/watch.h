// Watches source files for changes through the system's file notification (inotify on Linux,
// ReadDirectoryChangesW on Windows) and says when a changed file is complete, so it is split
// once per change and never half written.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnick {

/// What a changed source's text is when takeChanged() looks at it.
enum class SourceText {
  Broken,      ///< Missing, empty, or it does not load.
  Whole,       ///< It loads and holds its end record.
  WithoutEnd,  ///< It loads but lacks its end record: its writer may not be done.
};

/// Watches the directories that hold the sources, so a file replaced by a rename, deleted and
/// made anew, or truncated and rewritten is seen as well as one written in place. A source that
/// is a symbolic link is also watched where the file it names lies. A directory that is removed
/// (`make clean`) is waited for from the nearest folder above it that is left, and watched
/// again once it is back.
///
/// Changes are handed over in rounds: a round is taken once every source that changed has been
/// closed by its writer (or renamed into place) and quiet for `settle`, so a build that writes
/// the sources one after another gives one round, not one per file. A file modified but not yet
/// closed is still being written and holds the round back; a writer that keeps it open and
/// quiet for `unclosedQuiet` has it looked at anyway, once the kernel says no one holds it open
/// for writing. A source that is missing, empty or does not load (the caller's test) is waited
/// for, and handed over once `giveUp` has passed since its last notification, so a really
/// broken file is reported once, not on every notification. One that loads but lacks its end
/// record is waited for as long as `withoutEnd`, as a writer may still append the rest, then
/// handed over and named by takenWithoutEnd().
class SourceWatch {
 public:
  using Clock = std::chrono::steady_clock;

  struct Timing {
    std::chrono::milliseconds unclosedQuiet{3000};
    std::chrono::milliseconds giveUp{3000};
    std::chrono::milliseconds settle{kDefaultSettle};
    std::chrono::milliseconds withoutEnd{5000};
  };
  /// How long the changed sources must be quiet before a round takes them, unless told: long
  /// enough for a build that writes its sources up to half a second apart.
  static constexpr std::chrono::milliseconds kDefaultSettle{600};
  /// The longest settle time a person may ask for.
  static constexpr std::chrono::milliseconds kMaxSettle{60000};

  SourceWatch() : SourceWatch(Timing()) {}
  explicit SourceWatch(Timing timing);
  ~SourceWatch();
  SourceWatch(const SourceWatch&) = delete;
  SourceWatch& operator=(const SourceWatch&) = delete;

  /// Starts watching `sources`; call it once. Returns false and says in *err what cannot be
  /// watched.
  bool start(const std::vector<std::string>& sources, std::string* err);
  /// Starts watching `sources` for rounds that `trigger` starts: the sources' changes are kept
  /// until the trigger file is written (a build touches it last), then every changed source is
  /// looked at at once, without a settle time. For builds slower than any settle time.
  bool start(const std::vector<std::string>& sources, const std::string& trigger, std::string* err);

  const Timing& timing() const { return timing_; }

  /// Returns the descriptor that becomes readable when notifications wait (Linux); -1 where
  /// the system offers none (Windows: ask readNotifications from time to time).
  int fd() const;

  /// Reads every notification that waits (never blocks) and notes which sources changed.
  void readNotifications(Clock::time_point now);
  /// Looks at each source's size and modification time, and notes as changed one that differs
  /// from when last looked at while no notification said so: a safety net for a notification
  /// the system lost. Call it from time to time (kVerifyInterval) and after reading them.
  void verify(Clock::time_point now);
  static constexpr std::chrono::milliseconds kVerifyInterval{1000};

  /// Returns when takeChanged() should next be asked, or nothing while no source changed.
  std::optional<Clock::time_point> deadline() const;

  /// Returns the sources of a round: every source that changed, in the order they were given,
  /// once all of them are complete (or waited for long enough), and forgets those changes;
  /// returns nothing while a change is still settling. `look` tells what a source's text is now.
  std::vector<std::string> takeChanged(Clock::time_point now,
                                       const std::function<SourceText(const std::string&)>& look);
  /// Returns the sources of the last round that were handed over without their end record,
  /// after waiting `withoutEnd` for it.
  const std::vector<std::string>& takenWithoutEnd() const { return takenWithoutEnd_; }

  /// Returns why the watch cannot go on (a folder that can no longer be watched), or an empty
  /// text while it works. Once set, no change of the source it names is seen any more.
  const std::string& failure() const { return failure_; }

 private:
  struct Source {
    std::string path;
    bool changed = false;
    bool writing = false;      ///< Modified or created, and not yet closed.
    bool tried = false;        ///< Finished, but missing, empty or not loading: wait for more.
    bool endless = false;      ///< Finished and loading, but without its end record: wait for more.
    bool ready = false;        ///< Complete; held back while another source settles.
    bool trigger = false;      ///< Not a source: the file whose change starts a round.
    Clock::time_point last{};  ///< Its last notification.
  };
  /// What verify() last saw of a source: its size and modification time, or nothing when it
  /// could not be looked at.
  struct Seen {
    std::optional<std::uintmax_t> size;
    std::optional<std::filesystem::file_time_type> modified;
    friend bool operator==(const Seen&, const Seen&) = default;
  };
  /// What each platform's watch keeps and does (watch_posix.cc, watch_win.cc).
  struct Platform;

  /// Watches `files` (each platform's own); the sources, then the trigger, if any.
  bool watchFiles(const std::vector<std::string>& files, std::string* err);
  void mark(Source& source, bool writing, Clock::time_point now);
  /// Returns the trigger, or nullptr when rounds are not started by one.
  Source* trigger();
  const Source* trigger() const { return const_cast<SourceWatch*>(this)->trigger(); }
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
  std::vector<std::string> takenWithoutEnd_;
  std::vector<Seen> seen_;  ///< By source, for verify().
  static Seen look(const std::string& path);
  std::unique_ptr<Platform> platform_;
};

/// Returns the settle time `text` gives as a whole number of milliseconds up to
/// SourceWatch::kMaxSettle, or nothing when it gives none.
std::optional<std::chrono::milliseconds> settleTimeFromText(const std::string& text);

/// Returns the warning about a source handed over without its end record after `waited`
/// without a change: it was split as it is, and may be cut short.
std::string withoutEndRecordText(std::chrono::milliseconds waited);

/// Returns what the source at `path` is now: the test of takeChanged() for a real source. The
/// load replaces the loader's image.
SourceText sourceText(const std::string& path);

}  // namespace varnick
