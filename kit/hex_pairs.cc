#include "hex_pairs.h"

#include <array>

#if SS_HAVE_AVX2
#include <immintrin.h>
#endif

namespace {

bool decodePortable(const unsigned char* digits, std::size_t count, unsigned char* out, std::uint32_t& sum) {
  std::uint32_t bad = 0;
  std::uint32_t total = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const std::uint32_t high = kSSHexNibble[digits[2 * k]];
    const std::uint32_t low = kSSHexNibble[digits[2 * k + 1]];
    bad |= high | low;
    const auto byte = static_cast<unsigned char>(high << 4 | low);
    out[k] = byte;
    total += byte;
  }
  sum += total;
  return (bad & kSSNotHex) == 0;
}

/// 32 zero bytes, then 32 bytes 0xFF: 32 bytes from `kTailMask + n` (16 bytes from
/// `kTailMask + 16 + n`) keep the last n bytes of a vector.
alignas(32) constexpr std::array<std::uint8_t, 64> kTailMask = [] {
  std::array<std::uint8_t, 64> mask{};
  for (std::size_t i = 32; i < mask.size(); ++i) mask[i] = 0xFF;
  return mask;
}();

#if SS_HAVE_SSE2
/// 32 digits at `d` as 16 bytes; the lanes of `valid` that saw a character other than a hex
/// digit become 0. A digit is c - '0' when that is at most 9, a letter (c | 0x20) - 'a' + 10
/// when (c | 0x20) - 'a' is at most 5, unsigned.
inline __m128i bytes16(const unsigned char* d, __m128i& valid) {
  const auto nibbles = [&](const unsigned char* at) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i digit = _mm_sub_epi8(c, _mm_set1_epi8('0'));
    const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit);
    const __m128i letter = _mm_sub_epi8(_mm_or_si128(c, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter);
    valid = _mm_and_si128(valid, _mm_or_si128(isDigit, isLetter));
    const __m128i value = _mm_or_si128(_mm_and_si128(isDigit, digit),
                                       _mm_and_si128(isLetter, _mm_add_epi8(letter, _mm_set1_epi8(10))));
    // Little-endian pairs: the high digit is the low byte of each 16-bit lane.
    return _mm_and_si128(_mm_or_si128(_mm_slli_epi16(value, 4), _mm_srli_epi16(value, 8)), _mm_set1_epi16(0x00FF));
  };
  return _mm_packus_epi16(nibbles(d), nibbles(d + 16));
}

bool decodeSse2(const unsigned char* digits, std::size_t count, unsigned char* out, std::uint32_t& sum) {
  if (count < 16) return decodePortable(digits, count, out, sum);
  __m128i valid = _mm_set1_epi8(-1);
  __m128i sums = _mm_setzero_si128();
  std::size_t k = 0;
  for (; k + 16 <= count; k += 16) {
    const __m128i bytes = bytes16(digits + 2 * k, valid);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), bytes);
    sums = _mm_add_epi64(sums, _mm_sad_epu8(bytes, _mm_setzero_si128()));
  }
  if (const std::size_t rest = count - k; rest > 0) {
    // The last 16 bytes again, of which only the `rest` not yet decoded count in the sum.
    const __m128i bytes = bytes16(digits + 2 * (count - 16), valid);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + count - 16), bytes);
    const __m128i fresh = _mm_and_si128(bytes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kTailMask.data() + 16 + rest)));
    sums = _mm_add_epi64(sums, _mm_sad_epu8(fresh, _mm_setzero_si128()));
  }
  sum += static_cast<std::uint32_t>(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
  return _mm_movemask_epi8(valid) == 0xFFFF;
}
#endif

#if SS_HAVE_AVX2
/// The 32 digits at `at` as 16 values in 16-bit lanes, as in bytes16(). (A lambda would not
/// share its function's target, so this is a function of its own.)
SS_AVX2_FUNCTION inline __m256i pairs32(const unsigned char* at, __m256i& valid) {
  const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i digit = _mm256_sub_epi8(c, _mm256_set1_epi8('0'));
  const __m256i isDigit = _mm256_cmpeq_epi8(_mm256_min_epu8(digit, _mm256_set1_epi8(9)), digit);
  const __m256i letter = _mm256_sub_epi8(_mm256_or_si256(c, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('a'));
  const __m256i isLetter = _mm256_cmpeq_epi8(_mm256_min_epu8(letter, _mm256_set1_epi8(5)), letter);
  valid = _mm256_and_si256(valid, _mm256_or_si256(isDigit, isLetter));
  const __m256i value = _mm256_or_si256(_mm256_and_si256(isDigit, digit),
                                        _mm256_and_si256(isLetter, _mm256_add_epi8(letter, _mm256_set1_epi8(10))));
  return _mm256_and_si256(_mm256_or_si256(_mm256_slli_epi16(value, 4), _mm256_srli_epi16(value, 8)),
                          _mm256_set1_epi16(0x00FF));
}

/// bytes16(), 64 digits as 32 bytes.
SS_AVX2_FUNCTION inline __m256i bytes32(const unsigned char* d, __m256i& valid) {
  // The pack works within each 128-bit half: bytes 0-7, 16-23, 8-15, 24-31, put back in order.
  return _mm256_permute4x64_epi64(_mm256_packus_epi16(pairs32(d, valid), pairs32(d + 32, valid)), 0xD8);
}

SS_AVX2_FUNCTION bool decodeAvx2(const unsigned char* digits, std::size_t count, unsigned char* out,
                                 std::uint32_t& sum) {
  if (count < 32) return decodeSse2(digits, count, out, sum);
  __m256i valid = _mm256_set1_epi8(-1);
  __m256i sums = _mm256_setzero_si256();
  std::size_t k = 0;
  for (; k + 32 <= count; k += 32) {
    const __m256i bytes = bytes32(digits + 2 * k, valid);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), bytes);
    sums = _mm256_add_epi64(sums, _mm256_sad_epu8(bytes, _mm256_setzero_si256()));
  }
  if (const std::size_t rest = count - k; rest > 0) {
    const __m256i bytes = bytes32(digits + 2 * (count - 32), valid);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + count - 32), bytes);
    const __m256i fresh =
        _mm256_and_si256(bytes, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kTailMask.data() + rest)));
    sums = _mm256_add_epi64(sums, _mm256_sad_epu8(fresh, _mm256_setzero_si256()));
  }
  const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
  sum += static_cast<std::uint32_t>(_mm_cvtsi128_si32(half) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(half, half)));
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(valid)) == 0xFFFFFFFFu;
}
#endif

}  // namespace

bool SSDecodeHexPairs(const unsigned char* digits, std::size_t count, unsigned char* out, std::uint32_t& sum,
                      SSVectorPath path) {
  switch (path) {
    case SSVectorPath::Avx2:
#if SS_HAVE_AVX2
      return decodeAvx2(digits, count, out, sum);
#endif
      [[fallthrough]];
    case SSVectorPath::Sse2:
#if SS_HAVE_SSE2
      return decodeSse2(digits, count, out, sum);
#endif
      [[fallthrough]];
    case SSVectorPath::Portable:
      break;
  }
  return decodePortable(digits, count, out, sum);
}
