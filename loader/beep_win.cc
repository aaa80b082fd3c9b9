// The simple beep on Windows: the system's default sound.
#include <windows.h>

#include "beep.h"

namespace quarnel {
namespace {
unsigned long beeps = 0;
bool audible = true;
}  // namespace

void beep() {
  ++beeps;
  if (audible) ::MessageBeep(0xFFFFFFFF);
}

unsigned long beepCount() { return beeps; }

void setBeepAudible(bool on) { audible = on; }

}  // namespace quarnel
