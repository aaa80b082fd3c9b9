#include "standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace quarnel {

bool finishStandardOutput(const char* program) {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  if (flushed && !std::ferror(stdout)) return true;
  // A write that failed before this flush left its mark in the stream, not in errno.
  const int error = flushed ? 0 : errno;
  if (error == EPIPE || standardOutputReaderGone()) return true;
  if (error != 0) {
    std::fprintf(stderr, "%s: cannot write standard output: %s\n", program, std::strerror(error));
  } else {
    std::fprintf(stderr, "%s: cannot write standard output\n", program);
  }
  return false;
}

}  // namespace quarnel
