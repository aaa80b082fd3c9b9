// The helpers of split_fixtures.h that every platform has: files and S-record sources.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "records.h"
#include "split_fixtures.h"

namespace varnick::testing {

// A file that cannot be opened marks the test as failed but still returns, with an empty string;
// ASSERT_TRUE is not possible in a function that returns a value.
std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  // A failed ASSERT_TRUE leaves only this function, so the caller carries on with the test already
  // marked as failed.
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

std::string s1Record(std::uint16_t address, const std::vector<std::uint8_t>& data) {
  return test_support::sRecord('1', address, data);
}

std::string withWrongChecksum(std::string record) {
  // Relies on the record ending in exactly one line feed.
  const std::size_t at = record.size() - 3;  // the two checksum digits before the line feed
  // The mask wraps FF round to 00, so the result still fits two digits; B7 becomes B8.
  const unsigned sum = (std::stoul(record.substr(at, 2), nullptr, 16) + 1) & 0xFF;
  char text[3];
  std::snprintf(text, sizeof text, "%02X", sum);
  record.replace(at, 2, text);
  return record;
}

std::string sRecordSource(const Blocks& blocks) {
  std::string source;
  for (const auto& [start, bytes] : blocks) {
    for (std::size_t offset = 0; offset < bytes.size(); offset += 32) {
      // The last record of a block is shorter when its size is no multiple of 32; a block of 8192
      // bytes gives 256 full records.
      const std::size_t length = std::min<std::size_t>(32, bytes.size() - offset);
      test_support::appendSRecord(source, '1', static_cast<std::uint32_t>(start + offset),
                                  std::span(bytes).subspan(offset, length));
    }
  }
  // With no data and address 0 this appends S9030000FC.
  test_support::appendSRecord(source, '9', 0, {});
  return source;
}

std::vector<std::uint8_t> pattern(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(size);
  // The step of 7 alone would repeat every 256 bytes; adding i / 256 shifts each such stretch by
  // one. With seed 1, byte 0 is 1, byte 1 is 8 and byte 256 is 2.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + i / 256);
  return bytes;
}

void writeFullSources(const std::string& main, const std::string& pageHi, const std::string& sound) {
  writeBytes(main, sRecordSource({{0x6000, pattern(8192, 1)},
                                  {0x8000, pattern(8192, 2)},
                                  {0xA000, pattern(8192, 6)},
                                  {0xC000, pattern(8192, 7)},
                                  {0xE000, pattern(8192, 8)}}));
  writeBytes(pageHi, sRecordSource({{0x6000, pattern(8192, 3)}}));
  writeBytes(sound, sRecordSource({{0x4000, pattern(8192, 4)}, {0x6000, pattern(8192, 5)}}));
}

std::string imageWindow(const Blocks& blocks, unsigned address) {
  constexpr unsigned kSize = 8192;
  std::string window(kSize, '\xFF');
  for (const auto& [start, bytes] : blocks) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      // Blocks may begin before the window or run past it; only the overlap is copied. For the
      // window at 0x8000, a 16384-byte block from 0x6000 puts its byte 8192 at index 0. Where
      // blocks overlap, the one with the higher start wins, as the map is walked in ascending
      // order.
      if (start + i >= address && start + i < address + kSize) window[start + i - address] = static_cast<char>(bytes[i]);
    }
  }
  return window;
}

}  // namespace varnick::testing
