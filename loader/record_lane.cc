#include "record_lane.h"

#include "hex_pairs.h"

// The build says whether loads take the lane by default (CMake option QUARNEL_RECORD_LANE).
#ifndef QUARNEL_RECORD_LANE
#define QUARNEL_RECORD_LANE 1
#endif

namespace quarnel {
namespace {

bool laneOn = QUARNEL_RECORD_LANE != 0;

/// The shortest line the lane reads: an S1 record without data ("S103AAAACC\n").
constexpr std::ptrdiff_t kShortestLine = 11;

}  // namespace

bool RecordLane::enabled() { return laneOn; }

void RecordLane::setEnabled(bool on) { laneOn = on; }

// An S-record's count covers its address, data and checksum; all its bytes from the count on
// sum to 0xFF. An Intel HEX record's count covers its data alone; all its bytes from the count
// on sum to 0.
bool readDataLine(const char* line, const char* end, unsigned char* buffer, DataLine& record, SSVectorPath path) {
  const auto* p = reinterpret_cast<const unsigned char*>(line);
  if (end - line < kShortestLine) return false;
  const unsigned char* digits;
  std::uint32_t addressBytes;
  std::uint32_t extra;  // bytes on the line beside those the count covers
  if (p[0] == 'S' && (p[1] == '1' || p[1] == '3')) {
    digits = p + 2;
    addressBytes = p[1] == '1' ? 2 : 4;
    extra = 1;
    record.kind = p[1] == '1' ? DataLine::Kind::S1 : DataLine::Kind::S3;
  } else if (p[0] == ':') {
    digits = p + 1;
    addressBytes = 2;
    extra = 5;
    record.kind = DataLine::Kind::IntelData;
  } else {
    return false;
  }
  const int count = SSHexPair(digits);
  if (count < 0) return false;
  const std::uint32_t bytes = static_cast<std::uint32_t>(count) + extra;
  if (static_cast<std::ptrdiff_t>(2 * bytes) >= reinterpret_cast<const unsigned char*>(end) - digits) return false;
  const unsigned char* const lineFeed = digits + 2 * bytes;
  if (*lineFeed != '\n') return false;
  std::uint32_t sum = 0;
  if (!SSDecodeHexPairs(digits, bytes, buffer, sum, path)) return false;
  if (record.kind == DataLine::Kind::IntelData) {
    // count, address, type 00, data, checksum
    if (static_cast<std::uint8_t>(sum) != 0 || buffer[3] != 0) return false;
    record.address = std::uint32_t{buffer[1]} << 8 | buffer[2];
    record.data = buffer + 4;
    record.count = static_cast<std::uint32_t>(count);
  } else {
    // count, address, data, checksum: the count covers at least the address and checksum
    if (static_cast<std::uint8_t>(sum) != 0xFF || static_cast<std::uint32_t>(count) < addressBytes + 1) return false;
    std::uint32_t address = 0;
    for (std::uint32_t k = 1; k <= addressBytes; ++k) address = address << 8 | buffer[k];
    record.address = address;
    record.data = buffer + 1 + addressBytes;
    record.count = static_cast<std::uint32_t>(count) - addressBytes - 1;
  }
  record.next = reinterpret_cast<const char*>(lineFeed + 1);
  return true;
}

}  // namespace quarnel
