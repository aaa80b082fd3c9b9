// Runs the built varnick-split as a user's makefile would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>

#include "rom_split.h"
#include "split_fixtures.h"
#include "version.h"

namespace varnick {
namespace {

using testing::pattern;
using testing::readBytes;
using testing::TempDir;
using testing::writeBytes;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

/// Runs varnick-split with `args`; returns its exit status and what it printed.
Outcome runSplit(const TempDir& dir, const std::vector<std::string>& args) {
  std::vector<std::string> words = {VARNICK_SPLIT_PATH};
  words.insert(words.end(), args.begin(), args.end());
  Outcome run;
  const pid_t pid = testing::startProcess(words, {dir / "stdout"}, {dir / "stderr"});
  EXPECT_GT(pid, 0) << "cannot start " << VARNICK_SPLIT_PATH;
  if (pid <= 0) return run;
  run.status = testing::waitForProgram(pid);
  run.out = readBytes(dir / "stdout");
  run.err = readBytes(dir / "stderr");
  return run;
}

class VarnickSplitTest : public ::testing::Test {
 protected:
  VarnickSplitTest() {
    // Each file fills every window of its split, so the right file gives no warning.
    writeBytes(main_, testing::sRecordSource({{0x6000, pattern(8192, 1)},
                                              {0x8000, pattern(8192, 2)},
                                              {0xA000, pattern(8192, 6)},
                                              {0xC000, pattern(8192, 7)},
                                              {0xE000, pattern(8192, 8)}}));
    writeBytes(pageHi_, testing::sRecordSource({{0x6000, pattern(8192, 3)}}));
    writeBytes(sound_, testing::sRecordSource({{0x4000, pattern(8192, 4)}, {0x6000, pattern(8192, 5)}}));
    writeBytes(bad_, testing::withWrongChecksum(testing::s1Record(0x4000, {1, 2})));
    std::filesystem::create_directory(roms_);
  }

  TempDir dir_;
  const std::string main_ = dir_ / "main.s19";
  const std::string pageHi_ = dir_ / "hi.s19";
  const std::string sound_ = dir_ / "sound.s19";
  const std::string bad_ = dir_ / "bad.s19";
  const std::string roms_ = dir_ / "roms";
};

TEST_F(VarnickSplitTest, SplitsAllThreeInOneRun) {
  Outcome run = runSplit(dir_, {"--sound", sound_, "--page-hi", pageHi_, "--main", main_, "--target", roms_});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // Main first, then page Hi, then sound, whatever the order of the options.
  EXPECT_EQ(run.out, "main code " + main_ +
                         ": OK\n"
                         "  136021.214  0x6000-0x7FFF  low page    written\n"
                         "  136021.102  0x8000-0x9FFF  whole file  written\n"
                         "  136021.203  0xA000-0xBFFF  whole file  written\n"
                         "  136021.104  0xC000-0xDFFF  whole file  written\n"
                         "  136021.206  0xE000-0xFFFF  whole file  written\n"
                         "page Hi " +
                         pageHi_ +
                         ": OK\n"
                         "  136021.214  0x6000-0x7FFF  high page   written\n"
                         "sound code " +
                         sound_ +
                         ": OK\n"
                         "  136021.107  0x4000-0x5FFF  whole file  written\n"
                         "  136021.208  0x6000-0x7FFF  whole file  written\n");
  const auto low = pattern(8192, 1);
  const auto high = pattern(8192, 3);
  std::string paged(low.begin(), low.end());
  paged.append(high.begin(), high.end());
  EXPECT_EQ(readBytes(roms_ + "/136021.214"), paged);
  const auto sound = pattern(8192, 5);
  EXPECT_EQ(readBytes(roms_ + "/136021.208"), std::string(sound.begin(), sound.end()));
}

TEST_F(VarnickSplitTest, FailuresExitWithOne) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string errorLine;
  };
  const Case cases[] = {
      {"rejected source",
       {"--sound", bad_, "--target", roms_},
       "varnick-split: " + bad_ +
           ": Bad Data checksum. (a record's checksum or length does not fit its bytes: the file is damaged "
           "or was changed by hand)\n"},
      // One reason for every ROM file is told once, with the directory it is about.
      {"missing target directory",
       {"--sound", sound_, "--target", roms_ + "/none"},
       "varnick-split: no ROM file written to " + roms_ +
           "/none: target directory: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome run = runSplit(dir_, c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.errorLine);
  }
  EXPECT_TRUE(std::filesystem::is_empty(roms_));

  // A rejected source does not stop the splits after it.
  Outcome run = runSplit(dir_, {"--main", bad_, "--sound", sound_, "--target", roms_});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("main code " + bad_ + ": Bad Data checksum.\nsound code"), std::string::npos)
      << run.out;
  EXPECT_TRUE(std::filesystem::exists(roms_ + "/136021.107"));
}

TEST_F(VarnickSplitTest, UsageErrorsExitWithTwoAndWriteNothing) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{}, "varnick-split: nothing to split: give --main, --page-hi or --sound\n"},
      {{"--main", "x.s19"}, "varnick-split: no target directory: give --target DIR\n"},
      {{"--target", "roms"}, "varnick-split: nothing to split: give --main, --page-hi or --sound\n"},
      {{"--main", "a", "--main", "b", "--target", "t"}, "varnick-split: option '--main' given twice\n"},
      {{"--colour", "--target", "t"}, "varnick-split: unknown option '--colour'\n"},
      {{"-xv", "--target", "t"}, "varnick-split: unknown option '-x'\n"},
      {{"--main"}, "varnick-split: option '--main' needs a value\n"},
      {{"--sound", "s", "--target", "t", "extra"}, "varnick-split: unexpected argument 'extra'\n"},
      {{"--sound", "s", "--target", ""}, "varnick-split: the target directory is empty: give --target DIR\n"},
  };
  for (const Case& c : cases) {
    Outcome run = runSplit(dir_, c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.substr(0, std::string(c.message).size()), c.message);
    EXPECT_NE(run.err.find("Usage: varnick-split"), std::string::npos);
    EXPECT_EQ(run.out, "");
  }
}

TEST_F(VarnickSplitTest, HelpAndVersionAnswerOnStandardOutput) {
  for (const char* option : {"--help", "-h"}) {
    Outcome run = runSplit(dir_, {option});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(
        run.out.rfind(
            "Usage: varnick-split [OPTIONS] [--main FILE] [--page-hi FILE] [--sound FILE] --target DIR\n", 0),
        0u);
    EXPECT_NE(run.out.find("Exit status"), std::string::npos);
    // The ROM rows come from the split table.
    for (const RomRow& row : romRows(SplitKind::Sound))
      EXPECT_NE(run.out.find(row.fileName), std::string::npos);
    EXPECT_NE(run.out.find("136021.214  0x6000-0x7FFF  high page\n"), std::string::npos);
    EXPECT_EQ(run.err, "");
  }
  Outcome run = runSplit(dir_, {"--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, std::string("varnick-split ") + VARNICK_VERSION + "\n");
}

// The main code given to --sound: written, warned about, and a failure only with --strict.
TEST_F(VarnickSplitTest, AWrongFileIsWarnedAbout) {
  const std::string warnings =
      "warning: 136021.107: no byte from " + main_ +
      ": 0x4000-0x5FFF is empty (all 0xFF)\n"
      "warning: " +
      main_ +
      " has data at 0x8000-0xFFFF that goes into no ROM file of --sound: is this the "
      "right file for --sound?\n";
  struct Case {
    std::vector<std::string> options;
    int status;
    bool report;
  };
  const Case cases[] = {
      {{}, 0, true}, {{"--strict"}, 1, true}, {{"--quiet"}, 0, false}, {{"-q", "--strict"}, 1, false}};
  for (const Case& c : cases) {
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--sound", main_, "--target", roms_});
    Outcome run = runSplit(dir_, args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, warnings);
    EXPECT_EQ(run.out.empty(), !c.report) << run.out;
    EXPECT_EQ(readBytes(roms_ + "/136021.107"), std::string(8192, '\xFF'));
  }
  // The right files give no warning, so --strict passes.
  Outcome run =
      runSplit(dir_, {"--strict", "--quiet", "--main", main_, "--sound", sound_, "--target", roms_});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "");
}

// Several ROM files that got nothing from the source are told on one warning line.
TEST_F(VarnickSplitTest, EmptyWindowsAreWarnedAboutOnce) {
  Outcome run = runSplit(dir_, {"--quiet", "--main", sound_, "--target", roms_});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "warning: 136021.102, 136021.203, 136021.104, 136021.206: no byte from " + sound_ +
                         ": 0x8000-0xFFFF is empty (all 0xFF)\n"
                         "warning: " +
                         sound_ +
                         " has data at 0x4000-0x5FFF that goes into no ROM file of --main: is this the right "
                         "file for --main?\n");
}

// A reader that stops early (`| head -1`) stops neither the splits nor changes the status.
TEST_F(VarnickSplitTest, AClosedOutputDoesNotStopTheSplits) {
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  ::close(pipe[0]);
  const pid_t pid = testing::startProcess(
      {VARNICK_SPLIT_PATH, "--main", main_, "--page-hi", pageHi_, "--sound", sound_, "--target", roms_},
      {"", pipe[1]}, {"/dev/null"});
  ::close(pipe[1]);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(testing::waitForProgram(pid), 0);  // not 128 + SIGPIPE
  for (const char* rom : {"136021.214", "136021.102", "136021.206", "136021.107", "136021.208"})
    EXPECT_TRUE(std::filesystem::exists(roms_ + "/" + rom)) << rom;
}

/// varnick-split --watch as a child whose standard output the test reads line by line.
class WatchRun {
 public:
  WatchRun(const TempDir& dir, std::vector<std::string> args) : errPath_(dir / "watch-stderr") {
    int out[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    std::vector<std::string> words = {VARNICK_SPLIT_PATH, "--watch"};
    words.insert(words.end(), args.begin(), args.end());
    pid_ = testing::startProcess(words, {"", out[1]}, {errPath_});
    EXPECT_GT(pid_, 0);
    ::close(out[1]);
    out_ = out[0];
  }
  ~WatchRun() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
  }
  WatchRun(const WatchRun&) = delete;
  WatchRun& operator=(const WatchRun&) = delete;

  /// Returns the output up to and including the `count`-th line that starts with `prefix`;
  /// fails the test when it has not come within a minute (a loaded machine under ASan is slow).
  std::string waitForLines(const std::string& prefix, int count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      int seen = 0;
      for (std::size_t at = 0; at < output_.size();) {
        const std::size_t end = output_.find('\n', at);
        if (end == std::string::npos) break;
        if (output_.compare(at, prefix.size(), prefix) == 0 && ++seen == count)
          return output_.substr(0, end + 1);
        at = end + 1;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd wait{out_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) != 1) {
        ADD_FAILURE() << "no line " << count << " starting with '" << prefix << "' in:\n" << output_;
        return output_;
      }
      char buffer[4096];
      const ssize_t n = ::read(out_, buffer, sizeof buffer);
      if (n <= 0) {
        ADD_FAILURE() << "varnick-split ended; it printed:\n" << output_;
        return output_;
      }
      output_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  /// Sends `signal` and returns the exit status (128 + signal when it killed the program).
  int stop(int signal) {
    ::kill(pid_, signal);
    const int status = testing::waitForProgram(pid_);
    pid_ = -1;
    return status;
  }

  std::string errors() const { return readBytes(errPath_); }

 private:
  std::string errPath_;
  pid_t pid_ = -1;
  int out_ = -1;
  std::string output_;
};

void writeWhole(const std::string& path, int flags, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | flags, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// Each way an editor or assembler rewrites a source gives exactly one new run, with the new
// bytes in the ROM files, and nothing is reported about the file while it is half written.
TEST_F(VarnickSplitTest, WatchSplitsOnceForEachChange) {
  WatchRun watch(dir_, {"--main", main_, "--sound", sound_, "--target", roms_});
  watch.waitForLines("watching ", 1);

  struct Change {
    const char* name;
    void (*write)(const std::string& path, const std::string& bytes);
  };
  const Change changes[] = {
      {"in place",
       [](const std::string& path, const std::string& bytes) { writeWhole(path, O_TRUNC, bytes); }},
      {"by rename",
       [](const std::string& path, const std::string& bytes) {
         writeWhole(path + ".new", O_CREAT | O_TRUNC, bytes);
         std::filesystem::rename(path + ".new", path);
       }},
      {"truncated, then written in two steps",
       [](const std::string& path, const std::string& bytes) {
         // The first half ends inside a record, and the writer pauses long enough for the
         // watcher to look at the half file.
         writeWhole(path, O_TRUNC, bytes.substr(0, bytes.size() / 2 + 7));
         std::this_thread::sleep_for(std::chrono::milliseconds(600));
         writeWhole(path, O_APPEND, bytes.substr(bytes.size() / 2 + 7));
       }},
      {"in place again",
       [](const std::string& path, const std::string& bytes) { writeWhole(path, O_TRUNC, bytes); }},
  };
  int run = 1;
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    ++run;
    const auto sound = pattern(8192, static_cast<std::uint8_t>(16 * run));
    change.write(sound_, testing::sRecordSource({{0x4000, pattern(8192, 4)}, {0x6000, sound}}));
    const std::string output = watch.waitForLines("watching ", run);
    // The last run is this change's, and it is the run-th: no run came in between.
    const std::string runLine = "--- ";
    const std::size_t header = output.rfind(runLine);
    ASSERT_NE(header, std::string::npos);
    EXPECT_NE(output.find(" run " + std::to_string(run) + ": " + sound_ + " changed\n", header),
              std::string::npos)
        << output.substr(header);
    EXPECT_NE(output.find("sound code " + sound_ + ": OK\n", header), std::string::npos)
        << output.substr(header);
    EXPECT_NE(output.find("main code " + main_ + ": OK\n", header), std::string::npos);
    EXPECT_EQ(readBytes(roms_ + "/136021.208"), std::string(sound.begin(), sound.end()));
  }
  EXPECT_EQ(watch.errors(), "");
  EXPECT_EQ(watch.stop(SIGINT), 0);
}

TEST_F(VarnickSplitTest, WatchEndsCleanlyOnCtrlCAndTerm) {
  for (int signal : {SIGINT, SIGTERM}) {
    WatchRun watch(dir_, {"--quiet", "--sound", sound_, "--target", roms_});
    // Quiet: nothing on standard output; the first run is over once its ROM file is there.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(roms_ + "/136021.208") && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(watch.stop(signal), 0) << strsignal(signal);
    std::filesystem::remove(roms_ + "/136021.208");
  }
}

}  // namespace
}  // namespace varnick
