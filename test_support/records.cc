/*
 * Builds S-record and Intel HEX lines by appending digit pairs to a string while summing the same
 * bytes for the checksum. The append functions do the work and can gather many lines in one
 * string; the two that return a string wrap them for a single line with the default line feed.
 */
#include "records.h"

namespace test_support {
namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

// Only the low eight bits are written; anything above them is dropped.
void appendByte(std::string& out, unsigned value) {
  out += kDigits[(value >> 4) & 0xFu];
  out += kDigits[value & 0xFu];
}

int addressBytes(char type) {
  switch (type) {
    case '2':
    case '8':
      return 3;
    case '3':
    case '7':
      return 4;
    default:
      return 2;
  }
}

}  // namespace

std::string hex(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(2 * bytes.size());
  for (const std::uint8_t b : bytes) appendByte(out, b);
  return out;
}

void appendSRecord(std::string& out, char type, std::uint32_t address, std::span<const std::uint8_t> data,
                   std::string_view lineEnd) {
  const int width = addressBytes(type);
  // The count covers address, data and checksum: two data bytes in an S1 record give 2 + 2 + 1 =
  // 5. It is written as one byte, so an S1 record has room for at most 252 data bytes.
  const unsigned count = static_cast<unsigned>(data.size()) + static_cast<unsigned>(width) + 1;
  out += 'S';
  out += type;
  appendByte(out, count);
  unsigned sum = count;
  // Writes the address with its highest byte first.
  for (int i = width - 1; i >= 0; --i) {
    const unsigned byte = (address >> (8 * i)) & 0xFFu;
    appendByte(out, byte);
    sum += byte;
  }
  for (const std::uint8_t byte : data) {
    appendByte(out, byte);
    sum += byte;
  }
  // For S1 at 0x4000 with data 01 02 the sum is 05 + 40 + 00 + 01 + 02 = 0x48, so the checksum is
  // B7.
  appendByte(out, ~sum & 0xFFu);  // ones' complement of the sum
  out += lineEnd;
}

void appendIntelRecord(std::string& out, std::uint8_t type, std::uint16_t address,
                       std::span<const std::uint8_t> data, std::string_view lineEnd) {
  const unsigned header[] = {static_cast<unsigned>(data.size()) & 0xFFu, static_cast<unsigned>(address >> 8),
                            static_cast<unsigned>(address & 0xFFu), type};
  out += ':';
  unsigned sum = 0;
  for (const unsigned byte : header) {
    appendByte(out, byte);
    sum += byte;
  }
  for (const std::uint8_t byte : data) {
    appendByte(out, byte);
    sum += byte;
  }
  // An empty type 1 record at address 0 sums to 1 and ends in FF. The outer mask turns 0x100, the
  // result for a sum ending in 00, into 00.
  appendByte(out, (0x100u - (sum & 0xFFu)) & 0xFFu);  // two's complement of the sum
  out += lineEnd;
}

std::string sRecord(char type, std::uint32_t address, const std::vector<std::uint8_t>& data) {
  std::string line;
  appendSRecord(line, type, address, data);
  return line;
}

std::string intelRecord(std::uint8_t type, std::uint16_t address, const std::vector<std::uint8_t>& data) {
  std::string line;
  appendIntelRecord(line, type, address, data);
  return line;
}

}  // namespace test_support
