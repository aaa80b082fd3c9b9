#include "reference_set.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "rom_identity.h"
#include "split_fixtures.h"
#include "zip_fixtures.h"

namespace varnick {
namespace {

using testing::readBytes;
using testing::TempDir;
using testing::writeBytes;

const std::vector<std::string> kNames = {"136021.102", "136021.107", "136021.208"};

class ReferenceSetTest : public ::testing::Test {
 protected:
  TempDir dir_;
  const std::string a_ = std::string(8192, 'a');
  const std::string b_ = std::string(8192, 'b');
};

TEST_F(ReferenceSetTest, ReadsTheNamedFilesOfADirectoryOrAZip) {
  std::filesystem::create_directory(dir_ / "roms");
  writeBytes(dir_ / "roms/136021.102", a_);
  writeBytes(dir_ / "roms/136021.107", b_);
  writeBytes(dir_ / "roms/other.bin", "x");
  test_support::writeZip(dir_ / "set.zip", {{"136021.102", a_}, {"136021.107", b_}, {"other.bin", "x"}});
  // A file in a folder of the archive counts by its last name.
  test_support::writeZip(dir_ / "folder.zip", {{"board/136021.102", a_}, {"board/136021.107", b_}});
  for (const char* set : {"roms", "set.zip", "folder.zip"}) {
    SCOPED_TRACE(set);
    ReferenceSet reference;
    std::string err;
    ASSERT_TRUE(reference.open(dir_ / set, kNames, &err)) << err;
    ASSERT_NE(reference.find("136021.102"), nullptr);
    EXPECT_EQ(*reference.find("136021.102"), a_);
    ASSERT_NE(reference.find("136021.107"), nullptr);
    EXPECT_EQ(*reference.find("136021.107"), b_);
    EXPECT_EQ(reference.find("136021.208"), nullptr);
    EXPECT_EQ(reference.find("other.bin"), nullptr);  // not asked for
  }
}

TEST_F(ReferenceSetTest, FindsNamesInAnotherLetterCase) {
  test_support::writeZip(dir_ / "set.zip", {{"ROM.BIN", a_}, {"rom.bin", b_}});
  std::filesystem::create_directory(dir_ / "roms");
  writeBytes(dir_ / "roms/ROM.BIN", a_);
  for (const char* set : {"roms", "set.zip"}) {
    SCOPED_TRACE(set);
    ReferenceSet reference;
    std::string err;
    ASSERT_TRUE(reference.open(dir_ / set, {"Rom.Bin", "rom.bin"}, &err)) << err;
    ASSERT_NE(reference.find("Rom.Bin"), nullptr);
    EXPECT_EQ(*reference.find("Rom.Bin"), a_);
    // The name as given comes first.
    ASSERT_NE(reference.find("rom.bin"), nullptr);
    EXPECT_EQ(*reference.find("rom.bin"), std::string(set) == "roms" ? a_ : b_);
  }
}

// Whatever cannot be read as a set is refused as a whole, with what is wrong.
TEST_F(ReferenceSetTest, RefusesWhatCannotBeRead) {
  test_support::writeZip(dir_ / "good.zip", {{"136021.102", a_}, {"136021.107", b_}});
  const std::string good = readBytes(dir_ / "good.zip");
  // Stored without compression, so the file's bytes stand in the archive as they are.
  std::string flipped = good;
  flipped[flipped.find(b_) + 100] = 'c';
  writeBytes(dir_ / "crc.zip", flipped);
  writeBytes(dir_ / "cut.zip", good.substr(0, good.size() - 30));
  writeBytes(dir_ / "text.zip", "not an archive at all\n");
  test_support::writeZip(dir_ / "locked.zip", {{"136021.102", a_}, {"136021.107", b_}}, "secret");
  std::filesystem::create_directory(dir_ / "roms");
  std::filesystem::create_directory(dir_ / "roms/136021.102");
  struct Case {
    const char* set;
    std::string error;
  };
  const Case cases[] = {
      {"crc.zip", "damaged zip archive: 136021.107: CRC error"},
      {"cut.zip", "damaged zip archive (its directory cannot be read)"},
      {"text.zip", "not a zip archive"},
      {"locked.zip", "encrypted zip archive: 136021.102 cannot be read without a password"},
      {"none.zip", "No such file or directory"},
      {"roms", "136021.102: not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    ReferenceSet reference;
    std::string err;
    EXPECT_FALSE(reference.open(dir_ / c.set, kNames, &err));
    EXPECT_EQ(err, "cannot read the reference set " + dir_ / c.set + ": " + c.error);
    EXPECT_EQ(reference.find("136021.102"), nullptr);
  }
}

// A file too large for a ROM file is refused by its size, before anything of it is read: a
// sparse file stands in for a huge one, so the test writes next to nothing.
TEST_F(ReferenceSetTest, RefusesAHugeFileBeforeReadingIt) {
  struct Case {
    const char* name;
    std::uintmax_t size;
  };
  const Case cases[] = {
      {"just over", kMaxRomFileSize + 1},
      {"16 GiB", std::uintmax_t{16} << 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_ / "roms");
    std::filesystem::create_directory(dir_ / "roms");
    writeBytes(dir_ / "roms/136021.102", a_);
    writeBytes(dir_ / "roms/136021.107", "");
    std::filesystem::resize_file(dir_ / "roms/136021.107", c.size);
    ReferenceSet reference;
    std::string err;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(reference.open(dir_ / "roms", kNames, &err));
    // Reading even the smaller of them would take far longer than this.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(err, "cannot read the reference set " + dir_ / "roms" + ": 136021.107 is " + std::to_string(c.size) +
                       " bytes, too large for a ROM file (at most 67108864)");
    EXPECT_EQ(reference.find("136021.102"), nullptr);
  }
}

// Two entries of one part (a parent's and a clone's folder in a zip, two names in a directory):
// a warning naming both and the one used, which is the one named as asked.
TEST_F(ReferenceSetTest, WarnsOfTwoEntriesForOneFile) {
  test_support::writeZip(dir_ / "set.zip", {{"parent/136021.102", a_}, {"clone/136021.102", b_}});
  test_support::writeZip(dir_ / "names.zip", {{"136021-102.1hj", b_}, {"136021.102", a_}});
  std::filesystem::create_directory(dir_ / "roms");
  writeBytes(dir_ / "roms/136021.102", a_);
  writeBytes(dir_ / "roms/136021.102.1hj", b_);
  struct Case {
    const char* set;
    std::string text;  // empty: the order of the names is the directory's own
    const std::string* bytes;
  };
  const Case cases[] = {
      // Both named as asked: the first in the archive.
      {"set.zip", "holds clone/136021.102 and parent/136021.102 for one ROM file: clone/136021.102 is used", &b_},
      {"names.zip", "holds 136021-102.1hj and 136021.102 for one ROM file: 136021.102 is used", &a_},
      {"roms", "", &a_},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    ReferenceSet reference;
    std::string err;
    ASSERT_TRUE(reference.open(dir_ / c.set, kNames, &err)) << err;
    ASSERT_NE(reference.find("136021.102"), nullptr);
    EXPECT_EQ(*reference.find("136021.102"), *c.bytes);
    ASSERT_EQ(reference.warnings().size(), 1u);
    const ReferenceSet::Warning& warning = reference.warnings()[0];
    EXPECT_EQ(warning.name, "136021.102");
    if (!c.text.empty()) {
      EXPECT_EQ(warning.text, "the reference set " + dir_ / c.set + " " + c.text);
    } else {
      EXPECT_TRUE(warning.text == "the reference set " + dir_ / c.set +
                                      " holds 136021.102 and 136021.102.1hj for one ROM file: 136021.102 is used" ||
                  warning.text == "the reference set " + dir_ / c.set +
                                      " holds 136021.102.1hj and 136021.102 for one ROM file: 136021.102 is used")
          << warning.text;
    }
  }
}

}  // namespace
}  // namespace varnick
