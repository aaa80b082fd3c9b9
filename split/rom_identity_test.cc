#include "rom_identity.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "split_fixtures.h"

namespace varnick {
namespace {

TEST(RomIdentityTest, KnownDigests) {
  struct Case {
    std::string bytes;
    const char* crc;
    const char* sha1;
  };
  // The empty string covers the path on which the CRC32 loop never runs.
  const Case cases[] = {
      {"", "00000000", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "352441c2", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"123456789", "cbf43926", "f7c3bc1d808e04732adf679965ccc34ca7ae3441"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const RomIdentity identity = romIdentity("136021.102", c.bytes);
    EXPECT_EQ(identity.size, c.bytes.size());
    EXPECT_EQ(romDescription(identity), "<rom name=\"136021.102\" size=\"" + std::to_string(c.bytes.size()) +
                                            "\" crc=\"" + c.crc + "\" sha1=\"" + c.sha1 + "\"/>");
  }
}

TEST(RomIdentityTest, NameIsFitForAnAttribute) {
  // rfind with position 0 matches only at the start, so this tests a prefix and leaves the digests
  // out.
  EXPECT_EQ(romDescription(romIdentity("a\"<&>.bin", "")).rfind("<rom name=\"a&quot;&lt;&amp;&gt;.bin\" size=\"0\" ", 0),
            0u);
}

// A ROM file is read whole; a file far larger than any ROM file is refused by its size, before
// anything of it is read: a sparse file stands in for a huge one, so the test writes next to
// nothing.
TEST(RomIdentityTest, ReadsARomFileOrSaysWhyNot) {
  testing::TempDir dir;
  const std::string path = dir.write("136021.107", std::string(8192, '\xFF'));
  std::string bytes;
  std::string err;
  ASSERT_EQ(readRomFile(path, &bytes, &err), ReadStatus::Okay) << err;
  EXPECT_EQ(bytes, std::string(8192, '\xFF'));

  EXPECT_EQ(readRomFile(dir / "none", &bytes, &err), ReadStatus::NotFound);
  EXPECT_EQ(readRomFile(dir.path().string(), &bytes, &err), ReadStatus::OtherError);
  EXPECT_EQ(err, "not a regular file");

  struct Case {
    const char* name;
    std::uintmax_t size;
    bool read;
  };
  const Case cases[] = {
      {"at the bound", kMaxRomFileSize, true},
      {"just over", kMaxRomFileSize + 1, false},
      {"16 GiB", std::uintmax_t{16} << 30, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::resize_file(path, c.size);
    const auto start = std::chrono::steady_clock::now();
    const ReadStatus status = readRomFile(path, &bytes, &err);
    if (c.read) {
      EXPECT_EQ(status, ReadStatus::Okay) << err;
      EXPECT_EQ(bytes.size(), c.size);
      continue;
    }
    // Reading even the smaller of them would take far longer than this.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(status, ReadStatus::OtherError);
    EXPECT_EQ(err, std::to_string(c.size) + " bytes, too large for a ROM file (at most 67108864)");
    EXPECT_TRUE(bytes.empty());
  }
}

}  // namespace
}  // namespace varnick
