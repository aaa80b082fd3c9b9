// Watching the sources on Windows: each source's name is looked at on every call of
// readNotifications() (varnick-split calls it every 50 ms), and a change of its presence, size
// or time of last write is a change, however the file was written (in place, replaced by a
// rename, or deleted and made anew). When a change is complete is decided as on Linux.
#include <windows.h>

#include <map>
#include <mutex>
#include <stdexcept>

#include "quarnel.h"
#include "watch.h"
#include "win_system.h"

namespace varnick {
namespace {

/// What a source's name showed when last looked at.
struct Seen {
  bool exists = false;
  unsigned long long size = 0;
  unsigned long long written = 0;
  bool operator==(const Seen&) const = default;
};

Seen look(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  Seen seen;
  if (::GetFileAttributesExW(sswin::widePath(path).c_str(), GetFileExInfoStandard, &data)) {
    seen.exists = true;
    seen.size = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    seen.written = (static_cast<unsigned long long>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                   data.ftLastWriteTime.dwLowDateTime;
  }
  return seen;
}

/// The last look of every watch's sources, by watch.
std::mutex seenLock;
std::map<const SourceWatch*, std::vector<Seen>> seenBy;

bool hasContent(const std::string& path) {
  const Seen seen = look(path);
  return seen.exists && seen.size > 0;
}

}  // namespace

SourceWatch::SourceWatch(const std::vector<std::string>& sources, Timing timing) : timing_(timing) {
  std::vector<Seen> seen;
  for (const std::string& path : sources) {
    const std::size_t slash = path.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const DWORD attributes = ::GetFileAttributesW(sswin::widePath(folder).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      throw std::runtime_error("cannot watch " + folder + ": " +
                               sswin::systemErrorText(attributes == INVALID_FILE_ATTRIBUTES ? ::GetLastError()
                                                                                            : ERROR_DIRECTORY));
    }
    sources_.push_back({path});
    seen.push_back(look(path));
  }
  const std::lock_guard<std::mutex> hold(seenLock);
  seenBy[this] = std::move(seen);
}

SourceWatch::~SourceWatch() {
  const std::lock_guard<std::mutex> hold(seenLock);
  seenBy.erase(this);
}

void SourceWatch::readNotifications(Clock::time_point now) {
  const std::lock_guard<std::mutex> hold(seenLock);
  std::vector<Seen>& seen = seenBy[this];
  for (std::size_t i = 0; i < sources_.size(); ++i) {
    const Seen current = look(sources_[i].path);
    if (current == seen[i]) continue;
    seen[i] = current;
    sources_[i].changed = true;
    lastChange_ = now;
    failedSinceChange_ = false;
  }
}

std::optional<SourceWatch::Clock::time_point> SourceWatch::deadline() const {
  bool changed = false;
  for (const Source& source : sources_) changed |= source.changed;
  if (!changed) return std::nullopt;
  return lastChange_ + (failedSinceChange_ ? timing_.giveUp : timing_.quiet);
}

bool SourceWatch::settled(Clock::time_point now, const std::function<bool(const std::string&)>& loads) {
  if (now - lastChange_ >= timing_.giveUp) return true;
  if (now - lastChange_ < timing_.quiet || failedSinceChange_) return false;
  for (const Source& source : sources_) {
    if (!source.changed) continue;
    if (!hasContent(source.path) || !loads(source.path)) {
      failedSinceChange_ = true;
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
  return message != nullptr && std::string(message) == "OK";
}

}  // namespace varnick
