#include "split_warnings.h"

#include <gtest/gtest.h>

#include "quarnel.h"
#include "split_fixtures.h"

namespace varnick {
namespace {

using testing::pattern;
using testing::sRecordSource;

/// Loads `source` (written to a file first) and returns the warnings for a split by `kind`.
std::vector<SplitWarning> warningsFor(const std::string& source, SplitKind kind, const char* action) {
  testing::TempDir dir;
  testing::writeBytes(dir / "code.s19", source);
  EXPECT_STREQ(ParseMotorolaFile((dir / "code.s19").c_str()), "OK");
  return splitWarnings(kind, RomNames::Design, "code.s19", action);
}

std::vector<std::string> texts(const std::vector<SplitWarning>& warnings) {
  std::vector<std::string> all;
  for (const SplitWarning& warning : warnings)
    all.push_back(warning.fileName.empty() ? warning.text : warning.fileName + ": " + warning.text);
  return all;
}

TEST(SplitWarnings, TheRightFileGivesNone) {
  std::map<std::uint16_t, std::vector<std::uint8_t>> main;
  for (std::uint16_t address = 0x6000; address != 0; address += 0x2000) main[address] = pattern(16, 7);
  EXPECT_TRUE(warningsFor(sRecordSource(main), SplitKind::MainCode, "Split").empty());
  EXPECT_TRUE(
      warningsFor(sRecordSource({{0x4000, pattern(8192, 1)}, {0x7FFF, {0}}}), SplitKind::Sound, "Split Sound")
          .empty());
}

TEST(SplitWarnings, TheWrongFileIsNamed) {
  struct Case {
    const char* name;
    std::map<std::uint16_t, std::vector<std::uint8_t>> blocks;
    SplitKind kind;
    const char* action;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"main code given to Split Sound",
       {{0x8000, pattern(32, 1)}, {0xFFF0, pattern(16, 2)}},
       SplitKind::Sound,
       "Split Sound",
       {"136021.107: no byte from code.s19: 0x4000-0x5FFF is empty (all 0xFF)",
        "136021.208: no byte from code.s19: 0x6000-0x7FFF is empty (all 0xFF)",
        "code.s19 has data at 0x8000-0xFFFF that goes into no ROM file of Split Sound: is this the right "
        "file for Split Sound?"}},
      {"sound code given to Split",
       {{0x4000, pattern(16, 1)}, {0x6010, pattern(16, 2)}},
       SplitKind::MainCode,
       "Split",
       {"136021.102: no byte from code.s19: 0x8000-0x9FFF is empty (all 0xFF)",
        "136021.203: no byte from code.s19: 0xA000-0xBFFF is empty (all 0xFF)",
        "136021.104: no byte from code.s19: 0xC000-0xDFFF is empty (all 0xFF)",
        "136021.206: no byte from code.s19: 0xE000-0xFFFF is empty (all 0xFF)",
        "code.s19 has data at 0x4000-0x400F that goes into no ROM file of Split: is this the right file for "
        "Split?"}},
      // Data on both sides of the window, told as two ranges; the window itself is full.
      {"data around the page",
       {{0x0100, {1}}, {0x6000, pattern(4, 3)}, {0x8000, {2}}, {0x9001, {3}}},
       SplitKind::PageHi,
       "--page-hi",
       {"code.s19 has data at 0x0100-0x0100, 0x8000-0x9001 that goes into no ROM file of --page-hi: is this "
        "the right file for --page-hi?"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(texts(warningsFor(sRecordSource(c.blocks), c.kind, c.action)), c.expected);
  }
}

// Several empty windows of one split are told once: windows that follow each other as one run.
TEST(SplitWarnings, EmptyWindowsToldOnce) {
  struct Case {
    std::vector<AddressRange> windows;
    const char* expected;
  };
  const Case cases[] = {
      {{{0x4000, 0x5FFF}}, "no byte from code.s19: 0x4000-0x5FFF is empty (all 0xFF)"},
      {{{0xA000, 0xBFFF}, {0x8000, 0x9FFF}, {0xC000, 0xDFFF}, {0xE000, 0xFFFF}},
       "no byte from code.s19: 0x8000-0xFFFF is empty (all 0xFF)"},
      {{{0x6000, 0x7FFF}, {0xA000, 0xBFFF}, {0xC000, 0xDFFF}},
       "no byte from code.s19: 0x6000-0x7FFF, 0xA000-0xDFFF are empty (all 0xFF)"},
  };
  for (const Case& c : cases) EXPECT_EQ(emptyWindowsText("code.s19", c.windows), c.expected);

  const std::vector<SplitWarning> one =
      warningsFor(sRecordSource({{0x6000, pattern(4, 1)}, {0x8000, pattern(4, 1)}}), SplitKind::Sound, "x");
  EXPECT_TRUE(emptyWindowsToTellOnce(one).empty());  // one empty window: its own row says it
  const std::vector<SplitWarning> four =
      warningsFor(sRecordSource({{0x4000, pattern(16, 1)}, {0x6010, pattern(16, 2)}}), SplitKind::MainCode, "x");
  const std::vector<const SplitWarning*> told = emptyWindowsToTellOnce(four);
  ASSERT_EQ(told.size(), 4u);
  EXPECT_EQ(told.front()->fileName, "136021.102");
  EXPECT_EQ(formatRange(*told.back()->emptyWindow), "0xE000-0xFFFF");
}

// The image's far end and 0xFF bytes that a file gives: only bytes other than 0xFF count.
TEST(SplitWarnings, DataOutsideReachesTheImageEnd) {
  testing::TempDir dir;
  // An Intel HEX file: 0x1FFFFE..0x1FFFFF through an extended linear address of 0x001F.
  testing::writeBytes(dir / "far.hex", ":02000004001FDB\n:02FFFE00AAFF58\n:00000001FF\n");
  ASSERT_STREQ(ParseMotorolaFile((dir / "far.hex").c_str()), "OK");
  const std::vector<AddressRange> outside = dataOutsideWindows(SplitKind::Sound);
  ASSERT_EQ(outside.size(), 1u);
  EXPECT_EQ(formatRange(outside[0]), "0x1FFFFE-0x1FFFFE");
}

// Given the source's path, what its load passed over leads the warnings, and the range of the
// data outside the windows says it is where the data loaded.
TEST(SplitWarnings, LoadNotesLeadAndQualifyTheRanges) {
  testing::TempDir dir;
  // Segment 0x0800 (meant for 0x8000 up), two bytes at 0x0000, and data above the image.
  testing::writeBytes(dir / "code.hex", ":020000020800F4\n:020000000102FB\n:020000040020DA\n:0100000001FE\n");
  ASSERT_STREQ(ParseMotorolaFile((dir / "code.hex").c_str()), "OK");
  EXPECT_EQ(
      texts(splitWarnings(SplitKind::PageHi, RomNames::Design, "code.hex", "Split MPageHi", dir / "code.hex")),
      (std::vector<std::string>{
          "code.hex line 1: an Intel HEX segment address record (type 02, segment 0x0800) is ignored, so "
          "the data after it lies at the addresses its lines give, not 0x8000 higher: have the file "
          "written with linear address records (type 04)",
          "code.hex line 4: data at 0x200000-0x200000 lies above the 2 MiB image (0x000000-0x1FFFFF) and "
          "was dropped",
          "136021.214: no byte from code.hex: 0x6000-0x7FFF is empty (all 0xFF)",
          "code.hex has data at 0x0000-0x0001 (where it loaded, the segment record of line 1 ignored) that "
          "goes into no ROM file of Split MPageHi: is this the right file for Split MPageHi?"}));
}

}  // namespace
}  // namespace varnick
