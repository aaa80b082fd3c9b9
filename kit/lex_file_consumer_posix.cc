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

  // One byte more than the text can need, for the line feed that completes a last line.
  const auto expected = static_cast<std::size_t>(status.st_size);
  // Mapped pages rather than the heap: the buffer is filled once, so a large file costs one
  // page fault per 2 MiB instead of one per 4 KiB.
  data_ = SSPages(expected + 1);
  if (!data_.data()) {
    error_.raiseForPath("SSLex0104e: Not enough memory to read file", path, static_cast<long>(expected));
    return;
  }

  // The file may shrink while it is read; whatever it still has is taken, never more than fits.
  std::size_t got = 0;
  while (got < expected) {
    const ssize_t n = ::read(file.fd, data_.data() + got, expected - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error_.raiseForPath("SSLex0102e: Invalid file length or read error", path, static_cast<long>(errno));
      data_ = SSPages();
      return;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got == 0) {
    error_.raiseForPath("SSLex0102e: Invalid file length or read error", path, 0L);
    data_ = SSPages();
    return;
  }
  prepare(got);
}
