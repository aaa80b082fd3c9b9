// Byte sets as a few ranges, tested 16 bytes at a time with SSE2 where the processor has it,
// and the switch that sends the runtime down its portable code instead.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#define SS_HAVE_SSE2 1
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

/// Process-wide choice between the SSE2 shortcuts and the portable code that gives the same
/// results. The SSE2 code is used wherever the build has it; tests switch it off to check
/// that both paths agree.
class SSVectorMode {
 public:
  /// Returns true when the SSE2 code is compiled in and not switched off.
  static bool enabled();
  /// Switches the SSE2 code off or back on, for objects made from now on.
  static void setEnabled(bool on);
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
