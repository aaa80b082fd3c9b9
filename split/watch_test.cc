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
constexpr SourceWatch::Timing kTiming{100ms, 1000ms};

/// Waits (at most 10 s) until the watch has notifications, then reads them at `now`.
void startWatching(SourceWatch& watch, const std::vector<std::string>& sources) {
  std::string err;
  ASSERT_TRUE(watch.start(sources, &err)) << err;
}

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

  /// Returns what takeChanged hands over at `now`; a file loads when it says "good".
  std::vector<std::string> take(SourceWatch& watch, Clock::time_point now) {
    return watch.takeChanged(now, [this](const std::string& path) {
      ++loads_;
      return testing::readBytes(path) == "good";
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
    c.write(main_);
    const Clock::time_point t0 = Clock::now();
    readWhenReady(watch, t0);
    ASSERT_TRUE(watch.deadline());
    EXPECT_EQ(*watch.deadline(), t0 + kTiming.quiet);
    EXPECT_TRUE(take(watch, t0 + 50ms).empty());  // not settled yet
    EXPECT_EQ(take(watch, t0 + kTiming.quiet), std::vector<std::string>{main_});
    EXPECT_FALSE(watch.deadline());  // the change was taken once
    EXPECT_TRUE(take(watch, t0 + 5 * kTiming.giveUp).empty());
  }
}

// Truncated and written in two steps through one descriptor: the file is taken once it is
// closed, not in between, however long the writer pauses.
TEST_F(SourceWatchTest, AFileOpenForWritingIsWaitedFor) {
  SourceWatch watch(kTiming);
  startWatching(watch, {main_});
  const int fd = ::open(main_.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "go", 2), 2);
  const Clock::time_point t0 = Clock::now();
  readWhenReady(watch, t0);
  EXPECT_EQ(*watch.deadline(), t0 + kTiming.giveUp);
  EXPECT_TRUE(take(watch, t0 + 500ms).empty());
  EXPECT_EQ(loads_, 0);
  ASSERT_EQ(::write(fd, "od", 2), 2);
  ::close(fd);
  const Clock::time_point t1 = t0 + 600ms;
  readWhenReady(watch, t1);
  EXPECT_EQ(take(watch, t1 + kTiming.quiet), std::vector<std::string>{main_});
  EXPECT_EQ(loads_, 1);
}

// Truncated, closed, then written again: the empty and the half file are not handed over; the
// complete one is.
TEST_F(SourceWatchTest, AnIncompleteFileWaitsForTheRest) {
  SourceWatch watch(kTiming);
  startWatching(watch, {main_});
  writeRaw(main_, O_TRUNC, "");
  const Clock::time_point t0 = Clock::now();
  readWhenReady(watch, t0);
  EXPECT_TRUE(take(watch, t0 + kTiming.quiet).empty());  // empty: no load tried
  EXPECT_EQ(loads_, 0);
  EXPECT_EQ(*watch.deadline(), t0 + kTiming.giveUp);

  writeRaw(main_, O_APPEND, "go");
  const Clock::time_point t1 = t0 + 200ms;
  readWhenReady(watch, t1);
  EXPECT_TRUE(take(watch, t1 + kTiming.quiet).empty());  // does not load
  EXPECT_EQ(loads_, 1);
  EXPECT_TRUE(take(watch, t1 + kTiming.quiet + 10ms).empty());  // and is not tried again at once
  EXPECT_EQ(loads_, 1);

  writeRaw(main_, O_APPEND, "od");
  const Clock::time_point t2 = t1 + 300ms;
  readWhenReady(watch, t2);
  EXPECT_EQ(take(watch, t2 + kTiming.quiet), std::vector<std::string>{main_});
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
    EXPECT_TRUE(take(watch, t0 + kTiming.quiet).empty());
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
  EXPECT_EQ(take(watch, t0 + kTiming.quiet), std::vector<std::string>{link});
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
