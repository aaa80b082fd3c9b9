// Bytes written as pairs of hex digits, checked and decoded in bulk: portable code, SSE2 16
// bytes per step, AVX2 32 bytes per step.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "simd.h"

/// Decodes the `count` bytes written as pairs of hex digits (0-9, A-F, a-f, the high digit
/// first) at `digits` into `out`, along `path` (a path the build lacks runs the next one down).
/// Returns false when any of the 2 * count characters is not a hex digit, `out` then holding
/// anything; otherwise returns true and adds the bytes to `sum`. Reads only those characters.
bool SSDecodeHexPairs(const unsigned char* digits, std::size_t count, unsigned char* out, std::uint32_t& sum,
                      SSVectorPath path);

/// Value of each hex digit character; kSSNotHex for every other byte.
inline constexpr std::uint8_t kSSNotHex = 0xF0;
inline constexpr std::array<std::uint8_t, 256> kSSHexNibble = [] {
  std::array<std::uint8_t, 256> value{};
  value.fill(kSSNotHex);
  for (int c = '0'; c <= '9'; ++c) value[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) value[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'A' + 10);
  for (int c = 'a'; c <= 'f'; ++c) value[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'a' + 10);
  return value;
}();

/// Returns the byte the two hex digits at `d` stand for, or -1 when either is not a hex digit.
inline int SSHexPair(const unsigned char* d) {
  const unsigned high = kSSHexNibble[d[0]];
  const unsigned low = kSSHexNibble[d[1]];
  return (high | low) & kSSNotHex ? -1 : static_cast<int>(high << 4 | low);
}
