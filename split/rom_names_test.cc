/*
 * Checks how ROM file names are read, matched to the split table and chosen for a folder, and how
 * that choice is told to a person. The first tests need no disk: they compare name parsing, table
 * rows and choice words with fixed expectations. The folder tests build a temporary directory,
 * with a zip beside it where a case asks for one, and hand its path to chooseRomNames. The last
 * test fills a NamesReport by hand, so the wording is checked without running a split.
 */
#include "rom_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "zip_fixtures.h"

namespace varnick {
namespace {

using test_support::TempDir;

TEST(PartNameTest, ReadsPartNumberAndNames) {
  struct Case {
    const char* name;
    std::optional<std::string> part;
    RomNames names;
  };
  // A name counts only when it matches whole: the board number, "." or "-", exactly three digits,
  // then optionally a dot and a place. So "136021.21" and "136021.2145" fail on the digit count,
  // and "136021.214.1f.tmp" fails because text follows the place.
  const Case cases[] = {
      {"136021.214", "136021.214", RomNames::Design},
      {"136021.214.1f", "136021.214", RomNames::Mame},
      {"136021-214.1f", "136021.214", RomNames::Mame},
      {"136021-107.1JK", "136021.107", RomNames::Mame},
      {"136021.114.1f", "136021.114", RomNames::Mame},  // a clone's part: another part
      {"136021-105", "136021.105", RomNames::Design},
      {"136021.21", std::nullopt, RomNames::Design},
      {"136021.2145", std::nullopt, RomNames::Design},
      {"136021.214.", std::nullopt, RomNames::Design},
      {"136021.214.1f2ab", std::nullopt, RomNames::Design},
      {"136021.214.1f.tmp", std::nullopt, RomNames::Design},
      {"136021_214", std::nullopt, RomNames::Design},
      {"137021.214", std::nullopt, RomNames::Design},
      {"136021.2a4", std::nullopt, RomNames::Design},
      {"", std::nullopt, RomNames::Design},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto part = partNameOf(c.name);
    // An assertion, since the fields below can be read only when a part was found. For a rejected
    // name the `names` column is filler and is not compared.
    ASSERT_EQ(part.has_value(), c.part.has_value());
    if (!part) continue;
    EXPECT_EQ(part->partNumber, *c.part);
    EXPECT_EQ(part->names, c.names);
  }
}

TEST(PartNameTest, RowOfPartMatchesEitherNamesButNoOtherPart) {
  ASSERT_NE(romRowOfPart("136021-214.1f"), nullptr);
  // Compares pointers, not contents: both spellings must lead to the same element, although the
  // paged ROM's row also stands in the page-high rows.
  EXPECT_EQ(romRowOfPart("136021-214.1f"), romRowOfPart("136021.214"));
  // Parts 214 and 208 share the window 0x6000, one in the main code and one in the sound rows, so
  // an address alone does not identify a row.
  EXPECT_EQ(romRowOfPart("136021.214.1f")->imageAddress, 0x6000u);
  EXPECT_EQ(romRowOfPart("136021.208")->imageAddress, 0x6000u);
  EXPECT_EQ(romRowOfPart("136021-208.1h")->imageAddress, 0x6000u);
  // Part 114 has the same place, 1f, as part 214; the lookup must go by part number and not by
  // place.
  EXPECT_EQ(romRowOfPart("136021.114.1f"), nullptr);
  EXPECT_EQ(romRowOfPart("136021-105.1l"), nullptr);
}

TEST(RomNamesTableTest, EveryRowHasBothNamesOfOnePart) {
  // Five main-code files and two sound files; the page-high action writes 136021.214 again, which
  // is counted once.
  ASSERT_EQ(tableRoms().size(), 7u);
  for (const RomRow& row : tableRoms()) {
    SCOPED_TRACE(row.designName);
    EXPECT_EQ(partNameOf(row.designName)->names, RomNames::Design);
    EXPECT_EQ(partNameOf(row.mameName)->names, RomNames::Mame);
    // The design name doubles as the part number, so a hyphenated name such as "136021-107.1jk"
    // must come back as "136021.107".
    EXPECT_EQ(partNameOf(row.mameName)->partNumber, row.designName);
    EXPECT_TRUE(partNameOf(row.mameName)->splitWritten());
  }
  // Part 105 is recognised as a ROM file of the board, yet no split writes it; chooseRomNames
  // relies on this difference.
  EXPECT_FALSE(partNameOf("136021-105.1l")->splitWritten());
  std::vector<std::string> mame;
  std::vector<std::string> design;
  for (const RomRow& row : tableRoms()) {
    mame.push_back(row.fileName(RomNames::Mame));
    design.push_back(row.fileName(RomNames::Design));
  }
  EXPECT_EQ(mame, (std::vector<std::string>{"136021.214.1f", "136021.102.1hj", "136021.203.1jk", "136021.104.1kl",
                                            "136021.206.1m", "136021-107.1jk", "136021-208.1h"}));
  EXPECT_EQ(design, (std::vector<std::string>{"136021.214", "136021.102", "136021.203", "136021.104", "136021.206",
                                              "136021.107", "136021.208"}));
}

TEST(RomNamesTableTest, ChoiceWords) {
  EXPECT_EQ(namesChoiceFromWord("auto"), NamesChoice::Auto);
  EXPECT_EQ(namesChoiceFromWord("MAME"), NamesChoice::Mame);
  EXPECT_EQ(namesChoiceFromWord("design"), NamesChoice::Design);
  EXPECT_EQ(namesChoiceFromWord("classic"), std::nullopt);
  EXPECT_EQ(namesChoiceFromWord(""), std::nullopt);
  for (NamesChoice choice : {NamesChoice::Auto, NamesChoice::Mame, NamesChoice::Design})
    EXPECT_EQ(namesChoiceFromWord(namesChoiceWord(choice)), choice);
}

/// A ROM folder "roms" and what a test puts into it and into "roms.zip" beside it.
struct Folder {
  const char* what;
  std::vector<std::string> files;     ///< oldest first, each a second newer than the last
  std::vector<std::string> zipFiles;  ///< in roms.zip beside it; none: no zip
  RomNames expected;
  bool anySplitFile;
};

TEST(ChooseRomNamesTest, FromWhatTheFolderHolds) {
  // Two cases pin the less obvious rules. With split files only in the zip, anySplitFile stays
  // false, as it speaks of the folder alone. In "the zip decides", the design's file is the newer
  // one, yet the zip's 136021.102.1hj wins, so age counts only when nothing else settles it.
  const Folder cases[] = {
      {"an empty folder", {}, {}, RomNames::Design, false},
      {"another program's files only", {"notes.txt", "136021.21"}, {}, RomNames::Design, false},
      {"the board's other files, today's names", {"136021-105.1l", "136021-109.4b"}, {}, RomNames::Mame, false},
      {"the board's other files, the design's names", {"136021.105"}, {}, RomNames::Design, false},
      {"today's names in the set's zip only", {}, {"136021.102.1hj", "136021-105.1l"}, RomNames::Mame, false},
      {"the zip's files in a folder", {}, {"set/136021-105.1l"}, RomNames::Mame, false},
      {"split files, the design's names", {"136021.102", "136021.214"}, {}, RomNames::Design, true},
      {"split files, today's names", {"136021.102.1hj"}, {}, RomNames::Mame, true},
      {"both, today's other files decide", {"136021.102", "136021-105.1l", "136021.102.1hj"}, {}, RomNames::Mame,
       true},
      {"both, the design's other files decide", {"136021.102.1hj", "136021.105", "136021.102"}, {},
       RomNames::Design, true},
      {"both, the zip decides", {"136021.102.1hj", "136021.102"}, {"136021.102.1hj"}, RomNames::Mame, true},
      {"both split names alone, the newest today's", {"136021.102", "136021.102.1hj"}, {}, RomNames::Mame, true},
      {"both split names alone, the newest the design's", {"136021.102.1hj", "136021.102"}, {},
       RomNames::Design, true},
  };
  for (const Folder& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::filesystem::path roms = dir.path() / "roms";
    std::filesystem::create_directory(roms);
    // Explicit times one second apart make the list order the age order; files written in quick
    // succession could otherwise carry equal times.
    auto when = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    for (const std::string& name : c.files) {
      const std::string path = dir.write("roms/" + name, std::string(8192, '\xFF'));
      std::filesystem::last_write_time(path, when);
      when += std::chrono::seconds(1);
    }
    if (!c.zipFiles.empty()) {
      std::map<std::string, std::string> files;
      for (const std::string& name : c.zipFiles) files[name] = std::string(8192, '\0');
      test_support::writeZip(dir / "roms.zip", files);
    }
    // With a trailing slash the folder's name must still be found, or the lookup would miss
    // "roms.zip" beside it.
    for (const std::string& target : {roms.string(), roms.string() + "/"}) {
      const NamesFound found = chooseRomNames(target);
      EXPECT_EQ(found.names, c.expected) << target;
      EXPECT_EQ(found.anySplitFile, c.anySplitFile) << target;
      // A reason is due even for an empty folder, because a split's first choice passes it on to
      // the user.
      EXPECT_FALSE(found.basis.empty());
    }
  }
}

TEST(ChooseRomNamesTest, AMissingFolderAsksForTheDesignsNames) {
  TempDir dir;
  EXPECT_EQ(chooseRomNames(dir / "missing").names, RomNames::Design);
}

TEST(SplitFilesUnderTest, ListsTheSplitsFilesOfOneNamesInTableOrder) {
  TempDir dir;
  // Written out of table order: 208 comes first here but must be listed after 214. The part no
  // split writes and the ".tmp" name must not be listed at all.
  for (const char* name : {"136021-208.1h", "136021.102", "136021.214.1f", "136021-105.1l", "136021.214.1f.tmp"})
    dir.write(name, "x");
  std::filesystem::create_directory(dir.path() / "136021.206.1m");  // not a file
  const NamesFound found = chooseRomNames(dir.path().string());
  EXPECT_EQ(found.splitFilesUnder(RomNames::Mame), (std::vector<std::string>{"136021.214.1f", "136021-208.1h"}));
  EXPECT_EQ(found.splitFilesUnder(RomNames::Design), (std::vector<std::string>{"136021.102"}));
}

TEST(NamesNotesTest, TellsTheFirstChoiceAndTheFilesLeft) {
  NamesReport report;
  report.names = RomNames::Design;
  const auto how = [](RomNames names) { return std::string("choose ") + namesChoiceWord(names == RomNames::Mame ? NamesChoice::Mame : NamesChoice::Design); };
  // With no first choice and no files left, there is nothing to tell.
  EXPECT_TRUE(namesNotes(report, "/roms", how).empty());

  // The reason is a clause without capital or full stop, because the note sets it after "as".
  report.firstChoice = "it holds none of the board's ROM files yet";
  report.otherNamesLeft = {"136021.102.1hj", "136021.203.1jk"};
  const std::vector<std::string> notes = namesNotes(report, "/roms", how);
  // Stops here on a wrong count, since both notes are indexed below. The first note offers the
  // names not chosen: the report says Design, so `how` is asked about Mame.
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0],
            "the ROM files in /roms have the classic names, as it holds none of the board's ROM files yet; for "
            "today's MAME names (such as 136021.102.1hj), choose mame");
  EXPECT_EQ(notes[1],
            "/roms also holds 136021.102.1hj, 136021.203.1jk, under today's MAME names, from earlier splits: left "
            "as they are");
}

}  // namespace
}  // namespace varnick
