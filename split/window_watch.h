// The watch behind a window's box "Split again when a file changes": it watches the files the
// presenter names while the box is ticked, and says in the error box's words when it cannot
// start or cannot go on. A window only wakes it: when its descriptor is readable (Linux) or on
// a short timer (Windows), at least once a second, and at its deadline.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "watch.h"

namespace varnick {

class WindowWatch {
 public:
  using Clock = SourceWatch::Clock;

  /// Watches `sources` anew when `ticked` and there are any; else watches nothing. Returns false
  /// with the error box's text in *err when the watch cannot start: nothing is watched then,
  /// and the box is to be unticked without remembering that.
  bool restart(bool ticked, const std::vector<std::string>& sources, std::string* err,
               std::chrono::milliseconds settle = SourceWatch::kDefaultSettle);
  /// Stops watching.
  void stop() { watch_.reset(); }
  /// Returns true while files are watched.
  bool watching() const { return watch_ != nullptr; }
  /// Returns the descriptor that becomes readable when notifications wait, or -1.
  int fd() const { return watch_ ? watch_->fd() : -1; }

  /// Reads the notifications that wait (never blocks), and looks at the files themselves, for
  /// a change whose notification the system lost: call it also from time to time
  /// (SourceWatch::kVerifyInterval). Returns false with the error box's text in *err when the
  /// watch cannot go on: it has stopped then, and the box is to be unticked.
  bool read(Clock::time_point now, std::string* err);
  /// Returns when takeChanged() should next be asked, or nothing while no file changed.
  std::optional<Clock::time_point> deadline() const;
  /// Returns the watched files of a round: every one that changed, once all are complete and
  /// quiet, in the order given; nothing while a change is still settling.
  std::vector<std::string> takeChanged(Clock::time_point now);
  /// Returns the files of the last takeChanged() that were taken without their end record.
  std::vector<std::string> takenWithoutEnd() const {
    return watch_ ? watch_->takenWithoutEnd() : std::vector<std::string>();
  }

 private:
  std::unique_ptr<SourceWatch> watch_;
};

}  // namespace varnick
