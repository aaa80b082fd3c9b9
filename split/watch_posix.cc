#include "watch.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "quarnel.h"

namespace varnick {

namespace fs = std::filesystem;

namespace {

// Every way a file in a directory is written, replaced or removed, and the directory itself
// removed or moved away; attribute changes alone are left out, as tools often touch them
// right after a write.
constexpr unsigned kDirectoryEvents = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM |
                                      IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// The notifications that say a file's writing is over: closed after writing, renamed into
// place, or gone.
constexpr unsigned kFinished = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE;

std::string systemError(const std::string& what, int error) { return what + ": " + std::strerror(error); }

/// What the kernel knows about writers of a file.
enum class Writers { None, Some, Unknown };

/// Asks the kernel whether any process holds `path` open for writing: a read lease cannot be
/// taken while one does. The lease is given back at once. Unknown where leases are refused
/// (another user's file, a file system without them).
Writers openWriters(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Writers::Unknown;
  // A writer that opens the file in the moment the lease is held breaks it, and the kernel
  // tells the holder with a signal: one that is ignored unless handled, not SIGIO, which ends
  // a program.
  Writers writers = Writers::Unknown;
  if (::fcntl(fd, F_SETSIG, SIGURG) == 0) {
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
      ::fcntl(fd, F_SETLEASE, F_UNLCK);
      writers = Writers::None;
    } else if (errno == EAGAIN) {
      writers = Writers::Some;
    }
  }
  ::close(fd);
  return writers;
}

bool missingDirectory(int error) { return error == ENOENT || error == ENOTDIR; }

}  // namespace

bool SourceWatch::hasContent(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0;
}

bool SourceWatch::heldByWriter(const std::string& path) { return openWriters(path) == Writers::Some; }

SourceWatch::Clock::duration SourceWatch::writerQuiet() const { return timing_.unclosedQuiet; }

/// The inotify side: one descriptor, the directories watched and the names looked for in them.
struct SourceWatch::Platform {
  /// One name watched for a source: the file's name in its (absolute) directory.
  struct Name {
    fs::path directory;
    std::string file;
    std::size_t source;
    bool followed = false;  ///< Found by following links: looked for anew as they change.
    friend bool operator==(const Name&, const Name&) = default;
  };

  explicit Platform(SourceWatch& watch) : watch(watch) {}
  ~Platform() {
    if (fd >= 0) ::close(fd);
  }
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  /// Notes `file` in its directory as a name of the source at `index`.
  void addName(const fs::path& file, std::size_t index);
  /// Looks anew for the names the links on the way to the source at `index` lead to: each
  /// link's own name (so re-pointing it is seen) and the file it reaches now. Returns true when
  /// they changed since last looked for.
  bool followLinks(std::size_t index);
  /// Stops watching the folder the source at `index` was given in, by that path, so that it is
  /// watched anew where its path leads now.
  void unwatchGivenFolder(std::size_t index);
  /// Returns the watch descriptor for `directory` (added when new), or -1 with errno set.
  int watchDirectory(const fs::path& directory);
  /// Watches every directory of a name, or the nearest folder above one that is missing.
  /// Returns an empty text, or why a directory cannot be watched. Sources whose directory
  /// came back and holds their file are taken as changed at `now`.
  std::string watchDirectories(Clock::time_point now, bool starting);
  /// Marks the sources that `name` in the directory of `watchNumber` is a name of.
  void note(int watchNumber, const std::string& name, unsigned mask, Clock::time_point now);

  SourceWatch& watch;
  int fd = -1;
  std::vector<Name> names;
  std::map<int, std::vector<fs::path>> watched;  ///< watch descriptor -> its paths
  bool waitingAbove = false;  ///< A directory is missing and waited for from a folder above.
};

SourceWatch::SourceWatch(Timing timing) : timing_(timing), platform_(std::make_unique<Platform>(*this)) {}

SourceWatch::~SourceWatch() = default;

int SourceWatch::fd() const { return platform_->fd; }

bool SourceWatch::watchFiles(const std::vector<std::string>& sources, std::string* err) {
  platform_->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (platform_->fd < 0) {
    *err = systemError("cannot watch files", errno);
    return false;
  }
  for (const std::string& path : sources) {
    const std::size_t index = sources_.size();
    sources_.push_back({path});
    platform_->addName(fs::path(path), index);
    // A source reached through links (the file, or a folder on its way) changes when the file
    // they lead to does, and when a link is pointed elsewhere.
    platform_->followLinks(index);
  }
  if (const std::string problem = platform_->watchDirectories(Clock::now(), true); !problem.empty()) {
    *err = problem;
    return false;
  }
  return true;
}

void SourceWatch::Platform::addName(const fs::path& file, std::size_t index) {
  std::error_code error;
  fs::path absolute = fs::absolute(file, error);
  if (error) absolute = file;
  absolute = absolute.lexically_normal();
  names.push_back({absolute.parent_path(), absolute.filename().string(), index});
}

bool SourceWatch::Platform::followLinks(std::size_t index) {
  const Name& given = *std::find_if(names.begin(), names.end(),
                                    [&](const Name& name) { return name.source == index && !name.followed; });
  const fs::path file = given.directory / given.file;
  std::vector<Name> found;
  const auto add = [&](const fs::path& path) {
    const Name name{path.parent_path(), path.filename().string(), index, true};
    if (name.directory == given.directory && name.file == given.file) return;
    if (std::find(found.begin(), found.end(), name) == found.end()) found.push_back(name);
  };
  std::error_code error;
  // Each link on the way, folder or file, by its own name in the folder that holds it.
  fs::path prefix;
  for (const fs::path& part : file) {
    prefix /= part;
    if (fs::is_symlink(prefix, error)) add(prefix);
  }
  // A file link that leads to another link, and so on.
  fs::path at = file;
  for (int hop = 0; hop < 40 && fs::is_symlink(at, error); ++hop) {
    const fs::path target = fs::read_symlink(at, error);
    if (error) break;
    at = (target.is_absolute() ? target : at.parent_path() / target).lexically_normal();
    if (fs::is_symlink(at, error)) add(at);
  }
  // Where they lead now.
  const fs::path reached = fs::weakly_canonical(file, error);
  if (!error) add(reached);
  std::vector<Name> before;
  for (const Name& name : names)
    if (name.source == index && name.followed) before.push_back(name);
  if (before == found) return false;
  std::erase_if(names, [&](const Name& name) { return name.source == index && name.followed; });
  names.insert(names.end(), found.begin(), found.end());
  return true;
}

void SourceWatch::Platform::unwatchGivenFolder(std::size_t index) {
  for (const Name& name : names) {
    if (name.source != index || name.followed) continue;
    for (auto it = watched.begin(); it != watched.end();) {
      std::erase(it->second, name.directory);
      if (it->second.empty()) {
        ::inotify_rm_watch(fd, it->first);
        it = watched.erase(it);
      } else {
        ++it;
      }
    }
  }
}

int SourceWatch::Platform::watchDirectory(const fs::path& directory) {
  const int number = ::inotify_add_watch(fd, directory.c_str(), kDirectoryEvents);
  if (number >= 0) {
    // One directory reached by two paths is one watch.
    std::vector<fs::path>& paths = watched[number];
    if (std::find(paths.begin(), paths.end(), directory) == paths.end()) paths.push_back(directory);
  }
  return number;
}

std::string SourceWatch::Platform::watchDirectories(Clock::time_point now, bool starting) {
  std::set<fs::path> present;
  for (const auto& [number, paths] : watched) present.insert(paths.begin(), paths.end());
  std::set<fs::path> needed;
  waitingAbove = false;
  for (const Name& name : names) {
    const fs::path& directory = name.directory;
    needed.insert(directory);
    if (present.count(directory)) continue;
    if (watchDirectory(directory) >= 0) {
      present.insert(directory);
      // Back after it was removed: a file made in it before it was watched again is taken
      // as changed, and as possibly still being written.
      if (!starting && ::access((directory / name.file).c_str(), F_OK) == 0)
        watch.mark(watch.sources_[name.source], true, now);
      continue;
    }
    const int error = errno;
    if (starting || !missingDirectory(error)) return systemError("cannot watch " + directory.string(), error);
    // Gone: wait for it in the nearest folder above that is left.
    waitingAbove = true;
    for (fs::path above = directory.parent_path();; above = above.parent_path()) {
      needed.insert(above);
      if (present.count(above) || watchDirectory(above) >= 0) {
        present.insert(above);
        break;
      }
      const int aboveError = errno;
      if (!missingDirectory(aboveError) || above == above.root_path() || above.empty())
        return systemError("cannot watch " + above.string(), aboveError);
    }
  }
  // Folders above that were watched while a directory was gone are no longer needed.
  for (auto it = watched.begin(); it != watched.end();) {
    if (std::any_of(it->second.begin(), it->second.end(),
                    [&](const fs::path& path) { return needed.count(path) > 0; })) {
      ++it;
    } else {
      ::inotify_rm_watch(fd, it->first);
      it = watched.erase(it);
    }
  }
  return {};
}

void SourceWatch::readNotifications(Clock::time_point now) {
  alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
  bool directoriesChanged = false;
  for (;;) {
    const ssize_t size = ::read(platform_->fd, buffer, sizeof buffer);
    if (size < 0 && errno == EINTR) continue;
    if (size <= 0) break;  // EAGAIN: nothing more waits
    for (ssize_t at = 0; at < size;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->mask & IN_Q_OVERFLOW) {
        // Notifications were lost: take every source as changed, and look at every directory.
        for (Source& source : sources_) mark(source, false, now);
        directoriesChanged = true;
        continue;
      }
      if (event->mask & (IN_IGNORED | IN_MOVE_SELF | IN_DELETE_SELF)) {
        // The directory was removed (or moved away, and the watch went with it): watch its
        // place again. Its watch is dropped at once rather than when the kernel says it is
        // gone (IN_IGNORED), which may come only after the directory was made again: till
        // then the new directory would not be watched, and its changes missed.
        if (event->mask & (IN_MOVE_SELF | IN_DELETE_SELF)) ::inotify_rm_watch(platform_->fd, event->wd);
        platform_->watched.erase(event->wd);
        directoriesChanged = true;
        continue;
      }
      if (event->len == 0) continue;
      // A name made in a folder above a missing directory may be (or lead to) that directory.
      if (platform_->waitingAbove && (event->mask & (IN_CREATE | IN_MOVED_TO))) directoriesChanged = true;
      platform_->note(event->wd, event->name, event->mask, now);
    }
  }
  // A link on the way to a source that now points elsewhere: its new place is watched, and the
  // source has changed.
  for (std::size_t index = 0; index < sources_.size(); ++index) {
    if (!platform_->followLinks(index)) continue;
    platform_->unwatchGivenFolder(index);
    mark(sources_[index], false, now);
    directoriesChanged = true;
  }
  if (directoriesChanged && failure_.empty()) failure_ = platform_->watchDirectories(now, false);
}

void SourceWatch::Platform::note(int watchNumber, const std::string& name, unsigned mask, Clock::time_point now) {
  const auto directory = watched.find(watchNumber);
  if (directory == watched.end()) return;
  const std::vector<fs::path>& paths = directory->second;
  for (const Name& watchedName : names) {
    if (watchedName.file != name ||
        std::find(paths.begin(), paths.end(), watchedName.directory) == paths.end())
      continue;
    watch.mark(watch.sources_[watchedName.source], (mask & kFinished) == 0, now);
  }
}

}  // namespace varnick
