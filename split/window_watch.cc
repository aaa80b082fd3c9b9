/*
 * Keeps at most one running watch, where a null watch_ means nothing is watched: restart()
 * replaces it, read() drops it on failure, and the other calls then give empty results.
 */
#include "window_watch.h"

#include "presenter.h"

namespace varnick {

std::string WindowWatch::restart(bool ticked, const std::vector<std::string>& sources,
                                 std::chrono::milliseconds settle) {
  watch_.reset();
  if (!ticked || sources.empty()) return {};
  SourceWatch::Timing timing;
  timing.settle = settle;
  // Kept local until start() succeeds, so a failed start leaves watch_ null.
  auto watch = std::make_unique<SourceWatch>(timing);
  if (std::string err; !watch->start(sources, &err)) return kWatchCannotStart + err;
  watch_ = std::move(watch);
  return {};
}

std::string WindowWatch::read(Clock::time_point now) {
  if (!watch_) return {};
  watch_->readNotifications(now);
  // The text is held in its own string because the reset destroys the watch it came from.
  if (const std::string failure = watch_->failure(); !failure.empty()) {
    watch_.reset();
    return kWatchStopped + failure;
  }
  return {};
}

std::optional<WindowWatch::Clock::time_point> WindowWatch::deadline() const {
  return watch_ ? watch_->deadline() : std::nullopt;
}

std::vector<std::string> WindowWatch::takeChanged(Clock::time_point now) {
  if (!watch_) return {};
  return watch_->takeChanged(now, sourceText);
}

}  // namespace varnick
