#include "beep.h"

#include <fcntl.h>
#include <unistd.h>

namespace quarnel {
namespace {
unsigned long beeps = 0;
bool audible = true;
}  // namespace

void beep() {
  ++beeps;
  if (!audible) return;
  const int tty = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (tty < 0) return;
  [[maybe_unused]] const ssize_t written = ::write(tty, "\a", 1);
  ::close(tty);
}

unsigned long beepCount() { return beeps; }

void setBeepAudible(bool on) { audible = on; }

}  // namespace quarnel
