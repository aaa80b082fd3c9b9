// The split core's Windows sides: whole-file replacement, regular files only, the directory
// lock between splits, stale temporaries, and splits through them.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "atomic_file.h"
#include "directory_lock.h"
#include "records.h"
#include "rom_split.h"
#include "settings_store.h"
#include "temp_dir.h"
#include "watch.h"

namespace varnick {
namespace {

using test_support::TempDir;

// The path is taken as UTF-8: going through u8string keeps std::filesystem from reading the bytes
// in the process's code page. Binary mode keeps CR LF pairs as they are on disk. A file that
// cannot be opened gives an empty string, so a comparison with expected bytes fails for a missing
// file as well.
std::string contents(const std::string& path) {
  std::ifstream in(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Counts what lies directly in the folder, a subfolder as one entry. The tests compare this count
// to find temporaries left beside a target.
int entries(const TempDir& dir) {
  return static_cast<int>(std::distance(std::filesystem::directory_iterator(dir.path()), {}));
}

TEST(ReplaceFileWin, ReplacesWholeAndLeavesNoTemporary) {
  TempDir dir;
  const std::string rom = dir.write("136021.102", "old");
  std::string err;
  // The new content is far longer than the three old bytes, so a partial write or a leftover of
  // the old file would show in the comparison.
  ASSERT_TRUE(replaceFile(rom, std::string(8192, 'n'), &err)) << err;
  EXPECT_EQ(contents(rom), std::string(8192, 'n'));
  EXPECT_EQ(entries(dir), 1);
  // The target need not exist: here the replacement creates it, which raises the entry count from
  // 1 to 2.
  ASSERT_TRUE(replaceFile(dir / "fresh", "new", &err)) << err;
  EXPECT_EQ(contents(dir / "fresh"), "new");
  EXPECT_EQ(entries(dir), 2);
}

TEST(ReplaceFileWin, AFileOpenElsewhereWithoutSharingKeepsItsBytes) {
  TempDir dir;
  const std::string rom = dir.write("136021.203", "old bytes");
  // Another program holds the file open and lets no one delete or rename it.
  const HANDLE held = ::CreateFileW(std::filesystem::path(rom).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::string err;
  EXPECT_FALSE(replaceFile(rom, "new", &err));
  // Checks just the start of the message, as the system's own reason follows it and its wording
  // may vary.
  EXPECT_EQ(err.rfind("cannot replace the file: ", 0), 0u) << err;
  ::CloseHandle(held);
  EXPECT_EQ(contents(rom), "old bytes");
  EXPECT_EQ(entries(dir), 1);  // no temporary left behind
}

TEST(ReplaceFileWin, DeviceNamesAndDirectoriesAreNeitherReadNorReplaced) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "136021.104");
  // Covers device names bare, in lower case and with an extension, plus the directory made above.
  // All four must give the same kNotRegular text when written to.
  for (const std::string name : {"NUL", "COM1", "nul.rom", "136021.104"}) {
    std::string err;
    EXPECT_FALSE(replaceFile(dir / name, "x", &err)) << name;
    EXPECT_EQ(err, kNotRegular) << name;
    std::string read;
    // A refused name must be told apart from an absent one: OtherError here, NotFound for the
    // missing file below.
    EXPECT_EQ(readWholeFile(dir / name, &read, &err), ReadStatus::OtherError) << name;
  }
  std::string read;
  std::string err;
  EXPECT_EQ(readWholeFile(dir / "missing", &read, &err), ReadStatus::NotFound);
}

TEST(ReplaceFileWin, UnicodeNamesWork) {
  TempDir dir;
  // The name is UTF-8 with two- and three-byte characters. If replaceFile read it in another
  // encoding, the file would land under a different name and contents(), which decodes UTF-8,
  // would return nothing.
  const std::string rom = dir / "\xC3\xA9t\xC3\xA9-\xE2\x82\xAC";
  std::string err;
  ASSERT_TRUE(replaceFile(rom, "\xE2\x82\xAC", &err)) << err;
  EXPECT_EQ(contents(rom), "\xE2\x82\xAC");
}

// The two flags fix the order: the main thread tries the lock after `held` is set, and the holder
// keeps it until `release` is set. The lock itself ends with the holder's lambda, when its
// DirectoryLock is destroyed.
TEST(DirectoryLockWin, AnotherHolderMakesTheWaitBusyUntilItEnds) {
  TempDir dir;
  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  std::thread holder([&] {
    DirectoryLock lock;
    std::string err;
    // Another spelling of the same directory: forward slashes and other letter case.
    std::string name = dir.path().generic_string();
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // EXPECT, not ASSERT: a failed ASSERT would return from the lambda before `held` is set, and
    // the main thread would wait for it forever.
    EXPECT_EQ(lock.lock(name, std::chrono::milliseconds(0), &err), DirectoryLock::Status::Held) << err;
    held = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::string err;
  {
    DirectoryLock lock;
    EXPECT_EQ(lock.lock(dir.path().string(), std::chrono::milliseconds(50), &err), DirectoryLock::Status::Busy);
  }
  release = true;
  holder.join();
  DirectoryLock lock;
  // The holder was joined first, so the lock is already free; the second is an upper bound, not an
  // expected wait.
  EXPECT_EQ(lock.lock(dir.path().string(), std::chrono::milliseconds(1000), &err), DirectoryLock::Status::Held) << err;
}

// Here the holder's thread outlives its lock. It loops until `step` is 2, which the main thread
// sets after its own attempt, so the lock can become free through the DirectoryLock destructor but
// not through the end of the thread.
TEST(DirectoryLockWin, ALockLetGoIsFreeWhileItsHolderLivesOn) {
  TempDir dir;
  std::atomic<int> step{0};
  std::thread holder([&] {
    {
      DirectoryLock lock;
      std::string err;
      EXPECT_EQ(lock.lock(dir.path().string(), std::chrono::milliseconds(0), &err), DirectoryLock::Status::Held);
      step = 1;
      // The other waits on the lock by now (or soon): let go of it, but this thread goes on.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    while (step != 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  while (step != 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  DirectoryLock lock;
  std::string err;
  // The wait starts while the other thread may still sleep its 200 ms with the lock held, so this
  // also covers a waiter that gets the lock partway through its wait.
  EXPECT_EQ(lock.lock(dir.path().string(), std::chrono::milliseconds(5000), &err), DirectoryLock::Status::Held) << err;
  step = 2;
  holder.join();
}

TEST(DirectoryLockWin, AMissingDirectoryCannotBeLocked) {
  TempDir dir;
  DirectoryLock lock;
  std::string err;
  EXPECT_EQ(lock.lock(dir / "missing", std::chrono::milliseconds(0), &err), DirectoryLock::Status::Failed);
  EXPECT_EQ(err, "No such file or directory");
}

TEST(RemoveStaleTemporariesWin, RemovesOnlyThoseOfGoneWriters) {
  TempDir dir;
  dir.write(".136021.102.tmp999999-0-1", "gone writer");
  // The number after ".tmp" is the writer's process id. This process is running, so its temporary
  // must stay.
  dir.write(".136021.102.tmp" + std::to_string(::GetCurrentProcessId()) + "-0-1", "this process");
  dir.write(".other.tmp999999-0-1", "not a ROM name");
  const std::string_view names[] = {"136021.102"};
  // The return value counts the files removed. The third file has the same writer number as the
  // first but stays, because its name is not in `names`.
  EXPECT_EQ(removeStaleTemporaries(dir.path().string(), names), 1);
  EXPECT_EQ(entries(dir), 2);
}

// Builds a source that fills one 8 KiB window with `value`: 8192 / 32 = 256 S1 records, for 0x6000
// at 0x6000, 0x6020 and so on to 0x7FE0. S1 records carry 16-bit addresses, so the window must end
// by 0xFFFF.
std::string source(unsigned address, unsigned char value) {
  std::string text;
  for (unsigned at = address; at < address + 8192; at += 32) {
    const std::vector<std::uint8_t> bytes(32, value);
    test_support::appendSRecord(text, '1', at, bytes);
  }
  test_support::appendSRecord(text, '9', 0, {});  // the end record: a whole file
  return text;
}

TEST(RomSplitWin, SplitsAndAFailedLoadLeavesEveryFile) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "roms");
  const std::string roms = dir / "roms";
  // Each part brings its own S9 record, so the 0x8000 data follows an end record and must load all
  // the same; the check of 136021.102 depends on it.
  const std::string main = dir.write("main.s19", source(0x6000, 0x11) + source(0x8000, 0x22));
  RomSplitter splitter;
  const SplitResult first = splitter.SplitMainCode(main, roms);
  ASSERT_TRUE(first.complete()) << first.summary();
  // This ROM file is 16 KiB in two halves. The main code's 0x6000 window fills the lower one, and
  // the upper one is zero until SplitMPageHi supplies it.
  EXPECT_EQ(contents(roms + "/136021.214"), std::string(8192, '\x11') + std::string(8192, '\0'));
  EXPECT_EQ(contents(roms + "/136021.102"), std::string(8192, '\x22'));

  const std::string hi = dir.write("hi.s19", source(0x6000, 0x33));
  ASSERT_TRUE(splitter.SplitMPageHi(hi, roms).complete());
  // The second source also uses 0x6000, yet its bytes go to the upper half, and the lower half
  // from the first split must survive.
  EXPECT_EQ(contents(roms + "/136021.214"), std::string(8192, '\x11') + std::string(8192, '\x33'));

  // The checksum is wrong by one: 07+10+00+01+02+03+04 is 0x21, whose complement is DE, but the
  // record ends in DF.
  const std::string bad = dir.write("bad.s19", "S107100001020304DF\n");
  EXPECT_FALSE(splitter.SplitMainCode(bad, roms).loaded());
  EXPECT_EQ(contents(roms + "/136021.214"), std::string(8192, '\x11') + std::string(8192, '\x33'));
}

TEST(RomSplitWin, ALockedTargetWritesNothing) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "roms");
  const std::string roms = dir / "roms";
  const std::string sound = dir.write("sound.s19", source(0x4000, 0x44));
  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  std::thread holder([&] {
    DirectoryLock lock;
    std::string err;
    lock.lock(roms, std::chrono::milliseconds(0), &err);
    held = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  RomSplitter splitter;
  splitter.setLockWait(std::chrono::milliseconds(50));
  const SplitResult result = splitter.SplitSound(sound, roms);
  // The holder is released and joined before the first ASSERT. An ASSERT that returned earlier
  // would destroy a joinable std::thread, which terminates the program.
  release = true;
  holder.join();
  ASSERT_EQ(result.rows.size(), 2u);
  EXPECT_EQ(result.rows[0].error, "another split into " + roms + " is running");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "roms"));
}

/// Sets the environment variable `name` for the test's life, and puts the old value back.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
    // The old value is copied at once, because the pointer from _wgetenv may no longer hold after
    // the variable is changed. `name` is kept as a pointer and must outlive the object; the tests
    // pass literals.
    if (const wchar_t* old = _wgetenv(name)) old_ = old;
    _wputenv_s(name, value.c_str());
  }
  // A variable that was not set before leaves old_ empty, and _wputenv_s with an empty value
  // removes the variable, so it ends up unset again.
  ~ScopedVariable() { _wputenv_s(name_, old_.c_str()); }

 private:
  const wchar_t* name_;
  std::wstring old_;
};

TEST(SettingsWin, PerUserFileStartsFromTheWindowsDirectorysOnce) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "windows");
  const ScopedVariable appData(L"APPDATA", (dir.path() / "roaming").wstring());
  const ScopedVariable windows(L"WINDIR", (dir.path() / "windows").wstring());
  dir.write("windows/Tolmar.ini", "[Settings]\r\nLastTargetDir=C:\\mame\\roms\r\n");

  const std::filesystem::path own = SettingsStore::defaultPath();
  EXPECT_EQ(own, dir.path() / "roaming" / "Tolmar.ini");
  SettingsStore store(own);
  EXPECT_EQ(store.readString("Settings", "LastTargetDir", "none"), "C:\\mame\\roms");
  store.writeString("Settings", "LastDir", "C:\\src\\game.s19");
  EXPECT_EQ(store.readString("Settings", "LastDir", "none"), "C:\\src\\game.s19");

  // The shared file is read once only: later changes to it reach no one.
  dir.write("windows/Tolmar.ini", "[Settings]\r\nLastTargetDir=D:\\elsewhere\r\n");
  // A new store has no values in memory from the first one, so the old directory must come from
  // the per-user file.
  EXPECT_EQ(SettingsStore(SettingsStore::defaultPath()).readString("Settings", "LastTargetDir", "none"),
            "C:\\mame\\roms");
  EXPECT_EQ(contents(dir / "windows/Tolmar.ini"), "[Settings]\r\nLastTargetDir=D:\\elsewhere\r\n");
}

TEST(SettingsWin, AProfileFolderWithAnyNameHoldsTheFile) {
  TempDir dir;
  // None of these folders exists yet, so writing the setting has to create the whole path as well
  // as cope with its characters.
  const std::filesystem::path roaming = dir.path() / L"Jos\u00e9 \u20ac" / "roaming";
  const ScopedVariable appData(L"APPDATA", roaming.wstring());
  SettingsStore store(SettingsStore::defaultPath());
  store.writeString("Settings", "LastTargetDir", "C:\\roms\\\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(store.readString("Settings", "LastTargetDir", "none"), "C:\\roms\\\xC3\xA9t\xC3\xA9");
  EXPECT_TRUE(std::filesystem::is_regular_file(roaming / "Tolmar.ini"));
}

TEST(SettingsWin, WithoutAnyFileTheDefaultsNameTheProfileFolder) {
  TempDir dir;
  const ScopedVariable appData(L"APPDATA", (dir.path() / "roaming").wstring());
  // The "windows" folder is not created, so there is no shared file to start from.
  const ScopedVariable windows(L"WINDIR", (dir.path() / "windows").wstring());
  const ScopedVariable profile(L"USERPROFILE", L"C:\\users\\someone");
  EXPECT_FALSE(std::filesystem::exists(SettingsStore::defaultPath()));
  EXPECT_EQ(defaultSourcePattern(), "C:\\users\\someone\\*.S19");
  EXPECT_EQ(defaultTargetDirectory(), "C:\\users\\someone\\*.*");
}

/// Returns what `watch` hands over within two seconds, asking as varnick-split does.
std::vector<std::string> changedWithin(SourceWatch& watch) {
  const auto limit = SourceWatch::Clock::now() + std::chrono::seconds(2);
  while (SourceWatch::Clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // One instant serves both calls, so a change just noted has age zero when takeChanged()
    // measures how long it has been quiet.
    const auto now = SourceWatch::Clock::now();
    watch.readNotifications(now);
    auto changed = watch.takeChanged(now, sourceText);
    if (!changed.empty()) return changed;
  }
  // An empty result means nothing was handed over in the full two seconds, so a test that expects
  // no change takes that long.
  return {};
}

/// A source in a temporary folder, watched with short settling times.
class SourceWatchWin : public ::testing::Test {
 protected:
  /// Writes the source `name` (its folder made first) and starts watching it.
  void watchSource(const std::string& name) {
    std::filesystem::create_directories(std::filesystem::path(dir_ / name).parent_path());
    path_ = dir_.write(name, good_);
    std::string err;
    // ASSERT leaves just this helper, so the tests call it inside ASSERT_NO_FATAL_FAILURE to stop
    // when the watch did not start.
    ASSERT_TRUE(watch_.start({path_}, &err)) << err;
  }

  TempDir dir_;
  const std::string good_ = source(0x4000, 0x55);
  std::string path_;
  // The two values set unclosedQuiet and giveUp; settle stays at 600 ms and withoutEnd at 5000 ms.
  // A whole source is thus due about 600 ms after its last notification, inside the two seconds of
  // changedWithin(). One without its end record would not be, which is why source() adds it.
  SourceWatch watch_{{std::chrono::milliseconds(50), std::chrono::milliseconds(1000)}};
};

TEST_F(SourceWatchWin, SeesASourceRewrittenOrReplacedAndNoOtherFile) {
  ASSERT_NO_FATAL_FAILURE(watchSource("sound.s19"));
  dir_.write("other.s19", good_);  // another file of the folder is no change of the source
  EXPECT_TRUE(changedWithin(watch_).empty());

  dir_.write("sound.s19", good_);  // rewritten in place
  EXPECT_EQ(changedWithin(watch_), std::vector<std::string>{path_});

  dir_.write("sound.new", good_);  // replaced by a rename
  ASSERT_TRUE(::MoveFileExW(std::filesystem::path(dir_ / "sound.new").c_str(), std::filesystem::path(path_).c_str(),
                            MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(changedWithin(watch_), std::vector<std::string>{path_});
}

TEST_F(SourceWatchWin, AFileAWriterHoldsOpenIsTakenOnlyOnceClosed) {
  ASSERT_NO_FATAL_FAILURE(watchSource("sound.s19"));
  const HANDLE writer = ::CreateFileW(std::filesystem::path(path_).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  // The same bytes are written over themselves, so the file stays loadable throughout and the open
  // handle is what holds the round back, even past the 1000 ms of giveUp.
  ASSERT_TRUE(::WriteFile(writer, good_.data(), static_cast<DWORD>(good_.size()), &written, nullptr));
  EXPECT_TRUE(changedWithin(watch_).empty());  // quiet, loads, but still open for writing
  ::CloseHandle(writer);
  EXPECT_EQ(changedWithin(watch_), std::vector<std::string>{path_});
}

TEST_F(SourceWatchWin, AFolderRemovedAndMadeAgainIsWatchedAgain) {
  ASSERT_NO_FATAL_FAILURE(watchSource("build/sound.s19"));
  std::filesystem::remove_all(dir_ / "build");
  changedWithin(watch_);  // the removal itself may be handed over as a missing source
  EXPECT_EQ(watch_.failure(), "");
  std::filesystem::create_directories(std::filesystem::path(dir_ / "build"));
  dir_.write("build/sound.s19", good_);
  EXPECT_EQ(changedWithin(watch_), std::vector<std::string>{path_});
  dir_.write("build/sound.s19", good_);
  // The second rewrite shows that the new folder is really being watched, not just that the file's
  // return was noticed once.
  EXPECT_EQ(changedWithin(watch_), std::vector<std::string>{path_});
  EXPECT_EQ(watch_.failure(), "");
}

TEST_F(SourceWatchWin, AMissingFolderCannotBeWatched) {
  TempDir dir;
  SourceWatch watch;
  std::string err;
  // A folder may vanish after the start, but it must exist when start() is called.
  EXPECT_FALSE(watch.start({dir / "missing/sound.s19"}, &err));
  EXPECT_NE(err.find("cannot watch "), std::string::npos) << err;
}

}  // namespace
}  // namespace varnick
