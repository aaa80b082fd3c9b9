#include "rom_marks.h"

#include <gtest/gtest.h>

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

  const std::vector<RomMark> marks = romMarks(dir / "roms", dir / "ref.zip");
  ASSERT_EQ(marks.size(), 3u);  // in table order, only the files that are there
  EXPECT_EQ(marks[0].fileName, "136021.102");
  EXPECT_EQ(marks[0].reference, "not in reference");
  EXPECT_EQ(marks[1].fileName, "136021.107");
  EXPECT_EQ(marks[1].reference, "= reference");
  EXPECT_EQ(marks[1].description, romDescription(romIdentity("136021.107", a)));
  EXPECT_EQ(marks[2].reference, "\u2260 reference (2 bytes)");
  for (const RomMark& mark : marks) EXPECT_EQ(mark.problem, "");

  // Without a set, and with one that cannot be read: identities still, and why not compared.
  EXPECT_EQ(romMarks(dir / "roms", "")[1].reference, "");
  writeBytes(dir / "bad.zip", "PK\3\4 and then nothing");
  const std::vector<RomMark> unread = romMarks(dir / "roms", dir / "bad.zip");
  ASSERT_EQ(unread.size(), 3u);
  EXPECT_EQ(unread[1].reference, "");
  EXPECT_EQ(unread[1].problem,
            "cannot read the reference set " + dir / "bad.zip" + ": damaged zip archive (its directory cannot be read)");
  EXPECT_FALSE(unread[1].description.empty());
}

}  // namespace
}  // namespace varnick
