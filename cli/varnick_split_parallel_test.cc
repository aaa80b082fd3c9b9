// Runs several varnick-split processes into one directory at once, as `make -j` does, and kills
// others midway: every ROM file must be whole, every set from one source, nothing left behind.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "split_fixtures.h"

namespace varnick {
namespace {

using testing::Blocks;
using testing::pattern;

// A run that takes longer than this on a busy machine has hung.
constexpr std::chrono::seconds kRunLimit{120};

constexpr std::array<const char*, 5> kMainRoms = {"136021.214", "136021.102", "136021.203", "136021.104",
                                                  "136021.206"};
constexpr std::array<const char*, 2> kSoundRoms = {"136021.107", "136021.208"};

/// Returns a main-code source whose windows no other seed gives (seeds 10 apart).
Blocks mainCode(int seed) {
  Blocks blocks;
  for (unsigned k = 0; k < 5; ++k) {
    blocks[static_cast<std::uint16_t>(0x6000 + k * 0x2000)] = pattern(8192, static_cast<std::uint8_t>(seed + k));
  }
  return blocks;
}

Blocks pageHi(int seed) { return {{0x6000, pattern(8192, static_cast<std::uint8_t>(seed))}}; }

Blocks sound(int seed) {
  return {{0x4000, pattern(8192, static_cast<std::uint8_t>(seed))},
          {0x6000, pattern(8192, static_cast<std::uint8_t>(seed + 1))}};
}

/// Returns what a split of `blocks` writes under `name` (the page it writes, for 136021.214).
std::string expectedRom(const Blocks& blocks, const std::string& name) {
  static const std::map<std::string, unsigned> kAddress = {
      {"136021.214", 0x6000}, {"136021.102", 0x8000}, {"136021.203", 0xA000}, {"136021.104", 0xC000},
      {"136021.206", 0xE000}, {"136021.107", 0x4000}, {"136021.208", 0x6000}};
  return testing::imageWindow(blocks, kAddress.at(name));
}

class ParallelSplitTest : public ::testing::Test {
 protected:
  ParallelSplitTest() { std::filesystem::create_directory(roms_); }

  /// Writes `blocks` as the source file `name` and returns its path.
  std::string source(const std::string& name, const Blocks& blocks) {
    const std::string path = dir_ / name;
    testing::writeBytes(path, testing::sRecordSource(blocks));
    return path;
  }
  /// Starts varnick-split with `args` and the target; its output goes to `tag`.out.
  pid_t start(std::vector<std::string> args, const std::string& tag) {
    args.insert(args.begin(), VARNICK_SPLIT_PATH);
    args.insert(args.end(), {"--target", roms_});
    return testing::startProgram(args, dir_ / (tag + ".out"));
  }
  std::string output(const std::string& tag) const { return testing::readBytes(dir_ / (tag + ".out")); }
  std::string rom(const std::string& name) const { return testing::readBytes(roms_ + "/" + name); }

  /// Returns the hidden files in the ROM directory: the only kind a split makes besides ROMs.
  std::vector<std::string> hiddenFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(roms_)) {
      if (entry.path().filename().string().starts_with(".")) names.push_back(entry.path().filename());
    }
    return names;
  }

  testing::TempDir dir_;
  const std::string roms_ = dir_ / "roms";
};

TEST_F(ParallelSplitTest, TwoPageSplitsAtOnceBothLand) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const Blocks low = mainCode(10 * round);
    const Blocks high = pageHi(10 * round + 5);
    const pid_t first = start({"--main", source("main.s19", low)}, "main");
    const pid_t second = start({"--page-hi", source("hi.s19", high)}, "hi");
    EXPECT_EQ(testing::waitForProgram(first, kRunLimit), 0) << output("main");
    EXPECT_EQ(testing::waitForProgram(second, kRunLimit), 0) << output("hi");
    EXPECT_TRUE(rom("136021.214") == expectedRom(low, "136021.214") + expectedRom(high, "136021.214"))
        << "136021.214 lost a page";
  }
}

/// Returns which of `candidates` gave every file of `names`, or -1 when the files are mixed.
int commonSource(const std::vector<std::string>& names, const std::vector<Blocks>& candidates,
                 const std::function<std::string(const std::string&)>& content) {
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    bool all = true;
    for (const std::string& name : names) all = all && content(name) == expectedRom(candidates[c], name);
    if (all) return static_cast<int>(c);
  }
  return -1;
}

TEST_F(ParallelSplitTest, TwoFullSplitsOfDifferentSourcesLeaveWholeSets) {
  const std::vector<std::string> mainRoms(kMainRoms.begin(), kMainRoms.end());
  const std::vector<std::string> soundRoms(kSoundRoms.begin(), kSoundRoms.end());
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::vector<Blocks> mains = {mainCode(20 * round), mainCode(20 * round + 10)};
    const std::vector<Blocks> sounds = {sound(20 * round + 5), sound(20 * round + 15)};
    const pid_t x = start({"--main", source("x.s19", mains[0]), "--sound", source("xs.s19", sounds[0])}, "x");
    const pid_t y = start({"--main", source("y.s19", mains[1]), "--sound", source("ys.s19", sounds[1])}, "y");
    EXPECT_EQ(testing::waitForProgram(x, kRunLimit), 0) << output("x");
    EXPECT_EQ(testing::waitForProgram(y, kRunLimit), 0) << output("y");
    // The low page of 136021.214 belongs to the main-code set; its high page no split wrote.
    auto content = [&](const std::string& name) {
      return name == "136021.214" ? rom(name).substr(0, 8192) : rom(name);
    };
    EXPECT_NE(commonSource(mainRoms, mains, content), -1) << "the main-code ROM files come from both sources";
    EXPECT_NE(commonSource(soundRoms, sounds, content), -1) << "the sound ROM files come from both sources";
    EXPECT_TRUE(rom("136021.214").substr(8192) == std::string(8192, '\0'));
  }
  EXPECT_EQ(hiddenFiles(), std::vector<std::string>{});
}

TEST_F(ParallelSplitTest, SplitsByAnOrdinaryUserIntoAWriteOnlyDirectoryNeverGoUnlocked) {
  // Root may read any directory, so the splits run as the user nobody where the test is root.
  std::vector<std::string> asUser;
  if (::geteuid() == 0) {
    const std::string setpriv = "/usr/bin/setpriv";
    if (!std::filesystem::exists(setpriv)) GTEST_SKIP() << "running as root and without " << setpriv;
    asUser = {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    std::filesystem::permissions(dir_.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                  std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                                  std::filesystem::perms::others_exec);
    std::vector<std::string> probe = asUser;
    probe.insert(probe.end(), {"/usr/bin/test", "-x", VARNICK_SPLIT_PATH});
    if (testing::waitForProgram(testing::startProgram(probe, dir_ / "probe.out"), kRunLimit) != 0)
      GTEST_SKIP() << "the user nobody cannot run " << VARNICK_SPLIT_PATH << " where it was built";
  }
  const std::vector<std::string> mainRoms(kMainRoms.begin(), kMainRoms.end());
  const std::vector<std::string> soundRoms(kSoundRoms.begin(), kSoundRoms.end());
  const std::string lockFailure = "cannot lock " + roms_ + " against other splits: ";
  std::vector<Blocks> mains;  // every source split so far: a set may stay from an earlier round
  std::vector<Blocks> sounds;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::filesystem::permissions(roms_, static_cast<std::filesystem::perms>(0333));
    std::vector<pid_t> splits;
    for (int i = 0; i < 12; ++i) {
      mains.push_back(mainCode((round * 12 + i) * 3 % 250));
      sounds.push_back(sound((round * 12 + i) * 3 % 250 + 1));
      const std::string n = std::to_string(i);
      std::vector<std::string> args = asUser;
      args.insert(args.end(), {VARNICK_SPLIT_PATH, "--main", source("m" + n, mains.back()), "--sound",
                               source("s" + n, sounds.back()), "--target", roms_});
      splits.push_back(testing::startProgram(args, dir_ / ("user" + n + ".out")));
    }
    for (int i = 0; i < 12; ++i) {
      const int status = testing::waitForProgram(splits[i], kRunLimit);
      const std::string said = output("user" + std::to_string(i));
      // An ordinary user cannot open such a directory to lock it: every split refuses, with the
      // reason, rather than writing without a lock.
      EXPECT_EQ(status, 1) << said;
      EXPECT_NE(said.find(lockFailure), std::string::npos) << said;
    }
    std::filesystem::permissions(roms_, std::filesystem::perms::owner_all);
    auto content = [&](const std::string& name) {
      return name == "136021.214" ? rom(name).substr(0, 8192) : rom(name);
    };
    if (std::filesystem::exists(roms_ + "/136021.102")) {
      EXPECT_NE(commonSource(mainRoms, mains, content), -1) << "the main-code ROM files come from several sources";
    }
    if (std::filesystem::exists(roms_ + "/136021.107")) {
      EXPECT_NE(commonSource(soundRoms, sounds, content), -1) << "the sound ROM files come from several sources";
    }
    EXPECT_EQ(hiddenFiles(), std::vector<std::string>{});
  }
}

TEST_F(ParallelSplitTest, ARunOfThreeSourcesAgainstAHeldLockFailsAfterOneWait) {
  const int held = ::open(roms_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0) << std::strerror(errno);
  const auto begun = std::chrono::steady_clock::now();
  const pid_t split = start({"--main", source("main.s19", mainCode(0)), "--page-hi", source("hi.s19", pageHi(5)),
                             "--sound", source("sound.s19", sound(7))},
                            "held");
  EXPECT_EQ(testing::waitForProgram(split, kRunLimit), 1) << output("held");
  const auto took = std::chrono::steady_clock::now() - begun;
  ::close(held);
  // varnick-split waits 30 s for a lock: a wait per source would take 90 s.
  EXPECT_GE(took, std::chrono::seconds(30));
  EXPECT_LT(took, std::chrono::seconds(60));
  // Each source's failure is told once on standard error, with the reason.
  std::istringstream said(output("held"));
  int told = 0;
  for (std::string line; std::getline(said, line);) {
    if (line.starts_with("varnick-split: ")) {
      EXPECT_TRUE(line.ends_with(": another split into " + roms_ + " is running")) << line;
      ++told;
    }
  }
  EXPECT_EQ(told, 3) << output("held");
  EXPECT_TRUE(std::filesystem::is_empty(roms_));
}

TEST_F(ParallelSplitTest, AKilledSplitLeavesEveryFileWholeAndNothingBehind) {
  const std::vector<std::string> names = {"136021.214", "136021.102", "136021.203", "136021.104",
                                          "136021.206", "136021.107", "136021.208"};
  auto snapshot = [&] {
    std::map<std::string, std::string> files;
    for (const std::string& name : names) {
      if (std::filesystem::exists(roms_ + "/" + name)) files[name] = rom(name);
    }
    return files;
  };
  // How long a whole run takes here, so the kills fall before, during and after the writes.
  const auto begun = std::chrono::steady_clock::now();
  ASSERT_EQ(testing::waitForProgram(start({"--page-hi", source("hi.s19", pageHi(3))}, "hi"), kRunLimit), 0);
  const auto runTime = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begun);

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("random seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> moment(0, runTime.count() * 3 / 2);
  int killedMidway = 0;
  int partlyWritten = 0;
  int leftHidden = 0;
  for (int round = 1; round <= 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const Blocks code = mainCode(20 * round % 250);
    const Blocks music = sound(20 * round % 250 + 7);
    const std::vector<std::string> args = {"--main", source("main.s19", code), "--sound", source("sound.s19", music)};
    const std::map<std::string, std::string> before = snapshot();

    const pid_t split = start(args, "killed");
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    ::kill(split, SIGKILL);
    const int status = testing::waitForProgram(split, kRunLimit);
    killedMidway += status == 128 + SIGKILL;

    int changed = 0;
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      const std::string now = std::filesystem::exists(roms_ + "/" + name) ? rom(name) : "(none)";
      const std::string old = before.contains(name) ? before.at(name) : "(none)";
      const bool isSound = std::find(kSoundRoms.begin(), kSoundRoms.end(), name) != kSoundRoms.end();
      std::string written = expectedRom(isSound ? music : code, name);
      if (name == "136021.214") written += old.substr(8192);  // the page-Hi split's high page
      EXPECT_TRUE(now == old || now == written) << "a ROM file is neither its old nor its new content";
      changed += now != old;
    }
    partlyWritten += changed > 0 && changed < static_cast<int>(names.size());
    leftHidden += !hiddenFiles().empty();

    // The next split removes what the killed one left.
    ASSERT_EQ(testing::waitForProgram(start(args, "after"), kRunLimit), 0) << output("after");
    EXPECT_EQ(hiddenFiles(), std::vector<std::string>{});
  }
  std::cout << killedMidway << " of 30 splits killed before their end, " << partlyWritten
            << " of them amid their writes; " << leftHidden << " left a hidden file, which the next split removed\n";
}

}  // namespace
}  // namespace varnick
