#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

namespace varnick {
namespace {

std::string Describe(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

/// Closes a descriptor when it goes out of scope, unless it was released.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  /// Returns 0 when the descriptor closed cleanly, else the error number.
  int Close() {
    int result = ::close(fd_) == 0 ? 0 : errno;
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

/// Returns false with errno set when a byte could not be written.
bool WriteAll(int fd, std::string_view bytes) {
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

/// Returns the path that `path` finally names once symbolic links are followed (a link that
/// names nothing yet resolves to the file it would create).
std::filesystem::path FollowLinks(std::filesystem::path path) {
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) break;
    std::filesystem::path target = std::filesystem::read_symlink(path, ec);
    if (ec) break;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return path;
}

/// Creates a new file next to `path` with a name no other writer uses. The mode 0666 lets the
/// umask decide the bits of a file that did not exist before.
int CreateSibling(const std::string& path, std::string* tempPath) {
  static std::atomic<unsigned> counter{0};
  std::filesystem::path p(path);
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    std::string name = "." + p.filename().string() + ".tmp" + std::to_string(::getpid()) + "-" +
                       std::to_string(counter++) + "-" + std::to_string(stamp % 1000000);
    *tempPath = (p.parent_path() / name).string();
    int fd = ::open(tempPath->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

/// Makes the rename durable; a file system that cannot sync directories loses nothing by it.
void SyncDirectory(const std::filesystem::path& directory) {
  int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

ReadStatus ReadWholeFile(const std::string& path, std::string* contents, std::string* err) {
  contents->clear();
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return ReadStatus::NotFound;
    *err = std::strerror(errno);
    return ReadStatus::OtherError;
  }
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      *err = std::strerror(errno);
      contents->clear();
      return ReadStatus::OtherError;
    }
    if (n == 0) break;
    contents->append(buffer, static_cast<std::size_t>(n));
  }
  return ReadStatus::Okay;
}

bool ReplaceFile(const std::string& path, std::string_view contents, std::string* err) {
  const std::string target = FollowLinks(path).string();

  struct stat old {};
  const bool existed = ::stat(target.c_str(), &old) == 0;

  std::string tempPath;
  FileDescriptor fd(CreateSibling(target, &tempPath));
  if (fd.get() < 0) {
    *err = Describe("cannot create the new file", errno);
    return false;
  }
  auto fail = [&](const char* what, int error) {
    ::unlink(tempPath.c_str());
    *err = Describe(what, error);
    return false;
  };

  if (existed && S_ISREG(old.st_mode)) {
    // Root may replace another user's file: keep it theirs. Failing that is no reason to stop.
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
      [[maybe_unused]] int ignored = ::fchown(fd.get(), old.st_uid, old.st_gid);
    }
    if (::fchmod(fd.get(), old.st_mode & 07777) != 0)
      return fail("cannot set the mode of the new file", errno);
  }
  if (!WriteAll(fd.get(), contents)) return fail("cannot write", errno);
  if (::fsync(fd.get()) != 0) return fail("cannot write", errno);
  if (int error = fd.Close(); error != 0) return fail("cannot write", error);
  if (::rename(tempPath.c_str(), target.c_str()) != 0) return fail("cannot replace the file", errno);
  SyncDirectory(std::filesystem::path(target).parent_path());
  return true;
}

}  // namespace varnick
