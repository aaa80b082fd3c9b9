// The file reader's Linux side: opens only regular files and reads them whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "lex_file_consumer.h"

namespace {

/// Closes a descriptor on every path out of the reader.
struct FileDescriptor {
  int fd;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

SSLexFileConsumer::SSLexFileConsumer(const char* path) {
  // O_NONBLOCK keeps the open from waiting for a writer on a FIFO; only regular files are read.
  FileDescriptor file{::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  if (file.fd < 0) {
    error_.raiseForPath("SSLex0101e: Error opening file", path, static_cast<long>(errno));
    return;
  }
  struct stat status {};
  if (::fstat(file.fd, &status) != 0) {
    error_.raiseForPath("SSLex0101e: Error opening file", path, static_cast<long>(errno));
    return;
  }
  if (!S_ISREG(status.st_mode)) {
    const long reason = S_ISDIR(status.st_mode) ? EISDIR : kSSLexNotRegularFile;
    error_.raiseForPath("SSLex0101e: Error opening file", path, reason);
    return;
  }

  // Mapped pages rather than the heap: the buffer is filled once, so a large file costs one
  // page fault per 2 MiB instead of one per 4 KiB.
  readAll(path, static_cast<std::size_t>(status.st_size), [&](unsigned char* into, std::size_t want, long* error) {
    for (;;) {
      const ssize_t n = ::read(file.fd, into, want);
      if (n >= 0) return static_cast<long long>(n);
      if (errno == EINTR) continue;
      *error = static_cast<long>(errno);
      return -1LL;
    }
  });
}
