#include "simd.h"

namespace {

#if SS_HAVE_SSE2
bool vectorOn = true;
#else
bool vectorOn = false;
#endif

}  // namespace

bool SSVectorMode::enabled() { return vectorOn; }

void SSVectorMode::setEnabled(bool on) {
#if SS_HAVE_SSE2
  vectorOn = on;
#else
  (void)on;
#endif
}
