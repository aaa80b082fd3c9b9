// The simple beep that signals a failed load.
#pragma once

namespace quarnel {

/// Sounds the simple beep: on Linux a BEL character to the process's controlling terminal, when it has
/// one (nothing otherwise), on Windows MessageBeep(0xFFFFFFFF). Every call is counted.
void beep();

/// Returns how many beeps the process has sounded.
unsigned long beepCount();

/// Helper useful for tests: with `audible` false, beeps are counted but not sounded.
void setBeepAudible(bool audible);

/// Sounds the beep the platform's way (beep_posix.cc, beep_win.cc); beep() counts and calls it.
void soundBeep();

}  // namespace quarnel
