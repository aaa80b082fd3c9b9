// The simple beep on Linux: a BEL character to the controlling terminal, when there is one.
#include <fcntl.h>
#include <unistd.h>

#include "beep.h"

namespace quarnel {

void soundBeep() {
  const int tty = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (tty < 0) return;
  [[maybe_unused]] const ssize_t written = ::write(tty, "\a", 1);
  ::close(tty);
}

}  // namespace quarnel
