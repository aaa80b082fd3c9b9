/*
 * Checks the comparison from raw bytes to final wording, so a change to either the counting or the
 * text shows up here. The table-driven tests run compareRom and pass its result to comparisonText
 * with a row looked up by part number, which ties the expected addresses to the real split table.
 * The tally test feeds verdicts in one at a time and reads the summary between them.
 */
#include "rom_compare.h"
#include "rom_names.h"

#include <gtest/gtest.h>

namespace varnick {
namespace {

TEST(RomCompareTest, SaysHowAFileDiffers) {
  const std::string window(8192, '\x11');
  std::string oneByte = window;
  oneByte[0x10] = 0;
  std::string paged(16384, '\x22');
  std::string pagedChanged = paged;
  // Both changes lie in the second page, at or above 0x2000, so the expected address shows that
  // the offset is folded back into the window.
  pagedChanged[0x2005] = 0;
  pagedChanged[0x3000] = 0;
  // The first 16384 bytes match, so the first difference is at 0x4000, the end of the reference.
  std::string longer = paged + "xy";
  struct Case {
    const char* name;
    const char* file;
    std::string written;
    const std::string* reference;
    const char* text;
  };
  // The cases point at the strings above, which must outlive the loop. In the shorter case 8192 -
  // 100 = 8092 bytes differ, and offset 100 is 0x64, which lands at 0x4064.
  const Case cases[] = {
      {"same", "136021.102", window, &window, "same as ref.zip"},
      {"missing", "136021.102", window, nullptr, "not in ref.zip"},
      {"one byte", "136021.102", oneByte, &window, "differs in 1 byte, first at offset 0x0010 (address 0x8010)"},
      // Both pages of the paged ROM come from the window at 0x6000.
      {"high page", "136021.214", pagedChanged, &paged,
       "differs in 2 bytes, first at offset 0x2005 (address 0x6005)"},
      // Bytes only one file has count, and no window of the table lands beyond the pages.
      {"longer", "136021.214", longer, &paged,
       "differs in 2 bytes, first at offset 0x4000; it is 16386 bytes long, the reference's 16384"},
      {"shorter", "136021.107", window.substr(0, 100), &window,
       "differs in 8092 bytes, first at offset 0x0064 (address 0x4064); it is 100 bytes long, the "
       "reference's 8192"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RomRow* row = romRowOfPart(c.file);
    // The row is dereferenced below, so a name the table lacks has to stop the test here.
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(comparisonText(compareRom(c.written, c.reference), *row, "ref.zip"), c.text);
  }
}

// A difference gives the reference's CRC32, when the caller hashed it, so the reference's file
// can be looked up; a file that is the same or missing has no difference to tell.
TEST(RomCompareTest, ADifferenceGivesTheReferencesCrc32) {
  const std::string window(8192, '\x11');
  std::string changed = window;
  changed[0x10] = 0;
  struct Case {
    const char* name;
    std::string written;
    const std::string* reference;
    const char* text;
  };
  const Case cases[] = {
      {"one byte", changed, &window,
       "differs in 1 byte, first at offset 0x0010 (address 0x8010); the reference's CRC32 is 0123abcd"},
      {"shorter", window.substr(0, 16), &window,
       "differs in 8176 bytes, first at offset 0x0010 (address 0x8010); it is 16 bytes long, the reference's "
       "8192; the reference's CRC32 is 0123abcd"},
      {"same", window, &window, "same as ref.zip"},
      {"missing", window, nullptr, "not in ref.zip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RomComparison comparison = compareRom(c.written, c.reference);
    // compareRom does not hash, so the CRC32 is put in by hand. It is set for the same and missing
    // cases too, which shows that the text leaves it out there.
    comparison.referenceCrc32 = 0x0123abcdu;
    EXPECT_EQ(comparisonText(comparison, *romRowOfPart("136021.102"), "ref.zip"), c.text);
  }
}

TEST(RomCompareTest, SummaryCountsEachVerdict) {
  ComparisonTally tally;
  EXPECT_FALSE(tally.anyDifference());
  // Both strings are one byte long, so they differ in content and not in size.
  const std::string a = "a", b = "b";
  tally.add(compareRom(a, &a));
  tally.add(compareRom(a, &a));
  EXPECT_FALSE(tally.anyDifference());
  tally.add(compareRom(a, &b));
  // One differing file takes the singular "differs"; the second one added below changes it to
  // "differ".
  EXPECT_EQ(tally.summary("roms"), "compared with roms: 2 same, 1 differs, 0 not in roms");
  EXPECT_TRUE(tally.anyDifference());
  tally.add(compareRom(a, nullptr));
  tally.add(compareRom(a, &b));
  EXPECT_EQ(tally.summary("roms"), "compared with roms: 2 same, 2 differ, 1 not in roms");
}

TEST(RomCompareTest, RowsByName) {
  EXPECT_EQ(romRowOfPart("136021.208")->imageAddress, 0x6000u);
  // The name is well formed, so the null comes from the table lookup and not from the parser.
  EXPECT_EQ(romRowOfPart("136021.999"), nullptr);
}

}  // namespace
}  // namespace varnick
