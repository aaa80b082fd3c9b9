// Byte sets as a few ranges, tested 16 bytes at a time with SSE2 where the processor has it,
// and the switch that chooses the runtime's vector code (portable, SSE2, AVX2).
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#define SS_HAVE_SSE2 1
#if defined(__GNUC__)
// AVX2 code is compiled for single functions (include <immintrin.h>) and run only where the
// processor has it.
#define SS_HAVE_AVX2 1
#define SS_AVX2_FUNCTION __attribute__((target("avx2")))
#endif
#endif

/// A set of bytes given as at most kMax inclusive ranges; count 0 for a set not written so.
struct SSByteRanges {
  static constexpr int kMax = 3;
  std::uint8_t count = 0;
  std::uint8_t low[kMax] = {};
  std::uint8_t high[kMax] = {};

  /// Returns the bytes for which `in(byte)` holds as ranges; count 0 when the set is empty or
  /// needs more than kMax ranges.
  template <typename Predicate>
  static constexpr SSByteRanges of(Predicate in) {
    SSByteRanges ranges;
    for (int byte = 0; byte < 256; ++byte) {
      if (!in(byte)) continue;
      if (ranges.count > 0 && ranges.high[ranges.count - 1] == byte - 1) {
        ranges.high[ranges.count - 1] = static_cast<std::uint8_t>(byte);
        continue;
      }
      if (ranges.count == kMax) return SSByteRanges{};
      ranges.low[ranges.count] = ranges.high[ranges.count] = static_cast<std::uint8_t>(byte);
      ++ranges.count;
    }
    return ranges;
  }
};

/// The vector code the runtime runs, slowest first: none (the portable code), SSE2, or AVX2
/// for the code that has an AVX2 form (SSE2 elsewhere).
enum class SSVectorPath { Portable, Sse2, Avx2 };

/// Process-wide choice of the vector code, for objects made from now on. The fastest path the
/// build and the processor have is used by default; tests choose each path in turn to check
/// that all of them agree with the portable code.
class SSVectorMode {
 public:
  /// Returns true when the chosen path runs SSE2 code (SSE2 or AVX2).
  static bool enabled();
  /// Chooses the fastest path (on) or the portable code (off).
  static void setEnabled(bool on);
  /// Returns the chosen path.
  static SSVectorPath path();
  /// Returns the fastest path the build and this processor have.
  static SSVectorPath best();
  /// Chooses `path`. Returns false, choosing nothing, when the build or the processor lacks it.
  static bool setPath(SSVectorPath path);
};

#if SS_HAVE_SSE2

/// SSByteRanges prepared for SSE2: each range tested with one subtraction, one saturating
/// subtraction and one comparison per 16 bytes. Every slot holds a range (unused ones repeat the
/// first), so the test has no loop to run.
struct SSByteRangesSse2 {
  __m128i low[SSByteRanges::kMax];
  __m128i width[SSByteRanges::kMax];  ///< high - low

  SSByteRangesSse2() = default;
  /// `ranges` must not be empty.
  explicit SSByteRangesSse2(const SSByteRanges& ranges) {
    for (int i = 0; i < SSByteRanges::kMax; ++i) {
      const int from = i < ranges.count ? i : 0;
      low[i] = _mm_set1_epi8(static_cast<char>(ranges.low[from]));
      width[i] = _mm_set1_epi8(static_cast<char>(ranges.high[from] - ranges.low[from]));
    }
  }

  /// Returns one bit per byte of the 16 at `p`, bit k set when p[k] is in the set.
  std::uint32_t match16(const unsigned char* p) const {
    static_assert(SSByteRanges::kMax == 3, "one term per range");
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // byte - low, unsigned, is at most high - low exactly for the bytes of the range
    const auto inRange = [&](int i) {
      return _mm_cmpeq_epi8(_mm_subs_epu8(_mm_sub_epi8(bytes, low[i]), width[i]), _mm_setzero_si128());
    };
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(inRange(0), inRange(1)), inRange(2))));
  }
};

#endif
