/*
 * Keeps one process-wide choice of vector code, starting at the fastest path that the build and
 * processor allow; callers may lower it or set it back.
 */
#include "simd.h"

namespace {

/// Returns true when the processor runs AVX2 code and the system saves its registers.
bool processorHasAvx2() {
#if SS_HAVE_AVX2
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

SSVectorPath chosen = SSVectorMode::best();

}  // namespace

bool SSVectorMode::enabled() { return chosen != SSVectorPath::Portable; }

void SSVectorMode::setEnabled(bool on) { chosen = on ? best() : SSVectorPath::Portable; }

SSVectorPath SSVectorMode::path() { return chosen; }

SSVectorPath SSVectorMode::best() {
#if SS_HAVE_SSE2
  static const SSVectorPath fastest = processorHasAvx2() ? SSVectorPath::Avx2 : SSVectorPath::Sse2;
  return fastest;
#else
  return SSVectorPath::Portable;
#endif
}

bool SSVectorMode::setPath(SSVectorPath path) {
  // Paths are numbered slowest first, so with best() at Sse2 (1) a request for Avx2 (2) is
  // refused.
  if (static_cast<int>(path) > static_cast<int>(best())) return false;
  chosen = path;
  return true;
}
