/*
 * Holds at most one running SourceWatch and passes calls on to it; with none, reading succeeds and
 * there is no deadline or changed file.
 */
#include "window_watch.h"

#include "presenter.h"

namespace varnick {

bool WindowWatch::restart(bool ticked, const std::vector<std::string>& sources, std::string* err,
                          std::chrono::milliseconds settle) {
  // Dropped before anything can fail, so a failed start never leaves the earlier sources watched.
  watch_.reset();
  if (!ticked || sources.empty()) return true;
  SourceWatch::Timing timing;
  timing.settle = settle;
  auto watch = std::make_unique<SourceWatch>(timing);
  if (std::string why; !watch->start(sources, &why)) {
    *err = kWatchCannotStart;
    *err += why;
    return false;
  }
  watch_ = std::move(watch);
  return true;
}

bool WindowWatch::read(Clock::time_point now, std::string* err) {
  if (!watch_) return true;
  watch_->readNotifications(now);
  watch_->verify(now);
  // Held as a copy, because the reset destroys the watch before the text is appended to *err.
  if (const std::string failure = watch_->failure(); !failure.empty()) {
    watch_.reset();
    *err = kWatchStopped;
    *err += failure;
    return false;
  }
  return true;
}

std::optional<WindowWatch::Clock::time_point> WindowWatch::deadline() const {
  return watch_ ? watch_->deadline() : std::nullopt;
}

std::vector<std::string> WindowWatch::takeChanged(Clock::time_point now) {
  if (!watch_) return {};
  return watch_->takeChanged(now, sourceText);
}

}  // namespace varnick
