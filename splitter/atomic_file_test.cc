/*
 * Checks whole-file reads and replacement against real files in temporary directories. The
 * replacement tests look at the bytes, the mode or the link afterwards, and several also list the
 * directory, since a leftover temporary file would show up there as an extra name. The failure
 * tests compare the exact error text, which tells at which step ReplaceFile gave up.
 */
#include "atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "test_support.h"

namespace varnick {
namespace {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

/// Returns the names in `dir`, so a test can see that no temporary file was left behind.
std::vector<std::string> Names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  // Directory iteration has no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReadWholeFileTest, TellsMissingFromUnreadable) {
  TempDir dir;
  std::string contents = "stale";
  std::string err;
  EXPECT_EQ(ReadWholeFile(dir / "none", &contents, &err), ReadStatus::NotFound);
  EXPECT_EQ(contents, "");

  std::filesystem::create_directory(dir.path() / "sub");
  // A directory can be opened for reading, so the error comes from the first read() and not from
  // open().
  EXPECT_EQ(ReadWholeFile(dir / "sub", &contents, &err), ReadStatus::OtherError);
  EXPECT_EQ(err, "Is a directory");

  // Larger than the 65536-byte read buffer: three full buffers hold 196608 bytes, so the last 3392
  // need a further read.
  const std::string big(200000, '\xA5');
  WriteBytes(dir / "big", big);
  EXPECT_EQ(ReadWholeFile(dir / "big", &contents, &err), ReadStatus::Okay);
  EXPECT_EQ(contents, big);
}

TEST(ReplaceFileTest, CreatesAndReplacesLeavingNoTemporaryFile) {
  TempDir dir;
  std::string err;
  // The first text is the longer one, so bytes left over from it would show after the second call.
  ASSERT_TRUE(ReplaceFile(dir / "rom", "first, and longer", &err)) << err;
  ASSERT_TRUE(ReplaceFile(dir / "rom", "second", &err)) << err;
  EXPECT_EQ(ReadBytes(dir / "rom"), "second");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"rom"});
}

TEST(ReplaceFileTest, NewFileTakesTheUmaskAndAnOldOneKeepsItsMode) {
  TempDir dir;
  const mode_t oldMask = ::umask(022);
  std::string err;
  ASSERT_TRUE(ReplaceFile(dir / "fresh", "new", &err)) << err;
  ::umask(oldMask);
  struct stat fresh {};
  ASSERT_EQ(::stat((dir / "fresh").c_str(), &fresh), 0);
  // The file is created with mode 0666, and the umask 022 takes away the write bits of group and
  // others, which leaves 0644.
  EXPECT_EQ(fresh.st_mode & 07777, 0644u);

  WriteBytes(dir / "rom", "old");
  ASSERT_EQ(::chmod((dir / "rom").c_str(), 0640), 0);
  ASSERT_TRUE(ReplaceFile(dir / "rom", "new", &err)) << err;
  struct stat st {};
  ASSERT_EQ(::stat((dir / "rom").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(ReplaceFileTest, WritesThroughASymbolicLink) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "real");
  WriteBytes(dir / "real/rom", "old");
  // The link's target is relative, so it must be resolved against the link's own directory, not
  // the working directory.
  std::filesystem::create_symlink("real/rom", dir.path() / "link");
  std::string err;
  ASSERT_TRUE(ReplaceFile(dir / "link", "new", &err)) << err;
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "link"));
  EXPECT_EQ(ReadBytes(dir / "real/rom"), "new");
}

struct FailureCase {
  const char* name;
  const char* path;  // inside the test directory
  const char* reason;
};

class ReplaceFileFailureTest : public ::testing::TestWithParam<FailureCase> {};

// The first two paths fail before a temporary file exists. "taken" fails only at the rename, when
// the new file is already written beside it, so there the list of names proves the cleanup.
TEST_P(ReplaceFileFailureTest, LeavesEverythingAsItWas) {
  TempDir dir;
  WriteBytes(dir / "plain", "a regular file");
  std::filesystem::create_directory(dir.path() / "taken");
  WriteBytes(dir / "taken/inside", "kept");
  const auto before = Names(dir.path());

  std::string err;
  EXPECT_FALSE(ReplaceFile(dir / GetParam().path, "new", &err));
  EXPECT_EQ(err, GetParam().reason);
  EXPECT_EQ(Names(dir.path()), before);
  EXPECT_EQ(ReadBytes(dir / "plain"), "a regular file");
  EXPECT_EQ(ReadBytes(dir / "taken/inside"), "kept");
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ReplaceFileFailureTest,
    ::testing::Values(
        FailureCase{"ThroughARegularFile", "plain/rom", "cannot create the new file: Not a directory"},
        FailureCase{"MissingDirectory", "none/rom", "cannot create the new file: No such file or directory"},
        FailureCase{"DirectoryInTheWay", "taken", "cannot replace the file: Is a directory"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReplaceFileTest, FullDiskLeavesTheOldFileIntact) {
  testing::SmallDisk disk(64);
  if (!disk.mounted()) GTEST_SKIP() << disk.reason();
  const std::string rom = (disk.path() / "rom").string();
  const std::string old(8192, '\x11');
  WriteBytes(rom, old);
  disk.Fill();

  std::string err;
  // The new contents need space while the old file still takes up its own, so the write fails
  // before any rename.
  EXPECT_FALSE(ReplaceFile(rom, std::string(16384, '\x22'), &err));
  EXPECT_EQ(err, "cannot write: No space left on device");
  EXPECT_EQ(ReadBytes(rom), old);
  EXPECT_EQ(Names(disk.path()), (std::vector<std::string>{"filler", "rom"}));
}

}  // namespace
}  // namespace varnick
