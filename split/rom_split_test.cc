/*
 * Checks RomSplitter by giving it S-record sources built from known blocks and comparing the ROM
 * files it leaves, byte for byte, with windows cut from the same blocks. Main code and page Hi
 * share one 16 KiB file, 136021.214, as its low and high halves, so each split has to carry the
 * other half over from the file on disk or from the splitter's own page buffer. A second
 * RomSplitter stands for another run of the program, as its buffer starts empty. Later tests put
 * obstacles in the target folder: special files, full disks, held locks, killed processes and
 * files swapped midway. Test points and simulated lock errors outlast a test and have to be reset.
 */
#include "rom_split.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#include "atomic_file.h"
#include "directory_lock.h"
#include "rom_names.h"
#include "split_fixtures.h"

namespace varnick {
namespace {

using testing::pattern;
using testing::readBytes;
using testing::TempDir;
using testing::writeBytes;

using testing::Blocks;

// The main code leaves the second half of its 0xE000 window empty.
const Blocks kMainCode = {{0x6000, pattern(8192, 1)},
                          {0x8000, pattern(8192, 2)},
                          {0xA000, pattern(8192, 3)},
                          {0xC000, pattern(8192, 4)},
                          {0xE000, pattern(4096, 5)}};
// Lies at 0x6000 like the first block of kMainCode: these are the two pages that share 136021.214,
// main code at file offset 0 and this one at offset 8192. The pattern arguments differ (1 and 9),
// so swapped halves would show.
const Blocks kPageHi = {{0x6000, pattern(8192, 9)}};
// One block for each sound file: 0x4000 goes to 136021.107 and 0x6000 to 136021.208.
const Blocks kSound = {{0x4000, pattern(8192, 6)}, {0x6000, pattern(8192, 7)}};

std::string window(const Blocks& blocks, unsigned address) { return testing::imageWindow(blocks, address); }

// Filler for a page of the paged ROM that has no known contents yet. It differs from the 0xFF that
// fills a gap inside a split window, so the two kinds of missing data can be told apart.
std::string zeros(std::size_t size) { return std::string(size, '\0'); }

// Keeps the order of the rows and skips the failed ones, so comparing the result with a list
// checks the table order as well as the names.
std::vector<std::string> writtenFiles(const SplitResult& result) {
  std::vector<std::string> names;
  for (const RowOutcome& row : result.rows) {
    if (row.written) names.push_back(row.fileName);
  }
  return names;
}

class RomSplitTest : public testing::SplitSourcesTest {
 protected:
  // GoogleTest builds a new fixture object for each test, so the sources are written afresh and a
  // test may overwrite main_ without affecting the next one.
  RomSplitTest() {
    writeBytes(main_, testing::sRecordSource(kMainCode));
    writeBytes(pageHi_, testing::sRecordSource(kPageHi));
    writeBytes(sound_, testing::sRecordSource(kSound));
  }
  // Gives the whole file, so comparing it with an expected string checks the length too.
  std::string rom(const std::string& name) const { return readBytes(roms_ + "/" + name); }
};

TEST_F(RomSplitTest, MainCodeWritesItsFiveFilesInTableOrder) {
  RomSplitter splitter;
  SplitResult result = splitter.SplitMainCode(main_, roms_);
  ASSERT_EQ(result.loaderMessage, "OK");
  EXPECT_TRUE(result.complete());

  struct Expected {
    const char* name;
    unsigned long address;
    Placement placement;
  };
  const Expected expected[] = {{"136021.214", 0x6000, Placement::PagedLow},
                               {"136021.102", 0x8000, Placement::WholeFile},
                               {"136021.203", 0xA000, Placement::WholeFile},
                               {"136021.104", 0xC000, Placement::WholeFile},
                               {"136021.206", 0xE000, Placement::WholeFile}};
  // Has to stop the test on a mismatch: the loop below runs over result.rows and indexes expected
  // with the same i, which would run past the array if there were more rows than expected.
  ASSERT_EQ(result.rows.size(), std::size(expected));
  for (std::size_t i = 0; i < result.rows.size(); ++i) {
    EXPECT_EQ(result.rows[i].fileName, expected[i].name);
    EXPECT_EQ(result.rows[i].imageAddress, expected[i].address);
    EXPECT_EQ(result.rows[i].placement, expected[i].placement);
    EXPECT_EQ(result.rows[i].error, "");
  }
  // The folder had no 136021.214 and no page-Hi split has run, so the high half is 8192 zeros
  // after the 8192 bytes of main code.
  EXPECT_EQ(rom("136021.214"), window(kMainCode, 0x6000) + zeros(8192));
  EXPECT_EQ(rom("136021.102"), window(kMainCode, 0x8000));
  EXPECT_EQ(rom("136021.203"), window(kMainCode, 0xA000));
  EXPECT_EQ(rom("136021.104"), window(kMainCode, 0xC000));
  // The block at 0xE000 has 4096 bytes of an 8192-byte window, so the file's last 4096 bytes have
  // no source data.
  EXPECT_EQ(rom("136021.206").substr(4096), std::string(4096, '\xFF'));  // no data: 0xFF
  EXPECT_EQ(result.summary(), "Wrote 136021.214, 136021.102, 136021.203, 136021.104, 136021.206.");
}

TEST_F(RomSplitTest, SoundWritesItsTwoFiles) {
  RomSplitter splitter;
  SplitResult result = splitter.SplitSound(sound_, roms_);
  EXPECT_TRUE(result.complete());
  EXPECT_EQ(writtenFiles(result), (std::vector<std::string>{"136021.107", "136021.208"}));
  EXPECT_EQ(rom("136021.107"), window(kSound, 0x4000));
  EXPECT_EQ(rom("136021.208"), window(kSound, 0x6000));
  // Sound has no part in the paged ROM, so splitting it into an empty folder must not create that
  // file.
  EXPECT_EQ(std::filesystem::exists(roms_ + "/136021.214"), false);
}

// Each action writes the names it is set to, or those the folder asks for; the other names'
// files stay as they were.
TEST_F(RomSplitTest, EachActionWritesTheNamesChosen) {
  struct Case {
    const char* what;
    NamesChoice choice;
    std::vector<std::string> before;  ///< files in the folder before the splits
    RomNames written;
    bool toldWhy;  ///< the first split says why it chose these names
  };
  // In the second case the existing file is not one the splits write, so it has to survive. In the
  // third, 136021.102 is itself a main-code file and is replaced.
  const Case cases[] = {
      {"auto, an empty folder", NamesChoice::Auto, {}, RomNames::Design, true},
      {"auto, the board's other files under today's names", NamesChoice::Auto, {"136021-105.1l"}, RomNames::Mame,
       true},
      {"auto, the design's split files", NamesChoice::Auto, {"136021.102"}, RomNames::Design, false},
      {"mame, an empty folder", NamesChoice::Mame, {}, RomNames::Mame, false},
      {"design, beside today's names", NamesChoice::Design, {"136021-105.1l"}, RomNames::Design, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Auto decides by what the folder holds, so files of the previous case would change the
    // choice.
    std::filesystem::remove_all(roms_);
    std::filesystem::create_directory(roms_);
    for (const std::string& name : c.before) writeBytes(roms_ + "/" + name, "theirs");
    RomSplitter splitter;
    splitter.setNames(c.choice);
    // Main code goes first, so under Auto it alone meets the folder as c.before left it. The two
    // later splits find the files it wrote and have to settle on the same names.
    const SplitResult main = splitter.SplitMainCode(main_, roms_);
    const SplitResult hi = splitter.SplitMPageHi(pageHi_, roms_);
    const SplitResult sound = splitter.SplitSound(sound_, roms_);
    for (const SplitResult* result : {&main, &hi, &sound}) {
      ASSERT_TRUE(result->complete());
      EXPECT_EQ(result->names.names, c.written);
      EXPECT_EQ(result->names.choice, c.choice);
    }
    std::vector<std::string> names;
    // Collects the chosen name of each table row and checks that no file turned up under the row's
    // other name.
    for (const RomRow& row : tableRoms()) {
      names.push_back(row.fileName(c.written));
      EXPECT_FALSE(std::filesystem::exists(roms_ + "/" + row.fileName(otherNames(c.written)))) << row.designName;
    }
    // The table holds the five main-code ROMs first and the two sound ROMs after them. Page Hi
    // adds no row of its own: it writes into row 0, the paged ROM.
    EXPECT_EQ(writtenFiles(main), (std::vector<std::string>(names.begin(), names.begin() + 5)));
    EXPECT_EQ(writtenFiles(sound), (std::vector<std::string>(names.begin() + 5, names.end())));
    EXPECT_EQ(rom(names[0]), window(kMainCode, 0x6000) + window(kPageHi, 0x6000));
    EXPECT_EQ(rom(names[1]), window(kMainCode, 0x8000));
    EXPECT_EQ(rom(names[6]), window(kSound, 0x6000));
    for (const std::string& name : c.before) {
      // A name that is also in the table was overwritten by the splits, so only the others can
      // still hold "theirs".
      if (std::find(names.begin(), names.end(), name) == names.end()) {
        EXPECT_EQ(rom(name), "theirs");
      }
    }
    // Auto says why it chose, the first time only: the folder then holds split files.
    EXPECT_EQ(!main.names.firstChoice.empty(), c.toldWhy);
    EXPECT_EQ(hi.names.firstChoice, "");
  }
}

// A change of names keeps the page that is not split from the paged ROM under the old name, and
// tells once which files of the old names it left.
TEST_F(RomSplitTest, AChangeOfNamesKeepsTheOtherPageAndLeavesTheOldFiles) {
  RomSplitter design;
  design.setNames(NamesChoice::Design);
  ASSERT_TRUE(design.SplitMainCode(main_, roms_).complete());
  // The file now has 16384 + 4 bytes: main code, a zero high page and the tail.
  writeBytes(roms_ + "/136021.214", rom("136021.214") + "tail");  // bytes beyond both pages

  RomSplitter mame;  // another run of the program
  // This splitter's buffer is empty, so the low page expected below can come only from the file
  // under the old name.
  mame.setNames(NamesChoice::Mame);
  const SplitResult hi = mame.SplitMPageHi(pageHi_, roms_);
  ASSERT_TRUE(hi.complete());
  // The low page and the four bytes past offset 16384 both came over from 136021.214, while page
  // Hi filled offsets 8192 to 16383.
  EXPECT_EQ(rom("136021.214.1f"), window(kMainCode, 0x6000) + window(kPageHi, 0x6000) + "tail");
  // Lists the files that exist, not every old name: the design splitter ran main code only, so the
  // two sound names are missing here.
  EXPECT_EQ(hi.names.otherNamesLeft,
            (std::vector<std::string>{"136021.214", "136021.102", "136021.203", "136021.104", "136021.206"}));
  EXPECT_EQ(rom("136021.214"), window(kMainCode, 0x6000) + zeros(8192) + "tail");  // left as it was
  // Told once by this splitter; a split back to the design's names tells its own.
  const SplitResult sound = mame.SplitSound(sound_, roms_);
  EXPECT_TRUE(sound.names.otherNamesLeft.empty());
  mame.setNames(NamesChoice::Design);
  // Seen from the design's names, the others are now the old ones. That splitter wrote the paged
  // ROM and both sound files under them but no main code, hence three files.
  EXPECT_EQ(mame.SplitSound(sound_, roms_).names.otherNamesLeft,
            (std::vector<std::string>{"136021.214.1f", "136021-107.1jk", "136021-208.1h"}));

  // The paged ROM under the chosen name wins over the other's.
  writeBytes(roms_ + "/136021.214", std::string(16384, 'd'));
  RomSplitter again;
  again.setNames(NamesChoice::Mame);
  // Main code replaces the low page, so the high page shows which file was read: had it been
  // 136021.214, the second half would be all 'd'.
  ASSERT_TRUE(again.SplitMainCode(main_, roms_).complete());
  EXPECT_EQ(rom("136021.214.1f"), window(kMainCode, 0x6000) + window(kPageHi, 0x6000) + "tail");
}

// Under the other name only a regular file counts: a directory there is not read, and the page
// starts as zeros.
TEST_F(RomSplitTest, APagedRomNameInTheWayUnderTheOtherNamesIsPassedOver) {
  std::filesystem::create_directory(roms_ + "/136021.214");
  RomSplitter splitter;
  splitter.setNames(NamesChoice::Mame);
  // The split succeeds because the directory has the name that is not being written. Under the
  // chosen name it would fail the row, as AFileInTheWayStopsOnlyItsRow shows.
  ASSERT_TRUE(splitter.SplitMPageHi(pageHi_, roms_).complete());
  EXPECT_EQ(rom("136021.214.1f"), zeros(8192) + window(kPageHi, 0x6000));
}

// The file has to end up the same whichever page comes first. With two runs the first page can
// reach the second splitter only through the file; with one run the buffer holds it as well.
TEST_F(RomSplitTest, PagedRomPairsBothPagesInEitherOrderAndRun) {
  struct Case {
    const char* name;
    bool pageHiFirst;
    bool sameRun;
  };
  for (const Case c :
       {Case{"main, then page Hi, one run", false, true}, Case{"main, then page Hi, two runs", false, false},
        Case{"page Hi, then main, one run", true, true}, Case{"page Hi, then main, two runs", true, false}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(roms_);
    std::filesystem::create_directory(roms_);
    RomSplitter first;
    RomSplitter second;
    // A reference, so one run uses the same object and its buffer twice, while two runs go on with
    // a splitter that has loaded nothing.
    RomSplitter& later = c.sameRun ? first : second;
    if (c.pageHiFirst) {
      ASSERT_TRUE(first.SplitMPageHi(pageHi_, roms_).complete());
      EXPECT_EQ(rom("136021.214"), zeros(8192) + window(kPageHi, 0x6000));
      ASSERT_TRUE(later.SplitMainCode(main_, roms_).complete());
    } else {
      ASSERT_TRUE(first.SplitMainCode(main_, roms_).complete());
      ASSERT_TRUE(later.SplitMPageHi(pageHi_, roms_).complete());
    }
    const std::string both = window(kMainCode, 0x6000) + window(kPageHi, 0x6000);
    EXPECT_EQ(rom("136021.214"), both);
    // Holds for two runs as well: the page read back from the file goes into the buffer, not just
    // into the new file.
    EXPECT_EQ(std::string(later.pagedRom().begin(), later.pagedRom().end()), both);
  }
}

// Each page of the buffer knows where it came from; a page row says where its other page came
// from when the file it replaced did not hold all of it.
TEST_F(RomSplitTest, PagedRowsSayWhereTheOtherPageCameFrom) {
  for (const char* target : {"/b", "/c"}) std::filesystem::create_directory(roms_ + target);
  // 12288 bytes are a full low page of 8192 and the first 4096 bytes of the high page.
  writeBytes(roms_ + "/c/136021.214", std::string(12288, 'x'));  // half of the high page
  RomSplitter splitter;
  using From = PageOrigin::From;
  // One call on the shared splitter. The order of the steps matters, since each one relies on the
  // pages and the split count left by those before it.
  struct Step {
    SplitResult (RomSplitter::*action)(const std::string&, const std::string&);
    const std::string& source;
    std::string target;
    std::optional<PageOrigin> otherPage;
  };
  // Split 2 goes into the empty /b, so the low page comes from the buffer, loaded from main_ by
  // split 1. Split 3 goes into /c, whose file has just half of the high page; the rest comes from
  // page Hi's source of split 2, hence partly. It leaves a full 16384-byte file, so split 4 reads
  // the whole low page from there and has nothing to tell.
  const Step steps[] = {
      {&RomSplitter::SplitMainCode, main_, roms_, std::nullopt},  // zeros: nothing to tell
      {&RomSplitter::SplitMPageHi, pageHi_, roms_ + "/b", PageOrigin{From::Source, main_, 1, false}},
      {&RomSplitter::SplitMainCode, main_, roms_ + "/c", PageOrigin{From::Source, pageHi_, 2, true}},
      {&RomSplitter::SplitMPageHi, pageHi_, roms_ + "/c", std::nullopt},  // the file holds both now
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.target);
    const SplitResult result = (splitter.*step.action)(step.source, step.target);
    ASSERT_TRUE(result.complete());
    // The paged ROM is the first row of both actions, so front() is the row that can have another
    // page.
    const std::optional<PageOrigin>& other = result.rows.front().otherPage;
    ASSERT_EQ(other.has_value(), step.otherPage.has_value());
    if (!other) continue;
    EXPECT_EQ(other->from, step.otherPage->from);
    EXPECT_EQ(other->path, step.otherPage->path);
    EXPECT_EQ(other->split, step.otherPage->split);
    EXPECT_EQ(other->partly, step.otherPage->partly);
  }
  // Index 0 is the low page and index 1 the high one. Split 4 took the low page from the file in
  // /c, which replaced its origin in main_.
  EXPECT_EQ(splitter.pageOrigins()[0].from, From::RomFile);  // read by the last page-Hi split
  EXPECT_EQ(splitter.pageOrigins()[0].path, roms_ + "/c/136021.214");
  EXPECT_EQ(splitter.pageOrigins()[1].from, From::Source);
  // A source that does not load changes no page, but is counted.
  EXPECT_FALSE(splitter.SplitMPageHi(dir_ / "missing.s19", roms_).loaded());
  // Four steps and the failed load make five, while the high page below still names split 4, the
  // last one that loaded it.
  EXPECT_EQ(splitter.splitsRun(), 5u);
  EXPECT_EQ(splitter.pageOrigins()[1].split, 4u);
}

TEST_F(RomSplitTest, RunningOneActionAgainReplacesOnlyItsPage) {
  RomSplitter splitter;
  ASSERT_TRUE(splitter.SplitMainCode(main_, roms_).complete());
  ASSERT_TRUE(splitter.SplitMPageHi(pageHi_, roms_).complete());
  // New contents for the low page alone, so a high page that is lost or rebuilt from main code
  // would show in the comparison.
  const Blocks newMain = {{0x6000, pattern(8192, 42)}};
  writeBytes(main_, testing::sRecordSource(newMain));
  ASSERT_TRUE(splitter.SplitMainCode(main_, roms_).complete());
  EXPECT_EQ(rom("136021.214"), window(newMain, 0x6000) + window(kPageHi, 0x6000));
}

// A paged ROM of any length is taken as it is: a short one is padded with zeros up to the page
// boundaries, and bytes beyond 16384 are kept. A whole-file ROM takes nothing over from its old
// file.
TEST_F(RomSplitTest, ExistingFilesOfOtherLengths) {
  const std::string low = window(kMainCode, 0x6000);
  const std::string high = window(kPageHi, 0x6000);
  const std::string old12k(12000, 'o');
  const std::string old20k = std::string(16384, 'o') + "tail beyond the two pages";
  struct Case {
    const char* name;
    std::string oldPaged;
    bool pageHi;  // else main code
    std::string expected;
  };
  // From 12000 bytes, main code keeps 12000 - 8192 = 3808 bytes of the high page and adds 4384
  // zeros. From 5000 bytes, page Hi fills the low page with 3192 zeros, so that its own page still
  // starts at offset 8192.
  const Case cases[] = {
      {"main over 12 KiB", old12k, false, low + old12k.substr(8192) + zeros(16384 - 12000)},
      {"page Hi over 12 KiB", old12k, true, old12k.substr(0, 8192) + high},
      {"main over 16 KiB and more", old20k, false, low + old20k.substr(8192)},
      {"page Hi over 16 KiB and more", old20k, true, old20k.substr(0, 8192) + high + old20k.substr(16384)},
      {"page Hi over 5000 bytes", std::string(5000, 'o'), true, std::string(5000, 'o') + zeros(3192) + high},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeBytes(roms_ + "/136021.214", c.oldPaged);
    // A new splitter for each case, so no page of an earlier case is left in the buffer to stand
    // in for bytes the file does not have.
    RomSplitter fresh;
    ASSERT_TRUE(
        (c.pageHi ? fresh.SplitMPageHi(pageHi_, roms_) : fresh.SplitMainCode(main_, roms_)).complete());
    EXPECT_EQ(rom("136021.214"), c.expected);
  }

  // 20000 bytes shrink to 8192: the tail is kept for the paged ROM but not here.
  writeBytes(roms_ + "/136021.102", std::string(20000, 'o'));
  RomSplitter splitter;
  ASSERT_TRUE(splitter.SplitMainCode(main_, roms_).complete());
  EXPECT_EQ(rom("136021.102"), window(kMainCode, 0x8000));
}

TEST_F(RomSplitTest, RejectedSourceChangesNothing) {
  RomSplitter splitter;
  ASSERT_TRUE(splitter.SplitMainCode(main_, roms_).complete());
  // A copy, as later splits could change the splitter's own buffer.
  const auto bufferBefore = splitter.pagedRom();
  const std::string pagedBefore = rom("136021.214");
  const std::string wholeBefore = rom("136021.102");

  // A good record, then one whose checksum is wrong.
  writeBytes(main_, testing::s1Record(0x6000, {1, 2, 3}) +
                        testing::withWrongChecksum(testing::s1Record(0x8000, {4, 5, 6})));

  // Both actions read the same bad source. The good first record must not leave its three bytes in
  // the buffer, and with no rows there is nothing to report but the loader's message.
  for (auto action : {&RomSplitter::SplitMainCode, &RomSplitter::SplitMPageHi}) {
    SplitResult result = (splitter.*action)(main_, roms_);
    EXPECT_EQ(result.loaderMessage, "Bad Data checksum.");
    EXPECT_FALSE(result.loaded());
    EXPECT_FALSE(result.complete());
    EXPECT_TRUE(result.rows.empty());
    EXPECT_EQ(result.summary(), "Bad Data checksum.");
  }
  EXPECT_EQ(splitter.pagedRom(), bufferBefore);
  EXPECT_EQ(rom("136021.214"), pagedBefore);
  EXPECT_EQ(rom("136021.102"), wholeBefore);
}

TEST_F(RomSplitTest, UnusableTargetWritesNothingAndSaysWhy) {
  writeBytes(dir_ / "plain", "a regular file");
  struct Case {
    std::string target;
    std::string reason;
  };
  // The last target names the existing folder followed by slashes, 512 bytes in all. It would open
  // if it were one byte shorter, so the length is the sole reason to refuse it.
  const Case cases[] = {
      {dir_ / "*.*", "target directory: No such file or directory"},  // a first run's default
      {dir_ / "plain", "target directory: Not a directory"},
      {dir_ / "plain/roms", "target directory: Not a directory"},
      {"", "no target directory given"},
      {roms_ + std::string(512 - roms_.size(), '/'), "the target directory is longer than 511 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    RomSplitter splitter;
    SplitResult result = splitter.SplitMainCode(main_, c.target);
    EXPECT_TRUE(result.loaded());
    EXPECT_FALSE(result.complete());
    // The source loads although the target is unusable, so all five rows are there and each
    // carries the reason. The summary gives a reason shared by all rows once.
    ASSERT_EQ(result.rows.size(), 5u);
    for (const RowOutcome& row : result.rows) {
      EXPECT_FALSE(row.written);
      EXPECT_EQ(row.error, c.reason);
    }
    EXPECT_EQ(result.summary(), "No ROM file written: " + c.reason + ".");
    // The buffer still takes the page, so a later page-Hi split into a usable target pairs it.
    EXPECT_EQ(std::string(splitter.pagedRom().begin(), splitter.pagedRom().begin() + 8192),
              window(kMainCode, 0x6000));
    ASSERT_TRUE(splitter.SplitMPageHi(pageHi_, roms_).complete());
    EXPECT_EQ(rom("136021.214"), window(kMainCode, 0x6000) + window(kPageHi, 0x6000));
    // Leaves the folder empty for the next case, whose page-Hi split would otherwise find this
    // file, and for the check after the loop.
    std::filesystem::remove(roms_ + "/136021.214");
  }
  EXPECT_EQ(readBytes(dir_ / "plain"), "a regular file");
  EXPECT_TRUE(std::filesystem::is_empty(roms_));
}

TEST_F(RomSplitTest, TargetIsJoinedWithASlashAsItStands) {
  // Exactly 511 bytes, the longest target accepted; one more slash is refused in the test above.
  const std::string longest = roms_ + std::string(kMaxTargetDirectoryLength - roms_.size(), '/');
  for (const std::string& target : {roms_ + "/", longest}) {
    SCOPED_TRACE(target);
    std::filesystem::remove_all(roms_);
    std::filesystem::create_directory(roms_);
    RomSplitter splitter;
    EXPECT_TRUE(splitter.SplitSound(sound_, target).complete());
    EXPECT_EQ(rom("136021.107"), window(kSound, 0x4000));
  }
}

// The two directories fail the first and third rows, and the rows after them are still written.
// The summary names the written files first, then the failed ones, both in row order.
TEST_F(RomSplitTest, AFileInTheWayStopsOnlyItsRow) {
  std::filesystem::create_directory(roms_ + "/136021.203");
  std::filesystem::create_directory(roms_ + "/136021.214");
  RomSplitter splitter;
  SplitResult result = splitter.SplitMainCode(main_, roms_);
  EXPECT_TRUE(result.loaded());
  EXPECT_FALSE(result.complete());
  EXPECT_EQ(writtenFiles(result), (std::vector<std::string>{"136021.102", "136021.104", "136021.206"}));
  EXPECT_EQ(result.summary(),
            "Wrote 136021.102, 136021.104, 136021.206. Not written: 136021.214 (not a regular file); "
            "136021.203 (not a regular file).");
  EXPECT_TRUE(std::filesystem::is_directory(roms_ + "/136021.203"));
  EXPECT_EQ(rom("136021.206"), window(kMainCode, 0xE000));
}

TEST_F(RomSplitTest, FullOrReadOnlyDiskLeavesTheOldRomsIntact) {
  for (bool readOnly : {false, true}) {
    SCOPED_TRACE(readOnly ? "read-only" : "full");
    testing::SmallDisk disk(64);
    // Mounting a small disk is not possible everywhere, so the test is skipped with the reason
    // instead of failing.
    if (!disk.mounted()) GTEST_SKIP() << disk.reason();
    const std::string target = disk.path().string();
    // Longer than two pages, so the comparison at the end would also notice a file that was cut
    // short.
    const std::string oldPaged(20000, 'p');
    const std::string oldWhole(8192, 'w');
    writeBytes(target + "/136021.214", oldPaged);
    writeBytes(target + "/136021.102", oldWhole);
    if (readOnly) {
      ASSERT_TRUE(disk.makeReadOnly());
    } else {
      disk.fill();
    }
    RomSplitter splitter;
    SplitResult result = splitter.SplitMainCode(main_, target);
    EXPECT_TRUE(result.loaded());
    EXPECT_TRUE(writtenFiles(result).empty());
    // On a read-only disk the new file cannot even be created; on a full one it is created and the
    // write fails. Either way the old ROM has not been touched, because the new contents go into a
    // separate file first.
    EXPECT_EQ(result.summary(),
              readOnly ? "No ROM file written: cannot create the new file: Read-only file system."
                       : "No ROM file written: cannot write: No space left on device.");
    EXPECT_EQ(readBytes(target + "/136021.214"), oldPaged);
    EXPECT_EQ(readBytes(target + "/136021.102"), oldWhole);
    // There was no old file under this name, so a failed write must not leave a new or partial
    // one.
    EXPECT_FALSE(std::filesystem::exists(target + "/136021.203"));
  }
}

TEST_F(RomSplitTest, SpecialFilesFailTheirRowsAndStayUntouched) {
  using testing::SpecialFile;
  std::filesystem::create_directory(dir_.path() / "store");
  // Each case puts special files under some ROM names; the other rows must still be written.
  struct Case {
    std::map<std::string, SpecialFile> files;
  };
  const Case cases[] = {
      {{{"136021.214", SpecialFile::Fifo},
        {"136021.102", SpecialFile::CharDevice},
        {"136021.203", SpecialFile::Directory},
        {"136021.104", SpecialFile::DanglingLink}}},
      {{{"136021.214", SpecialFile::EndlessDevice}, {"136021.206", SpecialFile::Socket}}},
      {{{"136021.214", SpecialFile::CharDevice}, {"136021.102", SpecialFile::Fifo}}},
      {{{"136021.214", SpecialFile::DanglingLink}}},
      {{{"136021.214", SpecialFile::Directory}}},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(roms_);
    // Clears what the links and special files of the previous case point to, so each case starts
    // from an empty store.
    std::filesystem::remove_all(dir_.path() / "store");
    std::filesystem::create_directory(roms_);
    std::filesystem::create_directory(dir_.path() / "store");
    std::map<std::string, std::string> before;
    for (const auto& [name, kind] : c.files) {
      SCOPED_TRACE(name + " is a " + testing::specialFileName(kind));
      testing::makeSpecialFile(kind, roms_ + "/" + name, dir_.path() / "store");
      // Taken before the split, to show afterwards that the entry is the same one and was not
      // replaced by a regular file of that name.
      before[name] = testing::fileIdentity(roms_ + "/" + name);
    }
    RomSplitter splitter;
    SplitResult result;
    // Opening a FIFO without a writer blocks, and reading an endless device does not finish. The
    // time limit turns such a hang into a failure.
    testing::runWithin(std::chrono::seconds(20), [&] { result = splitter.SplitMainCode(main_, roms_); });
    ASSERT_TRUE(result.loaded());
    for (const RowOutcome& row : result.rows) {
      SCOPED_TRACE(row.fileName);
      const auto special = c.files.find(row.fileName);
      if (special == c.files.end()) {
        EXPECT_TRUE(row.written) << row.error;
        EXPECT_EQ(rom(row.fileName).size(), row.placement == Placement::WholeFile ? kWindowSize : kPagedRomSize);
        continue;
      }
      EXPECT_FALSE(row.written);
      // For a dangling link the message names the missing file it points to, which the ROM name
      // alone would not tell.
      EXPECT_EQ(row.error, special->second == SpecialFile::DanglingLink
                               ? "link to a missing file: " + dir_ / "store/missing"
                               : std::string("not a regular file"));
      EXPECT_EQ(testing::fileIdentity(roms_ + "/" + row.fileName), before[row.fileName]);
    }
    // Writing through the dangling link would have created its target.
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "store/missing"));
  }
}

// A symbolic link stays, and the file it points to gets the new contents. A hard link is cut: the
// ROM name gets a new file, and the other name keeps the old contents.
TEST_F(RomSplitTest, ALinkToARegularFileIsFollowedAndAHardLinkKeepsTheOld) {
  std::filesystem::create_directory(dir_.path() / "elsewhere");
  writeBytes(dir_ / "elsewhere/102", "old");
  std::filesystem::create_symlink(dir_.path() / "elsewhere/102", roms_ + "/136021.102");
  writeBytes(roms_ + "/136021.203", "old");
  std::filesystem::create_hard_link(roms_ + "/136021.203", dir_.path() / "kept");
  RomSplitter splitter;
  ASSERT_TRUE(splitter.SplitMainCode(main_, roms_).complete());
  EXPECT_TRUE(std::filesystem::is_symlink(roms_ + "/136021.102"));
  EXPECT_EQ(readBytes(dir_ / "elsewhere/102"), window(kMainCode, 0x8000));
  EXPECT_EQ(rom("136021.203"), window(kMainCode, 0xA000));
  EXPECT_EQ(readBytes(dir_ / "kept"), "old");
}

TEST_F(RomSplitTest, ASplitWaitsForAnotherIntoTheSameDirectory) {
  writeBytes(roms_ + "/136021.214", "old");
  std::string err;
  auto holder = std::make_unique<DirectoryLock>();
  // A wait of zero makes this a single try, which must succeed because nothing else holds the
  // folder yet.
  ASSERT_EQ(holder->lock(roms_, std::chrono::milliseconds(0), &err), DirectoryLock::Status::Held);

  RomSplitter splitter;
  splitter.setLockWait(std::chrono::milliseconds(100));
  // The trailing slash spells the folder differently from the holder's lock, yet the two must
  // exclude each other. The message repeats the target as it was given.
  SplitResult result = splitter.SplitMainCode(main_, roms_ + "/");
  EXPECT_TRUE(result.loaded());
  EXPECT_EQ(result.summary(), "No ROM file written: another split into " + roms_ + "/ is running.");
  EXPECT_EQ(rom("136021.214"), "old");
  EXPECT_FALSE(std::filesystem::exists(roms_ + "/136021.102"));

  // The wait ends as soon as the holder lets go.
  RomSplitter later;
  // Lets go after 50 ms while the split below is waiting. The main thread does not touch holder
  // before the join.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    holder.reset();
  });
  EXPECT_TRUE(later.SplitMPageHi(pageHi_, roms_).complete());
  release.join();
  // The old file's 3 bytes and 8189 zeros make up the 8192-byte low page. EXPECT_TRUE also keeps
  // two 16 KiB strings out of the failure message.
  EXPECT_TRUE(rom("136021.214") == "old" + zeros(8189) + window(kPageHi, 0x6000));
}

TEST_F(RomSplitTest, ASplitRemovesTheTemporaryFilesOfACrashedOne) {
  const pid_t crashed = ::fork();
  // The child ends at once and is then reaped, which gives the process number of a process that
  // has ended. _exit skips destructors and exit handlers, so the child does not clean up anything
  // that belongs to the parent.
  if (crashed == 0) ::_exit(0);
  ::waitpid(crashed, nullptr, 0);
  // The name is a dot, the ROM's name, ".tmp", the process number and two more numbers. The ROM
  // here belongs to main code although a sound split clears it, while .notes has the same form but
  // no ROM name and stays.
  const std::string stale = roms_ + "/.136021.104.tmp" + std::to_string(crashed) + "-0-42";
  writeBytes(stale, "half a ROM");
  writeBytes(roms_ + "/.notes.tmp" + std::to_string(crashed) + "-0-42", "not ours");
  RomSplitter splitter;
  ASSERT_TRUE(splitter.SplitSound(sound_, roms_).complete());
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(roms_ + "/.notes.tmp" + std::to_string(crashed) + "-0-42"));
}

TEST_F(RomSplitTest, ARunOfSeveralActionsWaitsForABusyTargetOnce) {
  std::string err;
  auto holder = std::make_unique<DirectoryLock>();
  ASSERT_EQ(holder->lock(roms_, std::chrono::milliseconds(0), &err), DirectoryLock::Status::Held);
  constexpr auto kWait = std::chrono::seconds(2);
  RomSplitter splitter;
  splitter.setLockWait(kWait);
  {
    // Groups the actions in this scope into one run with a single wait between them.
    const SplitRun run(splitter);
    const auto begun = std::chrono::steady_clock::now();
    // The elements of a braced list are evaluated from left to right, so the three splits run in
    // this order, and all are done before the loop body starts.
    for (const SplitResult& result : {splitter.SplitMainCode(main_, roms_), splitter.SplitMPageHi(pageHi_, roms_),
                                      splitter.SplitSound(sound_, roms_)}) {
      for (const RowOutcome& row : result.rows) {
        EXPECT_EQ(row.error, "another split into " + roms_ + " is running");
      }
    }
    // Three waits would take three times as long.
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 2 * kWait);
    // The run's wait is spent, but a target the other split has let go of is still taken.
    holder.reset();
    EXPECT_TRUE(splitter.SplitSound(sound_, roms_).complete());
  }
  // A new run waits anew.
  holder = std::make_unique<DirectoryLock>();
  ASSERT_EQ(holder->lock(roms_, std::chrono::milliseconds(0), &err), DirectoryLock::Status::Held);
  splitter.setLockWait(std::chrono::milliseconds(50));
  const SplitRun again(splitter);
  const auto begun = std::chrono::steady_clock::now();
  EXPECT_FALSE(splitter.SplitSound(sound_, roms_).complete());
  // Had the spent wait carried over to this run, the split would have failed at once.
  EXPECT_GE(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(50));
}

// A file system that cannot lock is split anyway, with a notice. An error that says nothing about
// lock support stops the split before it writes, as another split might be running.
TEST_F(RomSplitTest, OnlyAFileSystemWithoutLocksIsSplitUnlockedAndThatIsToldOncePerRun) {
  struct Case {
    int error;
    bool unlocked;  ///< the split goes on without a lock; else it writes nothing
  };
  const Case cases[] = {{ENOLCK, true}, {EOPNOTSUPP, true}, {ENOSYS, true}, {EIO, false}, {EBADF, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::strerror(c.error));
    // Earlier cases wrote both files, so they are put back: "old" shows whether main code was
    // written, and the missing 136021.107 whether sound was.
    writeBytes(roms_ + "/136021.102", "old");
    std::filesystem::remove(roms_ + "/136021.107");
    DirectoryLock::failLocksForTesting(c.error);
    RomSplitter splitter;
    std::vector<SplitResult> results;
    {
      const SplitRun run(splitter);
      results = {splitter.SplitMainCode(main_, roms_), splitter.SplitSound(sound_, roms_)};
    }
    // Outside a SplitRun an action counts as a run of its own, so it repeats the notice that the
    // second split of the run left out.
    const SplitResult alone = splitter.SplitSound(sound_, roms_);
    // The simulated error applies to the whole process. It is reset before the checks so that it
    // does not reach the tests that follow.
    DirectoryLock::failLocksForTesting(0);
    if (c.unlocked) {
      EXPECT_TRUE(results[0].complete() && results[1].complete() && alone.complete());
      EXPECT_EQ(results[0].notice, "the file system of " + roms_ + " has no locks (" + std::strerror(c.error) +
                                       "), so this split was not kept apart from others: run splits into it one "
                                       "after another");
      EXPECT_EQ(results[1].notice, "");
      EXPECT_EQ(alone.notice, results[0].notice);
    } else {
      for (const SplitResult& result : {results[0], results[1], alone}) {
        EXPECT_EQ(result.summary(), "No ROM file written: cannot lock " + roms_ + " against other splits: " +
                                        std::strerror(c.error) + ".");
        EXPECT_EQ(result.notice, "");
      }
      EXPECT_TRUE(rom("136021.102") == "old");
      EXPECT_FALSE(std::filesystem::exists(roms_ + "/136021.107"));
    }
  }
}

TEST_F(RomSplitTest, AKillBetweenLinkAndRenameLeavesNothingOnceTheNextSplitRan) {
  // The ROM name links into another directory, where its new file is made.
  const std::filesystem::path store = dir_.path() / "store";
  std::filesystem::create_directory(store);
  writeBytes(store / "sound-107", "old");
  std::filesystem::create_symlink(store / "sound-107", roms_ + "/136021.107");
  // Lists the entries that start with a dot, the form of the splitter's temporary files.
  // directory_iterator leaves out "." and "..".
  auto hidden = [](const std::filesystem::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
      if (entry.path().filename().string().starts_with(".")) names.push_back(entry.path().filename());
    return names;
  };

  const pid_t killed = ::fork();
  if (killed == 0) {
    // Set in the child alone, so the parent's later split runs through. SIGKILL cannot be caught,
    // so no cleanup code runs, as in a real kill.
    setTestPointAction(TestPoint::BetweenLinkAndRename, [] { ::raise(SIGKILL); });
    RomSplitter splitter;
    splitter.SplitSound(sound_, roms_);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(killed, &status, 0), killed);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the split was not killed midway";
  // The kill came before the rename, so the ROM still has its old contents and the new ones lie in
  // one hidden file beside it.
  EXPECT_EQ(readBytes(store / "sound-107"), "old");
  const std::vector<std::string> left = hidden(store);
  ASSERT_EQ(left.size(), 1u);
  // The temporary name follows the file the link leads to, sound-107, and not the ROM name, and it
  // carries the child's process number.
  EXPECT_TRUE(left[0].starts_with(".sound-107.tmp" + std::to_string(killed) + "-")) << left[0];

  // Any split into the directory clears it, whichever files it writes.
  RomSplitter next;
  // Page Hi writes 136021.214 only, so store can be reached just through the link at 136021.107.
  // Clearing it means the cleanup follows the links of ROM names that this split does not write.
  ASSERT_TRUE(next.SplitMPageHi(pageHi_, roms_).complete());
  EXPECT_EQ(hidden(store), std::vector<std::string>{});
  EXPECT_EQ(hidden(roms_), std::vector<std::string>{});
}

// The path for the test point below, whose lambda captures nothing and so can reach it only at
// namespace scope.
std::string replacedPagedRom;

TEST_F(RomSplitTest, APagedRomReplacedAsItIsOpenedIsReadAsItIsNow) {
  writeBytes(roms_ + "/136021.214", "old");
  replacedPagedRom = roms_ + "/136021.214";
  // Runs after the splitter has looked at the file and before it opens it. The rename puts a
  // different file under the same name, so what the look found out no longer fits.
  setTestPointAction(TestPoint::BetweenLookAndOpen, [] {
    writeBytes(replacedPagedRom + ".other", "another program's");
    std::filesystem::rename(replacedPagedRom + ".other", replacedPagedRom);
  });
  RomSplitter splitter;
  const SplitResult result = splitter.SplitMPageHi(pageHi_, roms_);
  // Reset before the checks, so later tests do not run the swap.
  setTestPointAction(TestPoint::BetweenLookAndOpen, nullptr);
  EXPECT_TRUE(result.complete()) << result.summary();
  // The other program's text is 17 bytes long, so 8175 zeros complete the low page.
  EXPECT_TRUE(rom("136021.214") == "another program's" + zeros(8192 - 17) + window(kPageHi, 0x6000));
}

TEST(SplitResultTest, SummaryTellsWhatHappened) {
  // An empty error text stands for a written row, so each case below needs just a name and an
  // error.
  auto row = [](const char* name, const char* error) {
    return RowOutcome{name, 0x4000, *error == '\0', error, Placement::WholeFile, std::nullopt};
  };
  struct Case {
    SplitResult result;
    const char* summary;
    bool complete;
  };
  // A loader message other than "OK" is passed on as it is. A shared reason is given once when no
  // row was written, but only with more than one row: the single row of the last case is still
  // named along with its reason.
  const Case cases[] = {
      {{"Parse error.", {}}, "Parse error.", false},
      {{"OK", {row("136021.107", ""), row("136021.208", "")}}, "Wrote 136021.107, 136021.208.", true},
      {{"OK", {row("136021.107", ""), row("136021.208", "x: Is a directory")}},
       "Wrote 136021.107. Not written: 136021.208 (x: Is a directory).",
       false},
      {{"OK", {row("136021.107", "gone"), row("136021.208", "gone")}}, "No ROM file written: gone.", false},
      {{"OK", {row("136021.107", "a"), row("136021.208", "b")}},
       "Not written: 136021.107 (a); 136021.208 (b).",
       false},
      {{"OK", {row("136021.214", "gone")}}, "Not written: 136021.214 (gone).", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result.summary(), c.summary);
    EXPECT_EQ(c.result.complete(), c.complete) << c.summary;
  }
}

}  // namespace
}  // namespace varnick
