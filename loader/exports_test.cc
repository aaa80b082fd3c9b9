// The library's contract, through its two exported functions only.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "quarnel.h"
#include "test_support.h"

namespace {

using quarnel::test::sRecord;
using quarnel::test::TempDir;

constexpr unsigned long kLastAddress = 0x1FFFFF;

// Both ends are inclusive, hence the + 1. `from` must lie inside the image, since the null
// returned for an outside address would be dereferenced.
bool allBlank(unsigned long from, unsigned long to) {
  const unsigned char* p = ReadDataArray(from);
  return std::all_of(p, p + (to - from + 1), [](unsigned char b) { return b == 0xFF; });
}

// Runs first in this process (gtest keeps declaration order within a file).
TEST(Exports, ImageIsBlankBeforeTheFirstLoad) { EXPECT_TRUE(allBlank(0, kLastAddress)); }

TEST(Exports, ReadDataArrayCoversExactlyTheImage) {
  ASSERT_NE(ReadDataArray(0), nullptr);
  EXPECT_EQ(ReadDataArray(kLastAddress), ReadDataArray(0) + kLastAddress);
  // 0x200000 is the first address past the 2 MiB image; ~0ul is the largest an argument can hold.
  for (unsigned long outside : {0x200000ul, 0x200001ul, 0xFFFFFFFFul, ~0ul}) {
    EXPECT_EQ(ReadDataArray(outside), nullptr) << std::hex << outside;
  }
}

TEST(Exports, EachLoadStartsFromABlankImage) {
  TempDir dir;
  const auto a = dir.write("a.s19", sRecord('1', 0x1000, {0xAA}) + sRecord('1', 0x8000, {0xBB}));
  const auto b = dir.write("b.s19", sRecord('1', 0x8000, {0xCC}));
  ASSERT_STREQ(ParseMotorolaFile(a.c_str()), "OK");
  EXPECT_EQ(*ReadDataArray(0x1000), 0xAA);
  ASSERT_STREQ(ParseMotorolaFile(b.c_str()), "OK");
  // b.s19 has no record for 0x1000, so the 0xAA disappears only because the second load blanks the
  // image first.
  EXPECT_EQ(*ReadDataArray(0x1000), 0xFF);
  EXPECT_EQ(*ReadDataArray(0x8000), 0xCC);
  EXPECT_TRUE(allBlank(0x8001, kLastAddress));
}

TEST(Exports, FailedLoadKeepsEarlierLinesAndTheNextLoadWorks) {
  TempDir dir;
  // The middle record's bytes 07 20 00 01 02 03 04 sum to 0x31, whose complement is CE, so DF
  // fails. The load stops there, with 0x1000 written and 0x3000 not reached.
  const auto bad = dir.write("bad.s19", sRecord('1', 0x1000, {1}) + "S107200001020304DF\n" + sRecord('1', 0x3000, {3}));
  const auto good = dir.write("good.s19", sRecord('1', 0x3000, {3}));
  EXPECT_STREQ(ParseMotorolaFile(bad.c_str()), "Bad Data checksum.");
  EXPECT_EQ(*ReadDataArray(0x1000), 1);
  EXPECT_EQ(*ReadDataArray(0x3000), 0xFF);
  EXPECT_STREQ(ParseMotorolaFile(good.c_str()), "OK");
  EXPECT_EQ(*ReadDataArray(0x1000), 0xFF);
  EXPECT_EQ(*ReadDataArray(0x3000), 3);
}

TEST(Exports, EverySuccessfulLoadReturnsTheSameText) {
  TempDir dir;
  const auto file = dir.write("a.s19", sRecord('1', 0, {1}));
  const char* first = ParseMotorolaFile(file.c_str());
  EXPECT_STREQ(first, "OK");
  // Compares the two pointers, not their characters, so an equal copy of the text would fail.
  EXPECT_EQ(ParseMotorolaFile(file.c_str()), first);
}

TEST(Exports, RuntimeErrorsAreTheLoaderMessage) {
  TempDir dir;
  const std::string missing = (dir.path() / "missing.s19").string();
  // The final 2 is ENOENT, the system's error number for a missing file.
  EXPECT_EQ(std::string(ParseMotorolaFile(missing.c_str())), "SSLex0101e: Error opening file, " + missing + ", 2");
  // A null path is loaded as "", so nothing stands between the commas.
  EXPECT_STREQ(ParseMotorolaFile(nullptr), "SSLex0101e: Error opening file, , 2");
}

}  // namespace
