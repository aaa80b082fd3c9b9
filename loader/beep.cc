/*
 * Counts every beep before checking whether to sound it, so muted beeps still count.
 */
#include "beep.h"

namespace quarnel {
namespace {
unsigned long beeps = 0;
bool audible = true;
}  // namespace

void beep() {
  ++beeps;
  if (audible) soundBeep();
}

unsigned long beepCount() { return beeps; }

void setBeepAudible(bool on) { audible = on; }

}  // namespace quarnel
