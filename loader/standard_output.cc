#include "standard_output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace quarnel {
namespace {

/// Returns true when standard output is a pipe or socket that nobody reads any more.
bool readerGone() {
  pollfd out{STDOUT_FILENO, POLLOUT, 0};
  return ::poll(&out, 1, 0) == 1 && (out.revents & POLLERR) != 0;
}

}  // namespace

bool finishStandardOutput(const char* program) {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  if (flushed && !std::ferror(stdout)) return true;
  // A write that failed before this flush left its mark in the stream, not in errno.
  const int error = flushed ? 0 : errno;
  if (error == EPIPE || readerGone()) return true;
  if (error != 0) {
    std::fprintf(stderr, "%s: cannot write standard output: %s\n", program, std::strerror(error));
  } else {
    std::fprintf(stderr, "%s: cannot write standard output\n", program);
  }
  return false;
}

}  // namespace quarnel
