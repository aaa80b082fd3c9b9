/*
 * Checks the hashes against known digests, the escaping of names, and the file read with its two
 * error texts. Most expectations go through romDescription, so the layout of the element is fixed
 * here as well.
 */
#include "rom_identity.h"

#include <gtest/gtest.h>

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

TEST(RomIdentityTest, ReadsAFileOrSaysWhyNot) {
  testing::TempDir dir;
  const std::string path = dir.write("136021.107", std::string(8192, '\xFF'));
  RomIdentity identity;
  std::string err;
  ASSERT_TRUE(readRomIdentity(path, "136021.107", &identity, &err)) << err;
  EXPECT_EQ(identity.name, "136021.107");
  EXPECT_EQ(identity.size, 8192u);
  // The identity compared with has an empty name, which shows that the name does not enter the
  // checksum.
  EXPECT_EQ(identity.crc32, romIdentity("", std::string(8192, '\xFF')).crc32);

  EXPECT_FALSE(readRomIdentity(dir / "none", "none", &identity, &err));
  EXPECT_EQ(err, dir / "none" + ": No such file or directory");
  // A directory exists but cannot be read as a file, so it takes the OtherError path, where the
  // reason comes from readWholeFile.
  EXPECT_FALSE(readRomIdentity(dir.path().string(), "dir", &identity, &err));
  EXPECT_EQ(err, dir.path().string() + ": not a regular file");
}

}  // namespace
}  // namespace varnick
