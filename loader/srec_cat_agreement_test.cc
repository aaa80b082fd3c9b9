// Random valid files loaded by us and converted to binary by srec_cat must agree byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "lex_paths.h"
#include "load.h"
#include "record_actions.h"
#include "record_lane.h"
#include "simd.h"
#include "test_support.h"

namespace {

using quarnel::test::intelRecord;
using quarnel::test::sRecord;
using quarnel::test::TempDir;

enum class Format { S1, S3, IntelHex };

/// Returns a file of non-overlapping records of 1 to 32 bytes (srec_cat refuses overlaps).
std::string randomFile(Format format, std::mt19937& random) {
  // Each record stays inside its own 64-byte slot, so records drawn for different slots cannot
  // overlap.
  constexpr std::uint32_t kSlot = 64;
  // S1 addresses have 16 bits, which gives 0x10000 / 64 = 1024 slots. Each limit must leave at
  // least 200 distinct slots, or the loop that draws them would never end.
  const std::uint32_t limit = format == Format::S1 ? 0x10000 : format == Format::S3 ? 0x80000 : 0x200000;
  // The set drops slots drawn twice and hands them out in ascending order, so the upper address
  // half below only ever grows.
  std::set<std::uint32_t> slots;
  while (slots.size() < 200) slots.insert(random() % (limit / kSlot));

  std::string out = format == Format::IntelHex ? "" : "S00600004844521B\n";
  // No address shifted right by 16 gives this value, so the first Intel record is preceded by an
  // upper-address record even when that half is 0.
  std::uint32_t upper = ~0u;
  for (const std::uint32_t slot : slots) {
    const std::uint32_t length = 1 + random() % 32;
    // The offset leaves room for the whole record: a length of 32 allows offsets 0 to 32, so the
    // last byte is at most byte 63 of the slot.
    const std::uint32_t address = slot * kSlot + random() % (kSlot - length + 1);
    std::vector<std::uint8_t> data(length);
    std::generate(data.begin(), data.end(), [&] { return static_cast<std::uint8_t>(random()); });
    if (format == Format::IntelHex) {
      // Intel data records carry only the low 16 address bits. Address 0x12345 needs upper half 1
      // announced first, then 0x2345 in the record. No record crosses a 64 KiB boundary, because
      // slots do not.
      if (address >> 16 != upper) {
        upper = address >> 16;
        out += intelRecord(4, 0, {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper)});
      }
      out += intelRecord(0, static_cast<std::uint16_t>(address), data);
    } else {
      out += sRecord(format == Format::S1 ? '1' : '3', address, data);
    }
  }
  // The end record must suit the data records: S9 closes a file of S1 records, S7 one of S3
  // records.
  out += format == Format::IntelHex ? ":00000001FF\n" : format == Format::S1 ? "S9030000FC\n" : "S70500000000FA\n";
  return out;
}

std::vector<std::uint8_t> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class SrecCatAgreement : public testing::TestWithParam<std::tuple<Format, unsigned>> {};

TEST_P(SrecCatAgreement, SameImage) {
  const auto [format, seed] = GetParam();
  std::mt19937 random(seed);
  TempDir dir;
  std::string text = randomFile(format, random);
  if (seed % 2) {  // every other file with CRLF line ends
    // The step of 2 passes both the inserted CR and the LF after it; a smaller step would find the
    // same LF again without end.
    for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2) text.insert(at, 1, '\r');
  }
  const std::string input = dir.write("input", text);
  const std::string expected = (dir.path() / "expected.bin").string();

  // The fill gives every address without a record the value 0xFF and makes the output span the
  // whole image. Agreement therefore also covers the gaps, not just the bytes the records hold.
  const std::string command = "srec_cat '" + input + "'" + (format == Format::IntelHex ? " -intel" : "") +
                              " -fill 0xFF 0 0x200000 -o '" + expected + "' -binary";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  const std::vector<std::uint8_t> reference = readAll(expected);
  // std::mismatch below walks the reference for the full length of the image, so a shorter one
  // must stop the test here.
  ASSERT_EQ(reference.size(), quarnel::kImageSize);
  // With the fast lane and without, along every vector path.
  std::vector<std::uint8_t> image(quarnel::kImageSize);
  // Remembered so that the tests after this one run with the lane setting they would otherwise
  // have had.
  const bool laneByDefault = quarnel::RecordLane::enabled();
  for (const SSVectorPath path : ssVectorPaths()) {
    for (const bool lane : {true, false}) {
      SSVectorMode::setPath(path);
      quarnel::RecordLane::setEnabled(lane);
      EXPECT_STREQ(quarnel::loadFile(input.c_str(), image.data()), "OK");
      const auto mismatch = std::mismatch(image.begin(), image.end(), reference.begin());
      EXPECT_TRUE(mismatch.first == image.end())
          << ssVectorPathName(path) << " lane " << lane << ": first difference at 0x" << std::hex
          << (mismatch.first - image.begin());
    }
  }
  SSVectorMode::setEnabled(true);
  quarnel::RecordLane::setEnabled(laneByDefault);
}

INSTANTIATE_TEST_SUITE_P(Random, SrecCatAgreement,
                         testing::Combine(testing::Values(Format::S1, Format::S3, Format::IntelHex),
                                          testing::Values(1u, 2u, 3u, 4u)));

}  // namespace
