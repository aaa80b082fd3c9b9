/*
 * Asks poll() without waiting whether standard output reports an error, as a pipe without readers
 * does.
 */
#include <poll.h>
#include <unistd.h>

#include "standard_output.h"

namespace quarnel {

bool standardOutputReaderGone() {
  pollfd out{STDOUT_FILENO, POLLOUT, 0};
  return ::poll(&out, 1, 0) == 1 && (out.revents & POLLERR) != 0;
}

}  // namespace quarnel
