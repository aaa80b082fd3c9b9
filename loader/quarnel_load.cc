// quarnel-load: loads one S-record or Intel HEX file through libquarnel and prints the result.
// It uses only the C library besides libquarnel, so that it starts as fast as the library allows.
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "quarnel.h"
#include "version.h"

namespace {

int usage(std::FILE* out) {
  std::fputs("usage: quarnel-load FILE [--image OUT]\n"
             "       quarnel-load --version\n"
             "Loads FILE into the 2 MiB image and prints the loader message (\"OK\" on success).\n"
             "With --image, writes the whole image to OUT. Exit status 0 on \"OK\", 1 otherwise.\n",
             out);
  return out == stdout ? 0 : 2;
}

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

/// Writes `size` bytes to `path`. A regular file (or one a link names) is replaced whole: the
/// bytes go to a new file in its directory that is renamed over it once complete, so a failed
/// write leaves the old file as it was. Anything else (a device, a pipe) is written straight
/// to. Returns false with errno set.
bool writeImage(const char* path, const unsigned char* data, std::size_t size) {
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
  if (existed && !S_ISREG(old.st_mode)) {
    const int fd = ::open(target, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = writeAll(fd, data, size);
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

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    return usage(stdout);
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("quarnel-load %s\n", VARNICK_VERSION);
    return 0;
  }
  if (argc != 2 && !(argc == 4 && std::strcmp(argv[2], "--image") == 0)) return usage(stderr);

  const char* message = ParseMotorolaFile(argv[1]);
  std::printf("%s\n", message);
  if (argc == 4) {
    const unsigned char* data = ReadDataArray(0);
    if (!data || !writeImage(argv[3], data, QUARNEL_IMAGE_SIZE)) {
      std::fprintf(stderr, "quarnel-load: cannot write %s: %s\n", argv[3], std::strerror(data ? errno : ENOMEM));
      return 1;
    }
  }
  return std::strcmp(message, QUARNEL_OK) == 0 ? 0 : 1;
}
