// The fast lane for the common line: an S1 or S3 record or an Intel HEX data record, read whole
// from the text and checked, without the lexer and the parser. Every other line, and every
// line the lane finds fault with, is left to them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "simd.h"

namespace quarnel {

/// A data line the lane read: its kind, address and data bytes, and where the next line starts.
struct DataLine {
  enum class Kind { S1, S3, IntelData };
  Kind kind;
  std::uint32_t address;
  const unsigned char* data;  ///< in the buffer given to readDataLine()
  std::uint32_t count;        ///< data bytes
  const char* next;           ///< the character after the line feed
};

/// Bytes of the longest line the lane reads: an Intel HEX record's count, address, type,
/// 255 data bytes and checksum.
inline constexpr std::size_t kDataLineBytes = 260;

/// Reads the line at `line`, in a text that ends at `end`, when it is an S1 record, an S3
/// record or an Intel HEX data record (type 00), all hex digits from its marker to a line
/// feed, as many as its count says, with the right checksum: returns true and fills `record`,
/// its bytes decoded into `buffer` (kDataLineBytes) along `path`. Returns false for every other
/// line. Reads nothing at or past `end`.
bool readDataLine(const char* line, const char* end, unsigned char* buffer, DataLine& record, SSVectorPath path);

/// Process-wide switch of the lane, for loads started from now on. On by default unless the
/// build turned it off (QUARNEL_RECORD_LANE); tests switch it to compare loads with and
/// without it.
class RecordLane {
 public:
  static bool enabled();
  static void setEnabled(bool on);
};

}  // namespace quarnel
