#include "lex_file_consumer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace {

constexpr unsigned char kCarriageReturn = 0x0D;
constexpr unsigned char kLineFeed = 0x0A;
constexpr unsigned char kEndOfText = 0x1A;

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

SSLexFileConsumer SSLexFileConsumer::fromBytes(std::string_view raw) {
  SSLexFileConsumer consumer;
  consumer.data_ = SSPages(raw.size() + 1);
  if (!consumer.data_.data()) throw std::bad_alloc();
  std::memcpy(consumer.data_.data(), raw.data(), raw.size());
  consumer.prepare(raw.size());
  return consumer;
}

void SSLexFileConsumer::prepare(std::size_t rawSize) {
  unsigned char* text = data_.data();
  if (const void* stop = std::memchr(text, kEndOfText, rawSize)) {
    rawSize = static_cast<std::size_t>(static_cast<const unsigned char*>(stop) - text);
  }
  // Carriage returns are rare outside line ends; skip to the first one before compacting.
  std::size_t out = 0;
  if (const void* first = std::memchr(text, kCarriageReturn, rawSize)) {
    out = static_cast<std::size_t>(static_cast<const unsigned char*>(first) - text);
    for (std::size_t in = out; in < rawSize; ++in) {
      if (text[in] != kCarriageReturn) text[out++] = text[in];
    }
  } else {
    out = rawSize;
  }
  if (out > 0 && text[out - 1] != kLineFeed) text[out++] = kLineFeed;
  size_ = out;
}
