// The simple beep on Windows: the system's default sound.
#include <windows.h>

#include "beep.h"

namespace quarnel {

void soundBeep() { ::MessageBeep(0xFFFFFFFF); }

}  // namespace quarnel
