#include "watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "split_fixtures.h"

namespace varnick {
namespace {

using namespace std::chrono_literals;
using Clock = SourceWatch::Clock;

// The test decides when time passes: notifications are read as they come, the clock is ours.
// No settle time, unless a test is about it: a closed change is taken at once.
constexpr SourceWatch::Timing kTiming{700ms, 1000ms, 0ms, 2000ms};

/// Starts `watch` on `sources`; fails the test when it cannot.
void startWatching(SourceWatch& watch, const std::vector<std::string>& sources) {
  std::string err;
  ASSERT_TRUE(watch.start(sources, &err)) << err;
}

/// Waits (at most 10 s) until the watch has notifications, then reads them at `now`.
void readWhenReady(SourceWatch& watch, Clock::time_point now) {
  pollfd wait{watch.fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&wait, 1, 10000), 1) << "no notification came";
  watch.readNotifications(now);
}

void writeRaw(const std::string& path, int flags, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | flags, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

class SourceWatchTest : public ::testing::Test {
 protected:
  SourceWatchTest() {
    testing::writeBytes(main_, "old");
    testing::writeBytes(sound_, "old");
  }

  /// Returns what takeChanged hands over at `now`; a file loads when it says "good", and
  /// lacks its end record when it says "half".
  std::vector<std::string> take(SourceWatch& watch, Clock::time_point now) {
    return watch.takeChanged(now, [this](const std::string& path) {
      ++loads_;
      const std::string text = testing::readBytes(path);
      return text == "good" ? SourceText::Whole : text == "half" ? SourceText::WithoutEnd : SourceText::Broken;
    });
  }

  testing::TempDir dir_;
  const std::string main_ = dir_ / "main.s19";
  const std::string sound_ = dir_ / "sound.s19";
  int loads_ = 0;
};

TEST_F(SourceWatchTest, EachWayOfWritingGivesOneChange) {
  struct Case {
    const char* name;
    void (*write)(const std::string& path);
  };
  const Case cases[] = {
      {"in place", [](const std::string& path) { writeRaw(path, O_TRUNC, "good"); }},
      {"by rename",
       [](const std::string& path) {
         writeRaw(path + ".tmp", O_CREAT | O_TRUNC, "good");
         std::filesystem::rename(path + ".tmp", path);
       }},
      {"deleted and made anew",
       [](const std::string& path) {
         std::filesystem::remove(path);
         writeRaw(path, O_CREAT | O_EXCL, "good");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::writeBytes(main_, "old");
    SourceWatch watch(kTiming);
    startWatching(watch, {main_, sound_});
    EXPECT_FALSE(watch.deadline());
    loads_ = 0;
    c.write(main_);
    const Clock::time_point t0 = Clock::now();
    readWhenReady(watch, t0);
    // Closed or renamed into place: finished, taken at once.
    ASSERT_TRUE(watch.deadline());
    EXPECT_EQ(*watch.deadline(), t0);
    EXPECT_EQ(take(watch, t0), std::vector<std::string>{main_});
    EXPECT_EQ(loads_, 1);
    EXPECT_FALSE(watch.deadline());  // the change was taken once
    EXPECT_TRUE(take(watch, t0 + 5 * kTiming.giveUp).empty());
  }
}

// Truncated and written in two steps through one descriptor: the file is taken once it is
// closed, not in between, however long the writer pauses; while it is open, not even a load
// is tried.
TEST_F(SourceWatchTest, AFileOpenForWritingIsWaitedFor) {
  SourceWatch watch(kTiming);
  startWatching(watch, {main_});
  const int fd = ::open(main_.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "go", 2), 2);
  const Clock::time_point t0 = Clock::now();
  readWhenReady(watch, t0);
  EXPECT_EQ(*watch.deadline(), t0 + kTiming.unclosedQuiet);
  EXPECT_TRUE(take(watch, t0 + 500ms).empty());
  // Quiet for long, but still open for writing: the kernel says so, and the file waits.
  EXPECT_TRUE(take(watch, t0 + 5 * kTiming.giveUp).empty());
  EXPECT_EQ(loads_, 0);
  ASSERT_EQ(::write(fd, "od", 2), 2);
  ::close(fd);
  const Clock::time_point t1 = t0 + 6 * kTiming.giveUp;
  readWhenReady(watch, t1);
  EXPECT_EQ(*watch.deadline(), t1);
  EXPECT_EQ(take(watch, t1), std::vector<std::string>{main_});
  EXPECT_EQ(loads_, 1);
}

// Modified without a close being seen (truncated by name, say), then quiet: once no one holds
// it open for writing it is taken, or handed over when it does not load.
TEST_F(SourceWatchTest, AnUnclosedChangeIsTakenOnceQuiet) {
  for (const char* content : {"good", "bad"}) {
    SCOPED_TRACE(content);
    testing::writeBytes(main_, std::string(content) + " and more");
    SourceWatch watch(kTiming);
    startWatching(watch, {main_});
    ASSERT_EQ(::truncate(main_.c_str(), static_cast<off_t>(std::string(content).size())), 0);
    const Clock::time_point t0 = Clock::now();
    readWhenReady(watch, t0);
    EXPECT_EQ(*watch.deadline(), t0 + kTiming.unclosedQuiet);
    EXPECT_TRUE(take(watch, t0 + kTiming.unclosedQuiet - 1ms).empty());
    if (std::string(content) == "good") {
      EXPECT_EQ(take(watch, t0 + kTiming.unclosedQuiet), std::vector<std::string>{main_});
    } else {
      EXPECT_TRUE(take(watch, t0 + kTiming.unclosedQuiet).empty());
      EXPECT_EQ(take(watch, t0 + kTiming.unclosedQuiet + kTiming.giveUp), std::vector<std::string>{main_});
    }
    EXPECT_FALSE(watch.deadline());
  }
}

// Truncated, closed, then written again: the empty and the half file are not handed over; the
// complete one is.
TEST_F(SourceWatchTest, AnIncompleteFileWaitsForTheRest) {
  SourceWatch watch(kTiming);
  startWatching(watch, {main_});
  writeRaw(main_, O_TRUNC, "");
  const Clock::time_point t0 = Clock::now();
  readWhenReady(watch, t0);
  EXPECT_TRUE(take(watch, t0).empty());  // empty: no load tried
  EXPECT_EQ(loads_, 0);
  EXPECT_EQ(*watch.deadline(), t0 + kTiming.giveUp);

  writeRaw(main_, O_APPEND, "go");
  const Clock::time_point t1 = t0 + 200ms;
  readWhenReady(watch, t1);
  EXPECT_TRUE(take(watch, t1).empty());  // does not load
  EXPECT_EQ(loads_, 1);
  EXPECT_TRUE(take(watch, t1 + 10ms).empty());  // and is not tried again at once
  EXPECT_EQ(loads_, 1);

  writeRaw(main_, O_APPEND, "od");
  const Clock::time_point t2 = t1 + 300ms;
  readWhenReady(watch, t2);
  EXPECT_EQ(take(watch, t2), std::vector<std::string>{main_});
  EXPECT_EQ(loads_, 2);
}

// A file that stays broken, or gone, is handed over once after the give-up time, so the
// caller reports it once.
TEST_F(SourceWatchTest, ABrokenOrMissingFileIsHandedOverOnce) {
  for (const bool remove : {false, true}) {
    SCOPED_TRACE(remove ? "removed" : "broken");
    SourceWatch watch(kTiming);
    startWatching(watch, {main_, sound_});
    if (remove) {
      std::filesystem::remove(sound_);
    } else {
      writeRaw(sound_, O_TRUNC, "bad");
    }
    const Clock::time_point t0 = Clock::now();
    readWhenReady(watch, t0);
    EXPECT_TRUE(take(watch, t0).empty());
    EXPECT_EQ(take(watch, t0 + kTiming.giveUp), std::vector<std::string>{sound_});
    EXPECT_FALSE(watch.deadline());
  }
}

// A source given as a symbolic link (into a build folder, say) changes when the file it names
// is rewritten, even by a rename in that file's own directory.
TEST_F(SourceWatchTest, ALinkedSourceChangesWithTheFileItNames) {
  testing::TempDir build;
  const std::string target = build / "game.s19";
  testing::writeBytes(target, "old");
  const std::string link = dir_ / "linked.s19";
  std::filesystem::create_symlink(target, link);
  SourceWatch watch(kTiming);
  startWatching(watch, {link});
  writeRaw(target + ".tmp", O_CREAT | O_TRUNC, "good");
  std::filesystem::rename(target + ".tmp", target);
  const Clock::time_point t0 = Clock::now();
  readWhenReady(watch, t0);
  EXPECT_EQ(take(watch, t0), std::vector<std::string>{link});
  EXPECT_FALSE(watch.deadline());
}

// A source reached through a folder link (build -> build-debug) is watched where the link
// points now: pointing it elsewhere is a change, and from then on the new folder's file is
// watched and the old one's is not. A source replaced by a link after the watch started is
// followed the same way.
TEST_F(SourceWatchTest, LinksAreFollowedWhereTheyPointNow) {
  namespace fs = std::filesystem;
  const fs::path debug = dir_.path() / "build-debug";
  const fs::path release = dir_.path() / "build-release";
  fs::create_directories(debug);
  fs::create_directories(release);
  testing::writeBytes((debug / "game.s19").string(), "old");
  testing::writeBytes((release / "game.s19").string(), "good");
  const fs::path build = dir_.path() / "build";
  fs::create_directory_symlink("build-debug", build);
  const std::string source = (build / "game.s19").string();
  SourceWatch watch(kTiming);
  startWatching(watch, {source, main_});
  Clock::time_point t = Clock::now();

  writeRaw((debug / "game.s19").string(), O_TRUNC, "good");
  readWhenReady(watch, t);
  EXPECT_EQ(take(watch, t), std::vector<std::string>{source});

  // Re-pointed, the way ln -sfn does it: a new link renamed over the old one.
  fs::create_directory_symlink("build-release", dir_.path() / "build.new");
  fs::rename(dir_.path() / "build.new", build);
  t += 1s;
  readWhenReady(watch, t);
  // The folder it leads to now is watched from now on, so its file may still be being written:
  // taken once no one holds it open.
  EXPECT_EQ(take(watch, t + kTiming.unclosedQuiet), std::vector<std::string>{source});

  writeRaw((debug / "game.s19").string(), O_TRUNC, "good");  // the old folder: not the source now
  writeRaw(main_, O_TRUNC, "good");
  t += 1s;
  readWhenReady(watch, t);
  EXPECT_EQ(take(watch, t), std::vector<std::string>{main_});
  writeRaw((release / "game.s19").string(), O_TRUNC, "good");
  t += 1s;
  readWhenReady(watch, t);
  EXPECT_EQ(take(watch, t), std::vector<std::string>{source});

  // The plain file main.s19 replaced by a link into the release folder.
  const fs::path shared = release / "shared.s19";
  testing::writeBytes(shared.string(), "old");
  fs::remove(main_);
  fs::create_symlink(shared, main_);
  t += 20 * kTiming.giveUp;
  readWhenReady(watch, t);
  take(watch, t + 10 * kTiming.giveUp);  // the replacement itself, whatever it loads as
  writeRaw(shared.string(), O_TRUNC, "good");
  t += 20 * kTiming.giveUp;
  readWhenReady(watch, t);
  EXPECT_EQ(take(watch, t), std::vector<std::string>{main_});
}

// `make clean`: the source's directory (and a folder above it) is removed and made again, and
// the file written anew in it; every round is seen, whether the directory comes back empty or
// whole by a rename.
TEST_F(SourceWatchTest, ADirectoryRemovedAndMadeAgainIsWatchedAgain) {
  namespace fs = std::filesystem;
  const fs::path build = dir_.path() / "build";
  const fs::path src = build / "src";
  const std::string source = (src / "main.s19").string();
  fs::create_directories(src);
  testing::writeBytes(source, "old");
  SourceWatch watch(kTiming);
  startWatching(watch, {source});
  Clock::time_point t = Clock::now();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    fs::remove_all(round == 0 ? src : build);
    readWhenReady(watch, t);
    EXPECT_TRUE(take(watch, t).empty());  // gone: waited for, not handed over yet
    fs::create_directories(src);
    readWhenReady(watch, t);
    writeRaw(source, O_CREAT | O_TRUNC, "good");
    t += 10 * kTiming.giveUp;
    readWhenReady(watch, t);
    EXPECT_EQ(take(watch, t), std::vector<std::string>{source});
    writeRaw(source, O_TRUNC, "good");
    t += 10 * kTiming.giveUp;
    readWhenReady(watch, t);
    EXPECT_EQ(take(watch, t), std::vector<std::string>{source});
  }
  EXPECT_EQ(watch.failure(), "");

  // Back whole, by a rename: the file in it is taken once it is quiet and no one writes it.
  fs::remove_all(src);
  readWhenReady(watch, t);
  fs::create_directories(build / "src.new");
  writeRaw((build / "src.new" / "main.s19").string(), O_CREAT | O_TRUNC, "good");
  fs::rename(build / "src.new", src);
  t += 10 * kTiming.giveUp;
  readWhenReady(watch, t);
  EXPECT_EQ(*watch.deadline(), t + kTiming.unclosedQuiet);
  EXPECT_EQ(take(watch, t + kTiming.unclosedQuiet), std::vector<std::string>{source});
  EXPECT_EQ(watch.failure(), "");
}

// A directory that comes back as something that can never be watched stops the watch, and
// says why.
TEST_F(SourceWatchTest, ADirectoryThatCannotBeWatchedAgainIsAFailure) {
  namespace fs = std::filesystem;
  const fs::path src = dir_.path() / "src";
  // Seen at once, or after the watch has begun to wait for the directory from above.
  for (const bool seenGone : {false, true}) {
    SCOPED_TRACE(seenGone);
    fs::remove_all(src);
    fs::create_directories(src);
    SourceWatch watch(kTiming);
    startWatching(watch, {(src / "main.s19").string()});
    fs::remove_all(src);
    if (seenGone) {
      readWhenReady(watch, Clock::now());
      EXPECT_EQ(watch.failure(), "");
    }
    fs::create_directory_symlink(src, src);  // a link to itself
    readWhenReady(watch, Clock::now());
    EXPECT_EQ(watch.failure(), "cannot watch " + src.string() + ": Too many levels of symbolic links");
  }
}

// Two sources written one after the other are handed over together, while the second is still
// being written the first waits.
TEST_F(SourceWatchTest, ChangesAreHandedOverTogether) {
  SourceWatch watch(kTiming);
  startWatching(watch, {main_, sound_});
  writeRaw(main_, O_TRUNC, "good");
  const int fd = ::open(sound_.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "go", 2), 2);
  const Clock::time_point t0 = Clock::now();
  readWhenReady(watch, t0);
  EXPECT_TRUE(take(watch, t0).empty());
  EXPECT_EQ(*watch.deadline(), t0 + kTiming.unclosedQuiet);  // the one being written
  ASSERT_EQ(::write(fd, "od", 2), 2);
  ::close(fd);
  readWhenReady(watch, t0 + 100ms);
  EXPECT_EQ(take(watch, t0 + 100ms), (std::vector<std::string>{main_, sound_}));
  EXPECT_EQ(loads_, 2);  // main was not loaded again while it waited
}

// A build writes the three sources one after another: while each is written before the one
// before it has been quiet for the settle time, they are one round, taken when the last has
// been quiet that long. A source being written holds the round back as long as it is open.
TEST(SourceWatchRounds, SourcesWrittenWithinTheSettleTimeAreOneRound) {
  testing::TempDir dir;
  const std::vector<std::string> sources{dir / "main.s19", dir / "page.s19", dir / "sound.s19"};
  for (const std::string& source : sources) testing::writeBytes(source, "old");
  SourceWatch::Timing timing = kTiming;
  timing.settle = 500ms;
  SourceWatch watch(timing);
  startWatching(watch, sources);
  const auto whole = [](const std::string&) { return SourceText::Whole; };
  Clock::time_point t = Clock::now();
  for (const std::string& source : sources) {
    writeRaw(source, O_TRUNC, "good");
    readWhenReady(watch, t);
    EXPECT_TRUE(watch.takeChanged(t, whole).empty());
    t += 400ms;  // the next file comes before this one has settled
  }
  const Clock::time_point lastWrite = t - 400ms;
  EXPECT_TRUE(watch.takeChanged(lastWrite + timing.settle - 1ms, whole).empty());
  EXPECT_EQ(watch.takeChanged(lastWrite + timing.settle, whole), sources);
  EXPECT_FALSE(watch.deadline());

  // Held open for writing past every quiet time: the others wait with it.
  writeRaw(sources[0], O_TRUNC, "good");
  const int fd = ::open(sources[2].c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "go", 2), 2);
  t += 1s;
  readWhenReady(watch, t);
  EXPECT_TRUE(watch.takeChanged(t + 10 * timing.unclosedQuiet, whole).empty());
  ASSERT_EQ(::write(fd, "od", 2), 2);
  ::close(fd);
  t += 20 * timing.unclosedQuiet;
  readWhenReady(watch, t);
  EXPECT_EQ(watch.takeChanged(t + timing.settle, whole), (std::vector<std::string>{sources[0], sources[2]}));
}

// A source that loads but lacks its end record waits for its writer to append the rest; the
// whole file is taken as soon as it is there, a file that stays without its end is taken after
// `withoutEnd`, and named as such.
TEST_F(SourceWatchTest, ASourceWithoutItsEndRecordWaitsForTheRest) {
  SourceWatch watch(kTiming);
  startWatching(watch, {main_, sound_});
  writeRaw(main_, O_TRUNC, "half");
  Clock::time_point t = Clock::now();
  readWhenReady(watch, t);
  EXPECT_TRUE(take(watch, t).empty());
  EXPECT_EQ(*watch.deadline(), t + kTiming.withoutEnd);
  writeRaw(main_, O_TRUNC, "good");  // the rest, appended
  t += 1s;
  readWhenReady(watch, t);
  EXPECT_EQ(take(watch, t), std::vector<std::string>{main_});
  EXPECT_TRUE(watch.takenWithoutEnd().empty());

  writeRaw(main_, O_TRUNC, "half");
  writeRaw(sound_, O_TRUNC, "good");
  t += 1s;
  readWhenReady(watch, t);
  EXPECT_TRUE(take(watch, t).empty());  // sound waits with it: one round
  EXPECT_TRUE(take(watch, t + kTiming.withoutEnd - 1ms).empty());
  EXPECT_EQ(take(watch, t + kTiming.withoutEnd), (std::vector<std::string>{main_, sound_}));
  EXPECT_EQ(watch.takenWithoutEnd(), std::vector<std::string>{main_});
}

// With a trigger, changes wait however long the build takes, until the trigger file is written
// and closed; then every changed source is taken at once. A trigger with nothing changed starts
// no round, and the next changes wait for the trigger again.
TEST_F(SourceWatchTest, ATriggerStartsTheRound) {
  SourceWatch::Timing timing = kTiming;
  timing.settle = 500ms;
  SourceWatch watch(timing);
  const std::string trigger = dir_ / "build.done";
  std::string err;
  ASSERT_TRUE(watch.start({main_, sound_}, trigger, &err)) << err;
  Clock::time_point t = Clock::now();
  writeRaw(main_, O_TRUNC, "good");
  readWhenReady(watch, t);
  writeRaw(sound_, O_TRUNC, "good");
  t += 1s;
  readWhenReady(watch, t);
  EXPECT_FALSE(watch.deadline());
  EXPECT_TRUE(take(watch, t + 1h).empty());  // however long: the build is not done
  writeRaw(trigger, O_CREAT | O_TRUNC, "");
  t += 2h;
  readWhenReady(watch, t);
  EXPECT_LE(*watch.deadline(), t);  // due now
  EXPECT_EQ(take(watch, t), (std::vector<std::string>{main_, sound_}));
  EXPECT_FALSE(watch.deadline());

  writeRaw(trigger, O_TRUNC, "");
  t += 1s;
  readWhenReady(watch, t);
  EXPECT_TRUE(take(watch, t).empty());
  writeRaw(sound_, O_TRUNC, "good");
  t += 1s;
  readWhenReady(watch, t);
  EXPECT_FALSE(watch.deadline());
  EXPECT_TRUE(take(watch, t + 1h).empty());
}

// A change the system never told (a lost notification) is still found by looking at the files,
// once; a source that did not change is not.
TEST_F(SourceWatchTest, VerifyFindsAChangeNoNotificationTold) {
  SourceWatch watch(kTiming);
  startWatching(watch, {main_, sound_});
  const Clock::time_point t = Clock::now();
  watch.verify(t);
  EXPECT_FALSE(watch.deadline());
  writeRaw(main_, O_TRUNC, "good");  // its notifications are never read
  watch.verify(t);
  EXPECT_EQ(take(watch, t), std::vector<std::string>{main_});
  watch.verify(t + 1s);
  EXPECT_FALSE(watch.deadline());
}

TEST_F(SourceWatchTest, OtherFilesInTheDirectoryAreIgnored) {
  SourceWatch watch(kTiming);
  startWatching(watch, {main_});
  writeRaw(dir_ / "136021.102", O_CREAT, "rom");
  writeRaw(dir_ / "main.s19.bak", O_CREAT, "good");
  readWhenReady(watch, Clock::now());
  EXPECT_FALSE(watch.deadline());
}

TEST(SourceWatch, AMissingDirectoryIsAnError) {
  SourceWatch watch;
  std::string err;
  EXPECT_FALSE(watch.start({"/no/such/dir/main.s19"}, &err));
  EXPECT_EQ(err, "cannot watch /no/such/dir: No such file or directory");
}

}  // namespace
}  // namespace varnick
