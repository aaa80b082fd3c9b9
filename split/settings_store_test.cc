/*
 * Exercises the settings store against real files in a temporary directory: a test writes raw
 * bytes or calls writeString, then checks what readString returns or what bytes the file holds. No
 * contents are cached between calls, so a test may rewrite the file under a live store and the
 * next read sees the change. The failure tests compare the file before and after a throw, because
 * a refused write must leave the old contents alone. Several tests rely on POSIX calls such as
 * fork and setenv, and the defaults test changes the environment of the whole process and puts it
 * back.
 */
#include "settings_store.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "split_fixtures.h"

namespace varnick {
namespace {

using testing::readBytes;
using testing::TempDir;
using testing::writeBytes;

// The store's initializer uses dir_, so dir_ must stay declared first. Constructing the store
// touches no file, so a test starts with none.
class SettingsStoreTest : public ::testing::Test {
 protected:
  // The fallback "default" lets a test tell a missing key from one present with an empty value.
  std::string read(const std::string& key) const { return store_.readString("Settings", key, "default"); }

  TempDir dir_;
  SettingsStore store_{dir_.path() / "Tolmar.ini"};
};

TEST_F(SettingsStoreTest, MissingFileSectionOrKeyReadsTheDefault) {
  EXPECT_EQ(read("LastDir"), "default");
  writeBytes(store_.path(), "[Other]\nLastDir=/elsewhere\n");
  EXPECT_EQ(read("LastDir"), "default");
  // LastDirHi begins with the key being looked up; names must match in full length, so a shared
  // prefix is no match.
  writeBytes(store_.path(), "[Settings]\nLastDirHi=/hi.s19\n");
  EXPECT_EQ(read("LastDir"), "default");
}

TEST_F(SettingsStoreTest, ReadsWhatAPersonWrote) {
  struct Case {
    const char* file;
    const char* key;
    const char* expected;
  };
  // Repeated keys and repeated sections resolve to the first one, since locate keeps the first
  // entry and stops at the next header. In "LastDir=a=b" the split is at the first equals sign,
  // which leaves "a=b" as the value.
  const Case cases[] = {
      {"[Settings]\nLastDir=/home/me/main.s19\n", "LastDir", "/home/me/main.s19"},
      {"[Settings]\nLastDir=\n", "LastDir", ""},  // present but empty is not absent
      {"[Settings]\nLastDir=/a\n", "LASTDIR", "/a"},
      {"[settings]\n  LastDir = /with spaces/x.s19  \n", "LastDir", "/with spaces/x.s19"},
      {"[Settings]\r\nLastDir=C:\\roms\\a.s19\r\n", "LastDir", "C:\\roms\\a.s19"},
      {"[Settings]\nLastDir=\"quoted\"\n", "LastDir", "\"quoted\""},
      {"[Settings]\n; LastDir=/comment\nLastDir=/real\n", "LastDir", "/real"},
      {"[Settings]\nLastDir=/first\nLastDir=/second\n", "LastDir", "/first"},
      {"[Settings]\nLastDir=/first\n[Settings]\nLastDir=/second\n", "LastDir", "/first"},
      {"[Settings]\nLastDir=a=b\n", "LastDir", "a=b"},
      {"[Settings]\nLastDir=/no/newline/at/end", "LastDir", "/no/newline/at/end"},
      {"garbage\n[Settings]\nnot an entry\nLastDir=/x\n", "LastDir", "/x"},
  };
  for (const Case& c : cases) {
    writeBytes(store_.path(), c.file);
    EXPECT_EQ(store_.readString("Settings", c.key, "default"), c.expected) << c.file;
  }
}

TEST_F(SettingsStoreTest, ReadReturnsAtMost2047Characters) {
  const std::string longValue(3000, 'x');
  // The cap applies on reading: writeString stores the 3000 bytes whole, and readString cuts what
  // it returns.
  store_.writeString("Settings", "LastDir", longValue);
  EXPECT_EQ(read("LastDir"), longValue.substr(0, 2047));
  // A cut never leaves half of a UTF-8 character behind.
  const std::string accented = std::string(2046, 'x') + "\xC3\xA9" + "tail";
  // The two bytes of the accented letter sit at offsets 2046 and 2047. A cut at 2047 would fall on
  // the second, a continuation byte, so capped steps back to 2046 and drops the letter whole.
  store_.writeString("Settings", "LastDir", accented);
  EXPECT_EQ(read("LastDir"), std::string(2046, 'x'));
}

TEST_F(SettingsStoreTest, WritesPlainLinesAndReadsThemBack) {
  store_.writeString("Settings", "LastTargetDir", "/home/me/MAME roms\\odd \"name\"");
  store_.writeString("Settings", "LastDir", "");
  EXPECT_EQ(readBytes(store_.path()),
            "[Settings]\nLastTargetDir=/home/me/MAME roms\\odd \"name\"\nLastDir=\n");
  EXPECT_EQ(read("LastTargetDir"), "/home/me/MAME roms\\odd \"name\"");
  EXPECT_EQ(read("LastDir"), "");
}

TEST_F(SettingsStoreTest, WriteKeepsEveryOtherLine) {
  writeBytes(store_.path(),
             "; kept by hand\n"
             "[Window]\nLeft=10\n\n"
             "[Settings]\nLastDir=/old.s19\nLastDirHi=/hi.s19\n\n"
             "[Tail]\nx=1\n");
  store_.writeString("Settings", "LastDir", "/new.s19");
  // A new key goes after the section's last non-blank line, so it lands before the empty line that
  // separates [Settings] from [Tail].
  store_.writeString("Settings", "LastTargetDir", "/roms");
  // A missing section is appended at the end, with an empty line put in first because the last
  // line, "x=1", is not blank.
  store_.writeString("Extra", "Key", "v");
  EXPECT_EQ(readBytes(store_.path()),
            "; kept by hand\n"
            "[Window]\nLeft=10\n\n"
            "[Settings]\nLastDir=/new.s19\nLastDirHi=/hi.s19\nLastTargetDir=/roms\n\n"
            "[Tail]\nx=1\n"
            "\n[Extra]\nKey=v\n");
}

TEST_F(SettingsStoreTest, WriteKeepsWindowsLineEndingsAndByteOrderMark) {
  // Unless the mark is stripped before parsing, the first line would not start with '[' and the
  // section would go unseen. The write puts the mark back and ends its lines with CR LF because
  // the old contents hold that pair.
  writeBytes(store_.path(), "\xEF\xBB\xBF[Settings]\r\nLastDir=/a\r\n");
  EXPECT_EQ(read("LastDir"), "/a");
  store_.writeString("Settings", "LastDirSound", "/s");
  EXPECT_EQ(readBytes(store_.path()), "\xEF\xBB\xBF[Settings]\r\nLastDir=/a\r\nLastDirSound=/s\r\n");
}

TEST_F(SettingsStoreTest, WriteCreatesTheConfigurationDirectory) {
  SettingsStore nested(dir_.path() / "config" / "deeper" / "Tolmar.ini");
  nested.writeString("Settings", "LastDir", "/a");
  EXPECT_EQ(nested.readString("Settings", "LastDir", ""), "/a");
}

// A write killed while putting the file in place leaves a hidden file; the next write takes it
// away, and leaves those of a writer still at work and other programs' files.
TEST_F(SettingsStoreTest, AWriteRemovesTheHiddenFilesOfAKilledOne) {
  // The child exists just to supply a process id; once it has exited and been reaped, that id
  // names no running process.
  const pid_t killed = ::fork();
  if (killed == 0) ::_exit(0);
  ::waitpid(killed, nullptr, 0);
  const std::string stale = dir_ / (".Tolmar.ini.tmp" + std::to_string(killed) + "-0-42");
  // Carries the id of this live test process, so it stands for a writer still at work.
  const std::string working = dir_ / (".Tolmar.ini.tmp" + std::to_string(::getpid()) + "-0-42");
  const std::string other = dir_ / (".notes.tmp" + std::to_string(killed) + "-0-42");
  for (const std::string& path : {stale, working, other}) writeBytes(path, "half");
  store_.writeString("Settings", "LastDir", "/a");
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(working));
  EXPECT_TRUE(std::filesystem::exists(other));
  EXPECT_EQ(read("LastDir"), "/a");
}

// A file far larger than a settings file is read only as far as the bound, whole lines only,
// with one warning, and never rewritten: nothing of it is lost.
TEST_F(SettingsStoreTest, AHugeFileIsReadOnlyToTheBoundAndNotRewritten) {
  const std::string blank(kMaxSettingsFileSize, '\n');
  struct Case {
    const char* what;
    std::string contents;
    const char* lastDir;  ///< what LastDir reads
  };
  // In the first case the 22 bytes of settings are followed by 1 MiB of line feeds, which pushes
  // LastDirHi past the bound. In the second the part read holds no line feed at all: rfind gives
  // npos, npos + 1 wraps to 0, and the whole cut line is erased.
  const Case cases[] = {
      {"keys before the bound", "[Settings]\nLastDir=/a\n" + blank + "LastDirHi=/b\n", "/a"},
      {"a first line longer than the bound", std::string(2 * kMaxSettingsFileSize, 'x') + "\n[Settings]\nLastDir=/a\n",
       "default"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeBytes(dir_ / "Tolmar.ini", c.contents);
    // The warning stays set once a read has raised it, so a fresh store is needed per case, and
    // the fixture's store_ stays unused until the check at the end.
    SettingsStore store(dir_.path() / "Tolmar.ini");
    EXPECT_EQ(store.oversizeWarning(), "");
    EXPECT_EQ(store.readString("Settings", "LastDir", "default"), c.lastDir);
    EXPECT_EQ(store.readString("Settings", "LastDirHi", "default"), "default");  // beyond the bound
    EXPECT_NE(store.oversizeWarning().find("only the settings in its first MiB were read"), std::string::npos)
        << store.oversizeWarning();
    try {
      store.writeString("Settings", "LastDir", "/c");
      ADD_FAILURE() << "the huge file was rewritten";
    } catch (const SettingsWriteError& error) {
      EXPECT_NE(error.reason().find("is larger than 1 MiB"), std::string::npos) << error.reason();
    }
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of text.
    EXPECT_TRUE(readBytes(dir_ / "Tolmar.ini") == c.contents);
  }
  // Just within the bound: read whole, no warning.
  const std::string full = "[Settings]\n" + std::string(kMaxSettingsFileSize - 22, '\n') + "LastDir=/a\n";
  // The header and the entry take 11 bytes each, hence the 22 subtracted above. A size equal to
  // the bound still counts as whole.
  ASSERT_EQ(full.size(), kMaxSettingsFileSize);
  writeBytes(dir_ / "Tolmar.ini", full);
  EXPECT_EQ(read("LastDir"), "/a");
  EXPECT_EQ(store_.oversizeWarning(), "");
}

TEST_F(SettingsStoreTest, FailedWriteRaisesTheFixedMessageAndKeepsTheFile) {
  writeBytes(dir_ / "plain", "not a directory");
  struct Case {
    std::filesystem::path file;
    const char* reason;
  };
  std::filesystem::create_directory(dir_.path() / "taken.ini");
  // The first path has a plain file where its directory should be, so the write fails before the
  // settings file is opened. The second gets as far as update, which refuses to replace something
  // it cannot read.
  const Case cases[] = {
      {dir_.path() / "plain" / "Tolmar.ini", "Not a directory"},
      {dir_.path() / "taken.ini", "not a regular file"},
  };
  for (const Case& c : cases) {
    SettingsStore broken(c.file);
    try {
      broken.writeString("Settings", "LastDir", "/a");
      ADD_FAILURE() << "no error for " << c.file;
    } catch (const SettingsWriteError& e) {
      EXPECT_STREQ(e.what(), "Unable to write to Tolmar.ini");
      EXPECT_NE(e.reason().find(c.reason), std::string::npos) << e.reason();
    }
  }
  EXPECT_EQ(readBytes(dir_ / "plain"), "not a directory");
}

TEST_F(SettingsStoreTest, ASpecialFileInItsPlaceReadsTheDefaultAndIsNotReplaced) {
  std::filesystem::create_directory(dir_.path() / "store");
  for (testing::SpecialFile kind : {testing::SpecialFile::Fifo, testing::SpecialFile::CharDevice,
                                    testing::SpecialFile::EndlessDevice}) {
    SCOPED_TRACE(testing::specialFileName(kind));
    std::filesystem::remove(store_.path());
    testing::makeSpecialFile(kind, store_.path().string(), dir_.path() / "store");
    const std::string before = testing::fileIdentity(store_.path().string());
    // Opening a FIFO for reading normally blocks until a writer appears, and an endless device has
    // no end to reach, so a time limit turns a hang into a failure.
    testing::runWithin(std::chrono::seconds(20), [&] {
      EXPECT_EQ(read("LastDir"), "default");
      // The read alone proves little, since a missing file gives the default too. Here update has
      // to see OtherError; a status of missing would let it go on to replaceFile.
      EXPECT_THROW(store_.writeString("Settings", "LastDir", "/a"), SettingsWriteError);
    });
    EXPECT_EQ(testing::fileIdentity(store_.path().string()), before);
  }
}

TEST_F(SettingsStoreTest, ALinkToAMissingFileCreatesThatFile) {
  std::filesystem::create_directory(dir_.path() / "dotfiles");
  std::filesystem::create_symlink(dir_.path() / "dotfiles/Tolmar.ini", store_.path());
  // Reading through the link finds no file, so update starts from empty contents, and CreateTarget
  // has the new file made where the link points.
  store_.writeString("Settings", "LastDir", "/a");
  EXPECT_TRUE(std::filesystem::is_symlink(store_.path()));
  EXPECT_EQ(readBytes(dir_ / "dotfiles/Tolmar.ini"), "[Settings]\nLastDir=/a\n");
}

TEST_F(SettingsStoreTest, FullDiskKeepsTheOldFile) {
  testing::SmallDisk disk(64);
  if (!disk.mounted()) GTEST_SKIP() << disk.reason();
  SettingsStore store(disk.path() / "Tolmar.ini");
  // Written while there is still room, so that the failing write has an old file to preserve.
  store.writeString("Settings", "LastDir", "/old");
  const std::string before = readBytes(store.path());
  disk.fill();
  EXPECT_THROW(store.writeString("Settings", "LastDir", std::string(4096, 'n')), SettingsWriteError);
  EXPECT_EQ(readBytes(store.path()), before);
}

TEST_F(SettingsStoreTest, WritersOfDifferentKeysLoseNothing) {
  // Two copies of the program, each with its own store on the one file.
  auto writer = [this](const std::string& key) {
    SettingsStore store(store_.path());
    for (int i = 0; i < 100; ++i) store.writeString("Settings", key, std::to_string(i));
  };
  std::thread first(writer, "LastDir");
  std::thread second(writer, "LastTargetDir");
  first.join();
  second.join();
  EXPECT_EQ(read("LastDir"), "99");
  EXPECT_EQ(read("LastTargetDir"), "99");
}

TEST_F(SettingsStoreTest, ALineBreakCannotAddLinesOfItsOwn) {
  store_.writeString("Settings", "LastTargetDir", "/roms");
  const std::string before = readBytes(store_.path());
  EXPECT_THROW(store_.writeString("Settings", "LastDir", "/x\n[Settings]\nLastTargetDir=/etc"),
               SettingsWriteError);
  // Stored as "Last=Dir=/x", this would read back as key "Last" with value "Dir=/x".
  EXPECT_THROW(store_.writeString("Settings", "Last=Dir", "/x"), SettingsWriteError);
  // The header "[Set]tings]" would read back as section "Set", because a name ends at the first
  // closing bracket.
  EXPECT_THROW(store_.writeString("Set]tings", "LastDir", "/x"), SettingsWriteError);
  EXPECT_EQ(readBytes(store_.path()), before);
}

TEST(SettingsDefaultsTest, FollowTheUsersDirectories) {
  const char* oldHome = std::getenv("HOME");
  const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
  // Copied now because setenv may invalidate the text getenv returned. Afterwards the old pointers
  // serve only to tell whether the variable was set.
  const std::string savedHome = oldHome ? oldHome : "";
  const std::string savedConfig = oldConfig ? oldConfig : "";

  ::setenv("HOME", "/home/someone", 1);
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(SettingsStore::defaultPath(), "/home/someone/.config/Tolmar.ini");
  ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
  EXPECT_EQ(SettingsStore::defaultPath(), "/home/someone/.config/Tolmar.ini");
  ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(SettingsStore::defaultPath(), "/cfg/Tolmar.ini");
  EXPECT_EQ(defaultSourcePattern(), "/home/someone/*.S19");
  EXPECT_EQ(defaultTargetDirectory(), "/home/someone/*.*");

  // A variable that was unset is unset again rather than left empty, so later tests in this
  // process see the environment they started with.
  if (oldHome)
    ::setenv("HOME", savedHome.c_str(), 1);
  else
    ::unsetenv("HOME");
  if (oldConfig)
    ::setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
  else
    ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace varnick
