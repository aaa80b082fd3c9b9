#include "atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

namespace varnick {
namespace {

std::atomic<bool> namedTemporariesOnly{false};
std::atomic<void (*)()> testPointActions[2] = {nullptr, nullptr};

void reach(TestPoint point) {
  if (void (*action)() = testPointActions[static_cast<int>(point)].load()) action();
}

std::string describe(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

/// Returns false with errno set when a byte could not be written.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

/// Follows the symbolic links that `path` is until it names no link. Returns false and says why
/// in *err when the links go round; *hops says how many links were followed.
bool followLinks(const std::string& path, std::string* finalPath, int* hops, std::string* err) {
  std::filesystem::path current(path);
  for (*hops = 0; *hops < 40; ++*hops) {
    struct stat status {};
    if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
      *finalPath = current.string();
      return true;
    }
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::read_symlink(current, ec);
    if (ec) {
      *err = "cannot follow the link: " + ec.message();
      return false;
    }
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  *err = describe("cannot follow the link", ELOOP);
  return false;
}

/// Returns the name under which the open file `fd` can be given a name with linkat().
std::string procPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

/// Returns how the hidden names of the new files for a file named `fileName` start: ".NAME.tmp".
std::string temporaryPrefix(std::string_view fileName) {
  // Appended piece by piece: GCC 12 at -O3 takes "." + a temporary string for an overlapping copy.
  std::string prefix = ".";
  prefix.append(fileName).append(".tmp");
  return prefix;
}

/// Returns a hidden name beside `target` that no other writer uses: ".NAME.tmpPID-N-STAMP".
std::string temporaryName(const std::string& target) {
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path p(target);
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  const std::string name = temporaryPrefix(p.filename().string()) + std::to_string(::getpid()) + "-" +
                           std::to_string(counter++) + "-" + std::to_string(stamp % 1000000);
  return (p.parent_path() / name).string();
}

/// Makes the rename durable; a file system that cannot sync directories loses nothing by it.
void syncDirectory(const std::filesystem::path& directory) {
  FileDescriptor fd(::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

/// Returns true when `error` from an O_TMPFILE open means the file system cannot make unnamed
/// files (an old kernel reports EISDIR, some file systems EOPNOTSUPP or EINVAL).
bool unnamedFilesUnsupported(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

/// Returns true when the process `pid` is gone for sure; a live one, or one this process cannot
/// see, may still rename its file into place.
bool writerGone(pid_t pid) { return pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH; }

/// Removes from `directory` the files named PREFIX + "PID-N-STAMP" (temporaryPrefix() and the
/// rest of temporaryName()) for any of `prefixes` whose process PID is gone. Returns how many
/// it removed.
int removeStaleIn(const std::string& directory, const std::vector<std::string>& prefixes) {
  DIR* listing = ::opendir(directory.c_str());
  if (listing == nullptr) return 0;
  int removed = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    for (const std::string& prefix : prefixes) {
      if (!name.starts_with(prefix)) continue;
      const std::string_view rest = name.substr(prefix.size());
      const std::size_t dash = rest.find('-');
      if (dash == 0 || dash == std::string_view::npos || dash > 9) continue;
      const std::string_view digits = rest.substr(0, dash);
      if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
      if (!writerGone(static_cast<pid_t>(std::stol(std::string(digits))))) continue;
      if (::unlinkat(::dirfd(listing), entry->d_name, 0) == 0) ++removed;
      break;
    }
  }
  ::closedir(listing);
  return removed;
}

}  // namespace

void FileDescriptor::reset(NativeFile fd) {
  if (fd_ >= 0) ::close(static_cast<int>(fd_));
  fd_ = fd;
}

bool FileDescriptor::close(std::string* err) {
  const int result = ::close(static_cast<int>(fd_));
  fd_ = kNoFile;
  if (result == 0) return true;
  *err = describe("cannot write", errno);
  return false;
}

ReadStatus openRegularFile(const std::string& path, FileDescriptor* fd, FileOffset* size, std::string* err) {
  // O_PATH looks at what the name leads to without opening it: a device's driver is not called
  // and a FIFO is not waited on.
  FileDescriptor probe(::open(path.c_str(), O_PATH | O_CLOEXEC));
  struct stat seen {};
  if (probe.get() < 0) {
    if (errno == ENOENT) return ReadStatus::NotFound;
    *err = describe("cannot open", errno);
    return ReadStatus::OtherError;
  }
  if (::fstat(probe.get(), &seen) != 0) {
    *err = describe("cannot open", errno);
    return ReadStatus::OtherError;
  }
  if (!S_ISREG(seen.st_mode)) {
    *err = kNotRegular;
    return ReadStatus::OtherError;
  }
  reach(TestPoint::BetweenLookAndOpen);
  // Another program may put something else under the name in between: what was opened counts.
  fd->reset(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd->get() < 0) {
    const int error = errno;
    if (error == ENOENT) return ReadStatus::NotFound;
    *err = describe("cannot open", error);
    return ReadStatus::OtherError;
  }
  struct stat opened {};
  if (::fstat(fd->get(), &opened) != 0) {
    *err = describe("cannot open", errno);
    fd->reset();
    return ReadStatus::OtherError;
  }
  if (!S_ISREG(opened.st_mode)) {
    *err = kNotRegular;
    fd->reset();
    return ReadStatus::OtherError;
  }
  *size = opened.st_size;
  return ReadStatus::Okay;
}

void setTestPointAction(TestPoint point, void (*action)()) { testPointActions[static_cast<int>(point)] = action; }

namespace {

/// Advises the system that `bytes` bytes from `data` are about to be written whole: from 2 MiB
/// on, on 2 MiB pages, so a large source costs one page fault per 2 MiB instead of one per 4 KiB.
/// Only advice: without huge pages it still works.
void adviseLargeFill([[maybe_unused]] char* data, [[maybe_unused]] std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const auto start = (reinterpret_cast<std::uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHugePage - 1);
  if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#endif
}

}  // namespace

bool readAt(NativeFile fd, FileOffset offset, std::size_t limit, std::string* bytes, std::string* err) {
  bytes->clear();
  // Straight into the text's own room, a chunk at a time, rather than through a buffer: a large
  // source is copied once, by the system.
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  if (bytes->capacity() >= kChunk) adviseLargeFill(bytes->data(), bytes->capacity());
  std::size_t got = 0;
  while (got < limit) {
    const std::size_t want = std::min(kChunk, limit - got);
    bytes->resize(got + want);
    const ssize_t n = ::pread(static_cast<int>(fd), bytes->data() + got, want, static_cast<off_t>(offset) + static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      *err = std::strerror(errno);
      bytes->resize(got);
      return false;
    }
    got += static_cast<std::size_t>(n);
    if (n == 0) break;
  }
  bytes->resize(got);
  return true;
}

FileReplacement::~FileReplacement() { discard(); }

void FileReplacement::useNamedTemporariesForTesting(bool named) { namedTemporariesOnly = named; }

void FileReplacement::discard() {
  fd_.reset();
  if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
  tempPath_.clear();
}

bool FileReplacement::begin(const std::string& path, std::string* err, DanglingLink dangling) {
  discard();
  failed_ = true;
  int hops = 0;
  if (!followLinks(path, &target_, &hops, err)) return false;

  struct stat old {};
  targetExisted_ = ::lstat(target_.c_str(), &old) == 0;
  if (targetExisted_ && !S_ISREG(old.st_mode)) {
    *err = kNotRegular;
    return false;
  }
  if (!targetExisted_ && hops > 0 && dangling == DanglingLink::Refuse) {
    *err = "link to a missing file: " + target_;
    return false;
  }

  const std::filesystem::path directory = std::filesystem::path(target_).parent_path();
  const std::string directoryName = directory.empty() ? "." : directory.string();
  // The mode 0666 lets the umask decide the bits of a file that did not exist before.
  unnamed_ = false;
  if (!namedTemporariesOnly) {
    fd_.reset(::open(directoryName.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (fd_.get() < 0 && !unnamedFilesUnsupported(errno)) {
      *err = describe("cannot create the new file", errno);
      return false;
    }
    // Naming the file later goes through /proc, which a bare container may lack.
    unnamed_ = fd_.get() >= 0 && ::access(procPath(fd_.get()).c_str(), F_OK) == 0;
    if (!unnamed_) fd_.reset();
  }
  for (int attempt = 0; !unnamed_ && fd_.get() < 0 && attempt < 100; ++attempt) {
    tempPath_ = temporaryName(target_);
    fd_.reset(::open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd_.get() < 0 && errno != EEXIST) break;
  }
  if (fd_.get() < 0) {
    *err = describe("cannot create the new file", errno);
    tempPath_.clear();
    return false;
  }

  if (targetExisted_) {
    // Root may replace another user's file: keep it theirs. Failing that is no reason to stop.
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
      [[maybe_unused]] int ignored = ::fchown(fd_.get(), old.st_uid, old.st_gid);
    }
    if (::fchmod(fd_.get(), old.st_mode & 07777) != 0) {
      *err = describe("cannot set the mode of the new file", errno);
      discard();
      return false;
    }
  }
  failed_ = false;
  return true;
}

bool FileReplacement::write(std::string_view bytes, std::string* err) {
  if (failed_ || fd_.get() < 0) {
    *err = "cannot write: the new file is not open";
    return false;
  }
  if (!writeAll(fd_.get(), bytes)) {
    *err = describe("cannot write", errno);
    failed_ = true;
    discard();
    return false;
  }
  return true;
}

bool FileReplacement::nameUnnamedFile(std::string* err) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempPath_ = temporaryName(target_);
    if (::linkat(AT_FDCWD, procPath(fd_.get()).c_str(), AT_FDCWD, tempPath_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      return true;
    }
    const int error = errno;
    tempPath_.clear();
    if (error != EEXIST) {
      *err = describe("cannot replace the file", error);
      return false;
    }
  }
  *err = describe("cannot replace the file", EEXIST);
  return false;
}

bool FileReplacement::commit(std::string* err) {
  if (failed_ || fd_.get() < 0) {
    *err = "cannot write: the new file is not open";
    return false;
  }
  failed_ = true;  // until the new file is in place
  if (::fsync(fd_.get()) != 0) {
    *err = describe("cannot write", errno);
    discard();
    return false;
  }
  if (unnamed_) {
    // A new name is linked straight to the complete file; an existing file is replaced by a
    // rename, which needs a name to rename from.
    bool placed = false;
    if (!targetExisted_) {
      placed = ::linkat(AT_FDCWD, procPath(fd_.get()).c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0;
      if (!placed && errno != EEXIST) {
        *err = describe("cannot replace the file", errno);
        discard();
        return false;
      }
    }
    if (!placed && !nameUnnamedFile(err)) {
      discard();
      return false;
    }
    if (placed) {
      fd_.reset();
      syncDirectory(std::filesystem::path(target_).parent_path());
      failed_ = false;
      return true;
    }
  }
  if (!fd_.close(err)) {
    discard();
    return false;
  }
  reach(TestPoint::BetweenLinkAndRename);
  if (::rename(tempPath_.c_str(), target_.c_str()) != 0) {
    *err = describe("cannot replace the file", errno);
    discard();
    return false;
  }
  tempPath_.clear();
  syncDirectory(std::filesystem::path(target_).parent_path());
  failed_ = false;
  return true;
}

int removeStaleTemporaries(const std::string& directory, std::span<const std::string_view> names) {
  std::vector<std::string> prefixes;
  for (const std::string_view name : names) prefixes.push_back(temporaryPrefix(name));
  int removed = removeStaleIn(directory, prefixes);
  // A replacement through a link makes its new file beside the file the link leads to.
  for (const std::string_view name : names) {
    const std::filesystem::path path = std::filesystem::path(directory) / name;
    std::string finalPath;
    std::string ignored;
    int hops = 0;
    if (!followLinks(path, &finalPath, &hops, &ignored) || hops == 0) continue;
    const std::filesystem::path target(finalPath);
    const std::string parent = target.has_parent_path() ? target.parent_path().string() : ".";
    removed += removeStaleIn(parent, {temporaryPrefix(target.filename().string())});
  }
  return removed;
}

}  // namespace varnick
