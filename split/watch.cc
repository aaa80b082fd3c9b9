#include "watch.h"

#include <limits.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "quarnel.h"

namespace varnick {
namespace {

// Every way a file in a directory is written, replaced or removed; attribute changes alone
// are left out, as tools often touch them right after a write.
constexpr unsigned kDirectoryEvents =
    IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ONLYDIR;

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

/// Returns true when `path` is a regular file with at least one byte.
bool hasContent(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0;
}

}  // namespace

bool SourceWatch::start(const std::vector<std::string>& sources, std::string* err) {
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) {
    *err = systemError("cannot watch files");
    return false;
  }
  for (const std::string& path : sources) {
    const std::filesystem::path file(path);
    const std::size_t index = sources_.size();
    sources_.push_back({path});
    if (!watchName(file, index, err)) return false;
    // A source that is a symbolic link changes when the file it names does: watch that
    // file's name in its own directory too.
    std::error_code error;
    if (std::filesystem::is_symlink(file, error)) {
      const std::filesystem::path target = std::filesystem::weakly_canonical(file, error);
      if (!error && !watchName(target, index, err)) return false;
    }
  }
  return true;
}

bool SourceWatch::watchName(const std::filesystem::path& file, std::size_t index, std::string* err) {
  const std::filesystem::path parent = file.has_parent_path() ? file.parent_path() : ".";
  const int watch = ::inotify_add_watch(fd_, parent.c_str(), kDirectoryEvents);
  if (watch < 0) {
    *err = systemError("cannot watch " + parent.string());
    return false;
  }
  std::vector<std::size_t>& watchers = byWatch_[watch][file.filename().string()];
  if (std::find(watchers.begin(), watchers.end(), index) == watchers.end()) watchers.push_back(index);
  return true;
}

SourceWatch::~SourceWatch() {
  if (fd_ >= 0) ::close(fd_);
}

void SourceWatch::readNotifications(Clock::time_point now) {
  alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
  for (;;) {
    const ssize_t size = ::read(fd_, buffer, sizeof buffer);
    if (size < 0 && errno == EINTR) continue;
    if (size <= 0) return;  // EAGAIN: nothing more waits
    for (ssize_t at = 0; at < size;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->mask & IN_Q_OVERFLOW) {
        // Notifications were lost: take every source as changed and let it settle.
        for (Source& source : sources_) source.changed = true;
        lastChange_ = now;
        failedSinceChange_ = false;
        continue;
      }
      if (event->len > 0) note(event->wd, event->name, event->mask, now);
    }
  }
}

void SourceWatch::note(int watch, const std::string& name, unsigned mask, Clock::time_point now) {
  const auto directory = byWatch_.find(watch);
  if (directory == byWatch_.end()) return;
  const auto file = directory->second.find(name);
  if (file == directory->second.end()) return;
  for (std::size_t index : file->second) {
    Source& source = sources_[index];
    source.changed = true;
    if (mask & (IN_CREATE | IN_MODIFY)) source.writing = true;
    if (mask & (IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE)) source.writing = false;
  }
  lastChange_ = now;
  failedSinceChange_ = false;
}

std::optional<SourceWatch::Clock::time_point> SourceWatch::deadline() const {
  bool changed = false;
  bool writing = false;
  for (const Source& source : sources_) {
    changed |= source.changed;
    writing |= source.changed && source.writing;
  }
  if (!changed) return std::nullopt;
  return lastChange_ + (writing || failedSinceChange_ ? timing_.giveUp : timing_.quiet);
}

bool SourceWatch::settled(Clock::time_point now, const std::function<bool(const std::string&)>& loads) {
  if (now - lastChange_ >= timing_.giveUp) return true;
  if (now - lastChange_ < timing_.quiet || failedSinceChange_) return false;
  for (const Source& source : sources_) {
    if (!source.changed) continue;
    // Missing or empty: on its way (a rename or a rewrite); told apart without a load.
    if (source.writing || !hasContent(source.path) || !loads(source.path)) {
      failedSinceChange_ = !source.writing;
      return false;
    }
  }
  return true;
}

std::vector<std::string> SourceWatch::takeChanged(Clock::time_point now,
                                                  const std::function<bool(const std::string&)>& loads) {
  if (!deadline() || !settled(now, loads)) return {};
  std::vector<std::string> changed;
  for (Source& source : sources_) {
    if (!source.changed) continue;
    changed.push_back(source.path);
    source.changed = source.writing = false;
  }
  failedSinceChange_ = false;
  return changed;
}

bool sourceLoads(const std::string& path) {
  const char* message = ParseMotorolaFile(path.c_str());
  return message != nullptr && std::string(message) == QUARNEL_OK;
}

}  // namespace varnick
