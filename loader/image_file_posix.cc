// Writing the image file on Linux: a regular file is replaced whole through a rename.
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "image_file.h"

namespace quarnel {
namespace {

/// Returns false with errno set when a byte could not be written.
bool writeAll(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool writeImage(const char* path, const char* source, const unsigned char* data, std::size_t size,
                ImageRefusal* refusal) {
  *refusal = ImageRefusal::kNone;
  // Replacing a link to a missing file would put a plain file where the link was.
  struct stat link {};
  if (::lstat(path, &link) == 0 && S_ISLNK(link.st_mode) && ::access(path, F_OK) != 0 && errno == ENOENT) {
    *refusal = ImageRefusal::kDanglingLink;
    return false;
  }
  char target[PATH_MAX];
  if (!::realpath(path, target)) {
    if (errno != ENOENT) return false;
    if (std::snprintf(target, sizeof target, "%s", path) >= static_cast<int>(sizeof target)) {
      errno = ENAMETOOLONG;
      return false;
    }
  }
  struct stat old {};
  const bool existed = ::stat(target, &old) == 0;
  // Only a regular file is lost by writing over it; a device may well be both source and OUT.
  struct stat loaded {};
  if (existed && ::stat(source, &loaded) == 0 && S_ISREG(loaded.st_mode) && loaded.st_dev == old.st_dev &&
      loaded.st_ino == old.st_ino) {
    *refusal = ImageRefusal::kSourceFile;
    return false;
  }
  if (existed && !S_ISREG(old.st_mode)) {
    // Opened without waiting: a FIFO that nobody reads fails at once (ENXIO) instead of
    // blocking until a reader comes. The writes then wait for the reader as usual.
    const int fd = ::open(target, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENXIO && S_ISFIFO(old.st_mode)) *refusal = ImageRefusal::kNoReader;
      return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    const bool written = flags != -1 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != -1 && writeAll(fd, data, size);
    const int error = errno;
    if (::close(fd) != 0 && written) return false;
    errno = error;
    return written;
  }

  const char* slash = std::strrchr(target, '/');
  const int dirLength = slash ? static_cast<int>(slash - target + 1) : 0;
  char temporary[PATH_MAX];
  if (std::snprintf(temporary, sizeof temporary, "%.*s.%s.XXXXXX", dirLength, target, target + dirLength) >=
      static_cast<int>(sizeof temporary)) {
    errno = ENAMETOOLONG;
    return false;
  }
  const int fd = ::mkstemp(temporary);
  if (fd < 0) return false;
  // The new file keeps the old one's mode, or gets the mode a new file gets.
  mode_t mode = 0;
  if (existed) {
    mode = old.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  bool done = ::fchmod(fd, mode) == 0 && writeAll(fd, data, size);
  int error = errno;
  if (::close(fd) != 0 && done) {
    done = false;
    error = errno;
  }
  if (done && ::rename(temporary, target) != 0) {
    done = false;
    error = errno;
  }
  if (!done) {
    ::unlink(temporary);
    errno = error;
  }
  return done;
}

}  // namespace quarnel
