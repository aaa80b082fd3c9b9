#include "rom_marks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "rom_identity.h"
#include "split_fixtures.h"
#include "zip_fixtures.h"

namespace varnick {
namespace {

using testing::TempDir;
using testing::writeBytes;

TEST(RomMarksTest, MarksEachRomFileOfTheTarget) {
  TempDir dir;
  std::filesystem::create_directory(dir / "roms");
  const std::string a(8192, 'a');
  std::string b(8192, 'b');
  writeBytes(dir / "roms/136021.107", a);
  writeBytes(dir / "roms/136021.208", b);
  writeBytes(dir / "roms/136021.102", a);
  writeBytes(dir / "roms/other.bin", a);
  std::string changed = b;
  changed[5] = 'x';
  changed[9] = 'x';
  test_support::writeZip(dir / "ref.zip", {{"136021.107", a}, {"136021.208", changed}});

  const std::vector<RomMark> marks = romMarks(dir / "roms", dir / "ref.zip", NamesChoice::Auto);
  ASSERT_EQ(marks.size(), 3u);  // in table order, only the files that are there
  EXPECT_EQ(marks[0].fileName, "136021.102");
  EXPECT_EQ(marks[0].reference, "not in reference");
  EXPECT_EQ(marks[1].fileName, "136021.107");
  EXPECT_EQ(marks[1].reference, "= reference");
  EXPECT_EQ(marks[1].description, romDescription(romIdentity("136021.107", a)));
  EXPECT_EQ(marks[2].reference, "\u2260 reference (2 bytes)");
  for (const RomMark& mark : marks) EXPECT_EQ(mark.problem, "");

  // Without a set, and with one that cannot be read: identities still, and why not compared.
  EXPECT_EQ(romMarks(dir / "roms", "", NamesChoice::Auto)[1].reference, "");
  writeBytes(dir / "bad.zip", "PK\3\4 and then nothing");
  const std::vector<RomMark> unread = romMarks(dir / "roms", dir / "bad.zip", NamesChoice::Auto);
  ASSERT_EQ(unread.size(), 3u);
  EXPECT_EQ(unread[1].reference, "");
  EXPECT_EQ(unread[1].problem,
            "cannot read the reference set " + dir / "bad.zip" + ": damaged zip archive (its directory cannot be read)");
  EXPECT_FALSE(unread[1].description.empty());
}

// The list shows the files of the names chosen, and compares them with the reference by part
// number, whatever names and places the set uses.
TEST(RomMarksTest, ShowsTheChosenNamesAndMatchesTheReferenceByPart) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "roms");
  const std::string a(8192, 'a');
  const std::string b(8192, 'b');
  writeBytes(dir / "roms/136021.107", a);       // an earlier split's, under the classic names
  writeBytes(dir / "roms/136021-107.1jk", a);
  writeBytes(dir / "roms/136021-208.1h", b);
  writeBytes(dir / "roms/136021-105.1l", b);    // the board's other file: today's names
  test_support::writeZip(dir / "ref.zip", {{"136021.107", a}, {"set/136021-208.1h", b}, {"clone/136021.208", a}});

  for (NamesChoice choice : {NamesChoice::Auto, NamesChoice::Mame}) {
    const std::vector<RomMark> marks = romMarks(dir / "roms", dir / "ref.zip", choice);
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0].fileName, "136021-107.1jk");
    EXPECT_EQ(marks[0].reference, "= reference");
    EXPECT_EQ(marks[0].problem, "");
    EXPECT_EQ(marks[1].fileName, "136021-208.1h");
    EXPECT_EQ(marks[1].reference, "= reference");
    EXPECT_EQ(marks[1].problem, "the reference set " + dir / "ref.zip" +
                                    " holds clone/136021.208 and set/136021-208.1h for one ROM file: "
                                    "set/136021-208.1h is used");
  }
  const std::vector<RomMark> design = romMarks(dir / "roms", dir / "ref.zip", NamesChoice::Design);
  ASSERT_EQ(design.size(), 1u);
  EXPECT_EQ(design[0].fileName, "136021.107");
}

// A file in the target named as a ROM file but far too large for one (a sparse stand-in) is
// listed with why it is not read, and costs the window no time: the others are marked as ever.
TEST(RomMarksTest, AHugeFileInTheTargetIsNotRead) {
  TempDir dir;
  std::filesystem::create_directory(dir / "roms");
  const std::string a(8192, 'a');
  writeBytes(dir / "roms/136021.102", a);
  writeBytes(dir / "roms/136021.214", "");
  std::filesystem::resize_file(dir / "roms/136021.214", std::uintmax_t{16} << 30);
  test_support::writeZip(dir / "ref.zip", {{"136021.102", a}});

  const auto start = std::chrono::steady_clock::now();
  const std::vector<RomMark> marks = romMarks(dir / "roms", dir / "ref.zip", NamesChoice::Auto);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0].fileName, "136021.214");
  EXPECT_EQ(marks[0].problem, "17179869184 bytes, too large for a ROM file (at most 67108864)");
  EXPECT_EQ(marks[0].description, "");
  EXPECT_FALSE(marks[0].verdict);
  EXPECT_EQ(marks[1].reference, "= reference");
}

}  // namespace
}  // namespace varnick
