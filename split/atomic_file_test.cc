/*
 * Checks bounded reading, whole-file replacement and the clearing of stale temporaries against a
 * real file system. A test builds its files in a temporary directory, acts, then compares
 * contents, permission bits, error texts or the directory listing, where a leftover hidden file
 * would show. Parameterised tests run one body over several failing paths, special files or both
 * kinds of temporary file. Two settings are shared by the whole process, the switch to named
 * temporaries and the action at a test point, so the code that sets one also puts it back for the
 * tests that follow.
 */
#include "atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <system_error>

#include "split_fixtures.h"

namespace varnick {
namespace {

using testing::readBytes;
using testing::TempDir;
using testing::writeBytes;

/// Returns the names in `dir`, so a test can see that no temporary file was left behind.
std::vector<std::string> namesIn(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  // directory_iterator leaves out only "." and "..", so hidden names such as ".rom.tmp..." are
  // listed too. Its order is unspecified, hence the sort before a comparison with an exact list.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReadWholeFileTest, TellsMissingFromUnreadable) {
  TempDir dir;
  // Starts non-empty so that the check below proves the text was cleared, not merely left alone.
  std::string contents = "stale";
  std::string err;
  EXPECT_EQ(readWholeFile(dir / "none", &contents, &err), ReadStatus::NotFound);
  EXPECT_EQ(contents, "");

  // A directory can be opened for a look, so it is refused for its type and not reported as
  // missing.
  std::filesystem::create_directory(dir.path() / "sub");
  EXPECT_EQ(readWholeFile(dir / "sub", &contents, &err), ReadStatus::OtherError);
  EXPECT_EQ(err, "not a regular file");

  const std::string big(200000, '\xA5');
  writeBytes(dir / "big", big);
  EXPECT_EQ(readWholeFile(dir / "big", &contents, &err), ReadStatus::Okay);
  EXPECT_EQ(contents, big);
}

// A file larger than memory (a sparse one, so the test writes nothing) is refused before
// anything of it is read, never a crash. Where the system promises any amount of memory
// (overcommit_memory 1), such a file would be read, so the case is not run there.
TEST(ReadWholeFileTest, RefusesAFileLargerThanMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer ends the program where operator new cannot have the memory";
#endif
  std::ifstream policy("/proc/sys/vm/overcommit_memory");
  int overcommit = 1;
  // A policy that cannot be read is treated like 1: the test goes on only when it knows that the
  // system limits what it promises.
  if (!(policy >> overcommit) || overcommit == 1) GTEST_SKIP() << "the system promises any amount of memory";
  TempDir dir;
  writeBytes(dir / "huge", "");
  const std::uintmax_t size = std::uintmax_t{15} << 40;
  std::error_code ec;
  // Growing the file only moves its end and leaves a hole, so no blocks are filled. The overload
  // with an error code lets a file system with a lower size limit skip the test instead of
  // throwing.
  std::filesystem::resize_file(dir / "huge", size, ec);
  if (ec) GTEST_SKIP() << "this file system holds no 15 TiB file: " << ec.message();
  std::string contents;
  std::string err;
  EXPECT_EQ(readWholeFile(dir / "huge", &contents, &err), ReadStatus::OtherError);
  EXPECT_EQ(err, "cannot read: " + std::to_string(size) + " bytes, more than there is memory for");
  EXPECT_EQ(contents, "");
}

TEST(ReplaceFileTest, CreatesAndReplacesLeavingNoTemporaryFile) {
  TempDir dir;
  std::string err;
  // The first call finds no "rom" and the second finds one, so both the creating and the replacing
  // way are taken. The second text is shorter on purpose: written over the old file in place, it
  // would leave the old tail behind.
  ASSERT_TRUE(replaceFile(dir / "rom", "first, and longer", &err)) << err;
  ASSERT_TRUE(replaceFile(dir / "rom", "second", &err)) << err;
  EXPECT_EQ(readBytes(dir / "rom"), "second");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"rom"});
}

TEST(ReplaceFileTest, NewFileTakesTheUmaskAndAnOldOneKeepsItsMode) {
  TempDir dir;
  // The new file is created with mode 0666, and 0666 without the bits of 022 is 0644. The mask
  // belongs to the whole process, so it is put back before the second half.
  const mode_t oldMask = ::umask(022);
  std::string err;
  ASSERT_TRUE(replaceFile(dir / "fresh", "new", &err)) << err;
  ::umask(oldMask);
  struct stat fresh {};
  ASSERT_EQ(::stat((dir / "fresh").c_str(), &fresh), 0);
  EXPECT_EQ(fresh.st_mode & 07777, 0644u);

  writeBytes(dir / "rom", "old");
  // 0640 differs from the 0644 that the mask above would give a new file, so the mode expected
  // below can only have been copied from the old file.
  ASSERT_EQ(::chmod((dir / "rom").c_str(), 0640), 0);
  ASSERT_TRUE(replaceFile(dir / "rom", "new", &err)) << err;
  struct stat st {};
  ASSERT_EQ(::stat((dir / "rom").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(ReplaceFileTest, WritesThroughASymbolicLink) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "real");
  writeBytes(dir / "real/rom", "old");
  // The link's text is relative and counts from the link's own directory. A rename onto the link
  // itself would turn "link" into a regular file and leave real/rom old, which the two checks
  // below would show.
  std::filesystem::create_symlink("real/rom", dir.path() / "link");
  std::string err;
  ASSERT_TRUE(replaceFile(dir / "link", "new", &err)) << err;
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "link"));
  EXPECT_EQ(readBytes(dir / "real/rom"), "new");
}

struct FailureCase {
  const char* name;
  const char* path;  // inside the test directory
  // Compared with the whole of *err, including the system's error text.
  const char* reason;
};

class ReplaceFileFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ReplaceFileFailureTest, LeavesEverythingAsItWas) {
  TempDir dir;
  writeBytes(dir / "plain", "a regular file");
  std::filesystem::create_directory(dir.path() / "taken");
  writeBytes(dir / "taken/inside", "kept");
  // Taken after the set-up and compared as a whole list, so a temporary file left at the top level
  // fails the test. What lies inside "taken" is checked by its content.
  const auto before = namesIn(dir.path());

  std::string err;
  EXPECT_FALSE(replaceFile(dir / GetParam().path, "new", &err));
  EXPECT_EQ(err, GetParam().reason);
  EXPECT_EQ(namesIn(dir.path()), before);
  EXPECT_EQ(readBytes(dir / "plain"), "a regular file");
  EXPECT_EQ(readBytes(dir / "taken/inside"), "kept");
}

// For the first two paths begin() sees no target and fails when it opens the parent directory:
// "plain" is no directory, "none" does not exist. For "taken" it sees the directory itself and
// stops before making any new file.
INSTANTIATE_TEST_SUITE_P(
    Paths, ReplaceFileFailureTest,
    ::testing::Values(
        FailureCase{"ThroughARegularFile", "plain/rom", "cannot create the new file: Not a directory"},
        FailureCase{"MissingDirectory", "none/rom", "cannot create the new file: No such file or directory"},
        FailureCase{"DirectoryInTheWay", "taken", "not a regular file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReplaceFileTest, FullDiskLeavesTheOldFileIntact) {
  testing::SmallDisk disk(64);
  if (!disk.mounted()) GTEST_SKIP() << disk.reason();
  const std::string rom = (disk.path() / "rom").string();
  const std::string old(8192, '\x11');
  writeBytes(rom, old);
  // Filled only after the old content is stored, so the new content finds no room. Creating the
  // new file must still succeed: the error expected is "cannot write", not "cannot create the new
  // file".
  disk.fill();

  std::string err;
  EXPECT_FALSE(replaceFile(rom, std::string(16384, '\x22'), &err));
  EXPECT_EQ(err, "cannot write: No space left on device");
  EXPECT_EQ(readBytes(rom), old);
  EXPECT_EQ(namesIn(disk.path()), (std::vector<std::string>{"filler", "rom"}));
}

class SpecialFileTest : public ::testing::TestWithParam<testing::SpecialFile> {
 protected:
  SpecialFileTest() {
    std::filesystem::create_directory(dir_.path() / "store");
    testing::makeSpecialFile(GetParam(), path_, dir_.path() / "store");
  }
  // A dangling link is the one kind refused for its missing target, and the message names the file
  // the link leads to, not the link.
  std::string reason() const {
    return GetParam() == testing::SpecialFile::DanglingLink ? "link to a missing file: " + dir_ / "store/missing"
                                                             : "not a regular file";
  }

  TempDir dir_;
  // Must stay declared after dir_, from which it is built: members are initialised in the order of
  // declaration, and the constructor's body already uses both.
  const std::string path_ = dir_ / "rom";
};

TEST_P(SpecialFileTest, IsNeitherReadNorReplaced) {
  const std::string before = testing::fileIdentity(path_);
  // A FIFO opened the ordinary way waits for a writer, and an endless device has no end to read
  // to, so the work is given a time limit.
  testing::runWithin(std::chrono::seconds(20), [&] {
    std::string contents;
    std::string err;
    // A link to nothing reads as no file, as a missing file does; it is never written through.
    const bool dangling = GetParam() == testing::SpecialFile::DanglingLink;
    EXPECT_EQ(readWholeFile(path_, &contents, &err), dangling ? ReadStatus::NotFound : ReadStatus::OtherError);
    EXPECT_EQ(err, dangling ? "" : reason());
    EXPECT_EQ(contents, "");

    // The read above may have left the same text here. Cleared, the next check shows that
    // replaceFile() gave the reason itself.
    err.clear();
    EXPECT_FALSE(replaceFile(path_, "new", &err));
    EXPECT_EQ(err, reason());
  });
  EXPECT_EQ(testing::fileIdentity(path_), before);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "store/missing"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, SpecialFileTest,
                         ::testing::Values(testing::SpecialFile::Fifo, testing::SpecialFile::CharDevice,
                                           testing::SpecialFile::EndlessDevice, testing::SpecialFile::Socket,
                                           testing::SpecialFile::Directory, testing::SpecialFile::DanglingLink),
                         [](const auto& info) {
                           std::string name = testing::specialFileName(info.param);
                           // GoogleTest accepts only letters, digits and underscores in the name
                           // of a parameter, so the spaces are taken out.
                           std::erase(name, ' ');
                           return name;
                         });

TEST(ReplaceFileTest, CreatesTheFileADanglingLinkNamesOnlyWhenAsked) {
  TempDir dir;
  std::filesystem::create_symlink("real/settings", dir.path() / "link");
  // CreateTarget makes the missing file, not the directories above it: begin() opens the target's
  // parent directory, so "real" has to exist.
  std::filesystem::create_directory(dir.path() / "real");
  std::string err;
  ASSERT_TRUE(replaceFile(dir / "link", "new", &err, DanglingLink::CreateTarget)) << err;
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "link"));
  EXPECT_EQ(readBytes(dir / "real/settings"), "new");
}

TEST(ReplaceFileTest, AnotherHardLinkKeepsTheOldContent) {
  TempDir dir;
  writeBytes(dir / "rom", "old");
  std::filesystem::create_hard_link(dir.path() / "rom", dir.path() / "other");
  std::string err;
  // The rename binds the name "rom" to a new file, while "other" still names the old one. Writing
  // in place would change both.
  ASSERT_TRUE(replaceFile(dir / "rom", "new", &err)) << err;
  EXPECT_EQ(readBytes(dir / "rom"), "new");
  EXPECT_EQ(readBytes(dir / "other"), "old");
}

/// Runs each test with unnamed new files and with the hidden named ones of file systems that
/// have no unnamed files.
class FileReplacementTest : public ::testing::TestWithParam<bool> {
 protected:
  // begin() reads this switch, so it has to be set before a test starts a replacement. The
  // destructor sets it back to false for tests outside this fixture.
  FileReplacementTest() { FileReplacement::useNamedTemporariesForTesting(GetParam()); }
  ~FileReplacementTest() override { FileReplacement::useNamedTemporariesForTesting(false); }
  TempDir dir_;
};

TEST_P(FileReplacementTest, TheNewContentIsUnseenUntilCommitted) {
  writeBytes(dir_ / "rom", "old");
  std::string err;
  {
    // The inner scope ends without a commit, so the destructor has to drop the new content and, in
    // the named case, unlink the hidden file.
    FileReplacement dropped;
    ASSERT_TRUE(dropped.begin(dir_ / "rom", &err)) << err;
    ASSERT_TRUE(dropped.write("never committed", &err)) << err;
    EXPECT_EQ(readBytes(dir_ / "rom"), "old");
    EXPECT_EQ(namesIn(dir_.path()).size(), GetParam() ? 2u : 1u);  // only a named file shows
  }
  EXPECT_EQ(namesIn(dir_.path()), std::vector<std::string>{"rom"});

  // "rom" exists and "fresh" does not. With unnamed files the first is placed by a rename and the
  // second by a direct link; with named ones both are renamed.
  for (const char* name : {"rom", "fresh"}) {
    FileReplacement replacement;
    ASSERT_TRUE(replacement.begin(dir_ / name, &err)) << err;
    ASSERT_TRUE(replacement.write("new", &err)) << err;
    ASSERT_TRUE(replacement.commit(&err)) << err;
    EXPECT_EQ(readBytes(dir_ / name), "new");
  }
  EXPECT_EQ(namesIn(dir_.path()), (std::vector<std::string>{"fresh", "rom"}));
}

TEST_P(FileReplacementTest, CopiesABoundedRangeOfAnotherFile) {
  writeBytes(dir_ / "old", "0123456789");
  FileDescriptor old(::open((dir_ / "old").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_GE(old.get(), 0);
  std::string err;
  FileReplacement replacement;
  ASSERT_TRUE(replacement.begin(dir_ / "new", &err)) << err;
  ASSERT_TRUE(replacement.write("ab", &err)) << err;
  // The end offset is exclusive: 4 to 7 gives "456", and 8 to 50 gives the remaining "89", which
  // after "ab" makes "ab45689".
  ASSERT_TRUE(replacement.copyFrom(old.get(), 4, 7, &err)) << err;
  ASSERT_TRUE(replacement.copyFrom(old.get(), 8, 50, &err)) << err;  // ends with the file
  ASSERT_TRUE(replacement.commit(&err)) << err;
  EXPECT_EQ(readBytes(dir_ / "new"), "ab45689");
}

INSTANTIATE_TEST_SUITE_P(Temporaries, FileReplacementTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Named" : "Unnamed"; });

/// Returns the id of a process that has ended.
pid_t endedProcess() {
  const pid_t child = ::fork();
  // _exit() ends the child at once, without running the exit handlers or flushing the buffers it
  // shares in copy with the test program.
  if (child == 0) ::_exit(0);
  // The child must be waited for: until then it stays a zombie that kill(pid, 0) still finds, and
  // its files would count as those of a live writer.
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

TEST(RemoveStaleTemporariesTest, RemovesOnlyOursWhoseWriterIsGone) {
  TempDir dir;
  const std::string dead = std::to_string(endedProcess());
  const std::string alive = std::to_string(::getpid());
  // Each name fails one condition: its writer is this live process, its file was not asked for, it
  // has no process id before the dash, the id has a letter in it, or the leading dot is missing.
  const std::vector<std::string> kept = {
      "rom",  ".rom.tmp" + alive + "-0-1", ".other.tmp" + dead + "-0-1", ".rom.tmp-0-1", ".rom.tmpx" + dead + "-0",
      "rom.tmp" + dead + "-0-1"};
  for (const std::string& name : kept) writeBytes(dir / name, "x");
  writeBytes(dir / (".rom.tmp" + dead + "-3-123456"), "left by a crash");
  writeBytes(dir / (".rom2.tmp" + dead + "-0-1"), "left by a crash");

  // ".rom2.tmp" does not start with ".rom.tmp", so "rom2" has to be asked for by its own name.
  // Neither name is a symbolic link, so only this directory is searched.
  const std::string_view names[] = {"rom", "rom2"};
  EXPECT_EQ(removeStaleTemporaries(dir.path().string(), names), 2);
  std::vector<std::string> expected = kept;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(namesIn(dir.path()), expected);
}

TEST(RemoveStaleTemporariesTest, RemovesThoseBesideTheFileANameLinksTo) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "roms");
  std::filesystem::create_directories(dir.path() / "store");
  writeBytes(dir / "store/kept-rom", "old");
  // The hidden name comes from the file the link leads to, so the leftover is ".kept-rom.tmp..."
  // in store, not ".rom.tmp..." in roms.
  std::filesystem::create_symlink("../store/kept-rom", dir.path() / "roms/rom");
  const std::string dead = std::to_string(endedProcess());
  writeBytes(dir / ("store/.kept-rom.tmp" + dead + "-0-1"), "left by a kill");
  writeBytes(dir / ("store/.other.tmp" + dead + "-0-1"), "not ours");

  const std::string_view names[] = {"rom"};
  EXPECT_EQ(removeStaleTemporaries(dir / "roms", names), 1);
  EXPECT_EQ(namesIn(dir.path() / "store"), (std::vector<std::string>{".other.tmp" + dead + "-0-1", "kept-rom"}));
}

/// What a test's other program does to a file between openRegularFile's look and its open.
struct Interference {
  const char* what;
  void (*act)(const std::filesystem::path& file);
  ReadStatus status;
  const char* contents;  ///< what is read, when the status is Okay
  const char* error;
};

// A test point takes a plain function pointer, and a lambda that captures cannot become one. The
// file and the act therefore reach the action through these two variables.
std::filesystem::path interferedFile;
void (*interference)(const std::filesystem::path& file) = nullptr;

TEST(OpenRegularFileTest, WhatWasOpenedDecides) {
  const Interference cases[] = {
      {"replaced by a new file",
       [](const std::filesystem::path& file) {
         // Written under another name and renamed over the file, so the name is never missing in
         // between.
         writeBytes(file.string() + ".new", "the new content");
         std::filesystem::rename(file.string() + ".new", file);
       },
       ReadStatus::Okay, "the new content", ""},
      {"removed", [](const std::filesystem::path& file) { std::filesystem::remove(file); }, ReadStatus::NotFound, "",
       ""},
      {"replaced by a FIFO",
       [](const std::filesystem::path& file) {
         std::filesystem::remove(file);
         // The second open does not block, so this FIFO without a writer is opened and then
         // refused by the second look at its type. A failed assertion here leaves only this
         // lambda, not the test.
         ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
       },
       ReadStatus::OtherError, "", "not a regular file"},
  };
  for (const Interference& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    interferedFile = dir / "rom";
    interference = c.act;
    writeBytes(interferedFile, "old");
    setTestPointAction(TestPoint::BetweenLookAndOpen, [] { interference(interferedFile); });
    FileDescriptor fd;
    FileOffset size = -1;
    std::string err;
    const ReadStatus status = openRegularFile(interferedFile, &fd, &size, &err);
    // Taken out before anything else is checked, so that a later openRegularFile() does not run
    // the act on a directory that is already gone.
    setTestPointAction(TestPoint::BetweenLookAndOpen, nullptr);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(err, c.error);
    if (status == ReadStatus::Okay) {
      std::string bytes;
      // The size is that of the file actually opened: 15 bytes for "the new content", where the
      // size of "old" would have cut the text to 3.
      ASSERT_TRUE(readAt(fd.get(), 0, static_cast<std::size_t>(size), &bytes, &err)) << err;
      EXPECT_EQ(bytes, c.contents);
    }
  }
}

}  // namespace
}  // namespace varnick
