// Runs the built varnick-split as a user's makefile would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "records.h"
#include "rom_split.h"
#include "split_fixtures.h"
#include "stand_in_emulator.h"
#include "version.h"

namespace varnick {
namespace {

using testing::groupGone;
using testing::pattern;
using testing::StandInEmulator;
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

class VarnickSplitTest : public testing::SplitSourcesTest {
 protected:
  VarnickSplitTest() {
    // Each file fills every window of its split, so the right file gives no warning.
    testing::writeFullSources(main_, pageHi_, sound_);
    writeBytes(bad_, testing::withWrongChecksum(testing::s1Record(0x4000, {1, 2})));
  }

  const std::string bad_ = dir_ / "bad.s19";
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
                         "  note: the ROM files in " +
                         roms_ +
                         " have the classic names, as it holds none of the board's ROM files yet; for today's "
                         "MAME names (such as 136021.102.1hj), give --names mame\n"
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
       // FILE:LINE: first, so that an editor or make shows the failing line.
       bad_ + ":1: Bad Data checksum. (a record's checksum or length does not fit its bytes: the file is "
              "damaged or was changed by hand)\n"},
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
      {{"--sound", "s", "--target", "t", "--run", ""}, "varnick-split: the command of --run is empty\n"},
      {{"--sound", "s", "--target", "t", "--compare", ""},
       "varnick-split: the reference set of --compare is empty: give --compare DIR or --compare FILE.zip\n"},
      {{"--run", "a", "--run", "b", "--sound", "s", "--target", "t"}, "varnick-split: option '--run' given twice\n"},
      {{"--watch", "--settle", "1.5", "--sound", "s", "--target", "t"},
       "varnick-split: --settle takes a time in milliseconds from 0 to 60000, not '1.5'\n"},
      {{"--watch", "--settle", "60001", "--sound", "s", "--target", "t"},
       "varnick-split: --settle takes a time in milliseconds from 0 to 60000, not '60001'\n"},
      {{"--watch", "--settle", "-5", "--sound", "s", "--target", "t"},
       "varnick-split: --settle takes a time in milliseconds from 0 to 60000, not '-5'\n"},
      {{"--settle", "500", "--sound", "s", "--target", "t"},
       "varnick-split: --settle is the wait of --watch: give --watch too\n"},
      {{"--trigger", "done", "--sound", "s", "--target", "t"},
       "varnick-split: --trigger starts the rounds of --watch: give --watch too\n"},
      {{"--watch", "--trigger", "", "--sound", "s", "--target", "t"},
       "varnick-split: the file of --trigger is empty: give --trigger FILE\n"},
      {{"--watch", "--trigger", "s", "--sound", "s", "--target", "t"},
       "varnick-split: --trigger s is a source: give a file the build writes when it is done\n"},
  };
  for (const Case& c : cases) {
    Outcome run = runSplit(dir_, c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.substr(0, std::string(c.message).size()), c.message);
    EXPECT_NE(run.err.find("Usage: varnick-split"), std::string::npos);
    EXPECT_EQ(run.out, "");
  }
}

// --names chooses the files' names; by default the target's files decide, and the first split
// into a folder says which names it chose and how to choose the other.
TEST_F(VarnickSplitTest, NamesChooseTheFilesNames) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::vector<std::string> before;  ///< files in the target first
    const char* paged;                ///< the paged ROM's name then
    const char* note;                 ///< the note's start after the main code, or none
  };
  const Case cases[] = {
      {"auto, an empty folder", {}, {}, "136021.214", "  note: the ROM files in ROMS have the classic names, as"},
      {"auto, beside today's names", {"--names=auto"}, {"136021-105.1l"}, "136021.214.1f",
       "  note: the ROM files in ROMS have today's MAME names, as"},
      {"mame", {"--names", "mame"}, {}, "136021.214.1f", nullptr},
      {"design beside today's names", {"--names", "DESIGN"}, {"136021-105.1l"}, "136021.214", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(roms_);
    std::filesystem::create_directory(roms_);
    for (const std::string& name : c.before) writeBytes(roms_ + "/" + name, "theirs");
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--main", main_, "--target", roms_});
    const Outcome run = runSplit(dir_, args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find(std::string("  ") + c.paged + "  0x6000-0x7FFF  low page    written\n"), std::string::npos)
        << run.out;
    EXPECT_TRUE(std::filesystem::is_regular_file(roms_ + "/" + c.paged));
    const std::size_t note = run.out.find("  note: ");
    if (c.note) {
      EXPECT_EQ(run.out.substr(note, run.out.find(" as", note) + 3 - note),
                std::string(c.note).replace(std::string(c.note).find("ROMS"), 4, roms_));
    } else {
      EXPECT_EQ(note, std::string::npos) << run.out;
    }
  }
  // Files of the other names are told once and left as they are.
  const Outcome again = runSplit(dir_, {"--names", "mame", "--main", main_, "--sound", sound_, "--target", roms_});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("  note: " + roms_ +
                           " also holds 136021.214, 136021.102, 136021.203, 136021.104, 136021.206, under the "
                           "classic names, from earlier splits: left as they are\n"),
            std::string::npos)
      << again.out;
  EXPECT_EQ(again.out.find("also holds", again.out.find("sound code")), std::string::npos) << again.out;
  EXPECT_TRUE(std::filesystem::exists(roms_ + "/136021.102"));

  // Quiet: no notes.
  EXPECT_EQ(runSplit(dir_, {"-q", "--names", "design", "--sound", sound_, "--target", roms_}).out, "");

  const Outcome wrong = runSplit(dir_, {"--names", "classic", "--main", main_, "--target", roms_});
  EXPECT_EQ(wrong.status, 2);
  EXPECT_EQ(wrong.err.rfind("varnick-split: --names takes auto, mame or design, not 'classic'\n", 0), 0u) << wrong.err;
}

TEST_F(VarnickSplitTest, HelpAndVersionAnswerOnStandardOutput) {
  for (const char* option : {"--help", "-h"}) {
    Outcome run = runSplit(dir_, {option});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("Usage: varnick-split [OPTIONS] [--main FILE] [--page-hi FILE] [--sound FILE]\n"
                            "                     --target DIR\n",
                            0),
              0u);
    // Every line fits a terminal of 80 columns (the text is ASCII).
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
    EXPECT_NE(run.out.find("Exit status"), std::string::npos);
    // The ROM rows come from the split table.
    for (const RomRow& row : romRows(SplitKind::Sound)) {
      EXPECT_NE(run.out.find(row.mameName), std::string::npos);
      EXPECT_NE(run.out.find(std::string("or ") + row.designName + "\n"), std::string::npos);
    }
    EXPECT_NE(run.out.find("136021.214.1f   0x6000-0x7FFF  high page\n"), std::string::npos);
    EXPECT_NE(run.out.find("--names NAMES"), std::string::npos);
    EXPECT_EQ(run.err, "");
  }
  Outcome run = runSplit(dir_, {"--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, std::string("varnick-split ") + VARNICK_VERSION + "\n" + VARNICK_COPYRIGHT + "\n");
  EXPECT_NE(run.out.find("\nCopyright (c) "), std::string::npos);
  EXPECT_NE(run.out.find("\nLicense: MIT\n"), std::string::npos);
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

// The failing line is found in a long file, and what a load passes over is warned about.
TEST_F(VarnickSplitTest, FailuresSayWhereAndLoadsSayWhatTheyLeftOut) {
  std::string text = readBytes(main_);
  std::size_t fifth = 0;
  for (int line = 0; line < 4; ++line) fifth = text.find('\n', fifth) + 1;
  text[text.find('\n', fifth) - 1] ^= 1;  // the fifth line's checksum
  writeBytes(bad_, text);
  Outcome run = runSplit(dir_, {"--quiet", "--main", bad_, "--target", roms_});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind(bad_ + ":5: Bad Data checksum. (", 0), 0u) << run.err;

  // A segment address record moves nothing: the data lands low, and the warning says why.
  const std::string hex = dir_ / "main.hex";
  writeBytes(hex, test_support::intelRecord(2, 0, {0x08, 0x00}) + test_support::intelRecord(0, 0, {1, 2}) +
                      test_support::intelRecord(1, 0, {}));
  run = runSplit(dir_, {"--quiet", "--page-hi", hex, "--target", roms_});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(
      run.err,
      "warning: " + hex +
          " line 1: an Intel HEX segment address record (type 02, segment 0x0800) is ignored, so the data "
          "after it lies at the addresses its lines give, not 0x8000 higher: have the file written with "
          "linear address records (type 04)\n"
          "warning: 136021.214: no byte from " +
          hex +
          ": 0x6000-0x7FFF is empty (all 0xFF)\n"
          "warning: " +
          hex +
          " has data at 0x0000-0x0001 (where it loaded, the segment record of line 1 ignored) that goes "
          "into no ROM file of --page-hi: is this the right file for --page-hi?\n");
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

// What varnick-split prints is its output too: a failed write of it is an error (a reader that
// went away is not, above).
TEST_F(VarnickSplitTest, AFailedWriteOfItsOutputIsReported) {
  const std::vector<std::string> lines[] = {{"--help"}, {"--version"}, {"--sound", sound_, "--target", roms_}};
  for (const std::vector<std::string>& args : lines) {
    SCOPED_TRACE(args.front());
    std::vector<std::string> words = {VARNICK_SPLIT_PATH};
    words.insert(words.end(), args.begin(), args.end());
    const pid_t pid = testing::startProcess(words, {"/dev/full"}, {dir_ / "stderr"});
    EXPECT_EQ(testing::waitForProgram(pid), 1);
    // The report is flushed split by split, so the reason may be lost by the end.
    EXPECT_EQ(readBytes(dir_ / "stderr").rfind("varnick-split: cannot write standard output", 0), 0u);
  }
  EXPECT_TRUE(std::filesystem::exists(roms_ + "/136021.208"));  // the split itself was done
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

  /// Waits for the program to end by itself; returns its exit status.
  int wait() {
    const int status = testing::waitForProgram(pid_);
    pid_ = -1;
    return status;
  }

  std::string errors() const { return readBytes(errPath_); }
  pid_t pid() const { return pid_; }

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

/// Writes `bytes` to `path` through one descriptor: the first `split` bytes, a pause of four
/// seconds (longer than the watch waits for a quiet writer), then the rest.
void writeWithPause(const std::string& path, const std::string& bytes, std::size_t split) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::write(fd, bytes.data(), split), static_cast<ssize_t>(split));
  std::this_thread::sleep_for(std::chrono::seconds(4));
  ASSERT_EQ(::write(fd, bytes.data() + split, bytes.size() - split),
            static_cast<ssize_t>(bytes.size() - split));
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
      // Written through one descriptor that stays open through a pause longer than any quiet
      // time, once inside a record and once between lines (where the half file loads): the
      // file is split once, when it is closed.
      {"kept open through a pause inside a record",
       [](const std::string& path, const std::string& bytes) {
         writeWithPause(path, bytes, bytes.size() / 2 + 7);
       }},
      {"kept open through a pause between lines",
       [](const std::string& path, const std::string& bytes) {
         writeWithPause(path, bytes, bytes.find('\n', bytes.size() / 2) + 1);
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

// `make clean` removes the source's folder and makes it again: the watch goes on, for every
// later change as well.
TEST_F(VarnickSplitTest, WatchSurvivesTheSourceFolderRemovedAndMadeAgain) {
  const std::string src = dir_ / "src";
  const std::string source = src + "/main.s19";
  std::filesystem::create_directory(src);
  writeBytes(source, readBytes(main_));
  WatchRun watch(dir_, {"--main", source, "--target", roms_});
  watch.waitForLines("watching ", 1);
  for (int run = 2; run <= 5; ++run) {
    SCOPED_TRACE(run);
    const auto bytes = pattern(8192, static_cast<std::uint8_t>(run));
    if (run % 2 == 0) {
      std::filesystem::remove_all(src);
      std::filesystem::create_directory(src);
    }
    writeWhole(source, O_CREAT | O_TRUNC, testing::sRecordSource({{0x8000, bytes}}));
    const std::string output = watch.waitForLines("watching ", run);
    EXPECT_NE(output.find(" run " + std::to_string(run) + ": " + source + " changed\n"), std::string::npos)
        << output;
    EXPECT_EQ(readBytes(roms_ + "/136021.102"), std::string(bytes.begin(), bytes.end()));
  }
  EXPECT_EQ(watch.errors().find("varnick-split"), std::string::npos) << watch.errors();
  EXPECT_EQ(watch.stop(SIGINT), 0);
}

// A folder that comes back as something that can never be watched ends the watch, saying so.
TEST_F(VarnickSplitTest, WatchThatCannotGoOnSaysSoAndEnds) {
  const std::string src = dir_ / "src";
  std::filesystem::create_directory(src);
  writeBytes(src + "/main.s19", readBytes(main_));
  WatchRun watch(dir_, {"--quiet", "--main", src + "/main.s19", "--target", roms_});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!std::filesystem::exists(roms_ + "/136021.102") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::filesystem::remove_all(src);
  std::filesystem::create_directory_symlink(src, src);  // a link to itself
  EXPECT_EQ(watch.wait(), 1);
  const std::string errors = watch.errors();
  EXPECT_NE(errors.find("varnick-split: the watch stopped, no source is split again: cannot watch " + src +
                        ": Too many levels of symbolic links\n"),
            std::string::npos)
      << errors;
}

// With --quiet each run still says in one line that it happened; every error line carries the
// time.
TEST_F(VarnickSplitTest, QuietWatchTellsEachRunAndTimesItsErrors) {
  WatchRun watch(dir_, {"--quiet", "--sound", sound_, "--target", roms_});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!std::filesystem::exists(roms_ + "/136021.208") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  writeWhole(sound_, O_TRUNC, readBytes(bad_));  // broken for good: reported once, after a wait
  std::string output = watch.waitForLines("--- ", 1);
  EXPECT_NE(output.find(" run 2: " + sound_ + " changed: not every ROM file written\n"), std::string::npos)
      << output;
  writeWhole(sound_, O_TRUNC,
             testing::sRecordSource({{0x4000, pattern(8192, 4)}, {0x6000, pattern(8192, 9)}}));
  output = watch.waitForLines("--- ", 2);
  EXPECT_NE(output.find(" run 3: " + sound_ + " changed: every ROM file written\n"), std::string::npos)
      << output;
  EXPECT_EQ(watch.stop(SIGINT), 0);
  const std::string errors = watch.errors();
  ASSERT_FALSE(errors.empty());
  for (std::size_t at = 0; at < errors.size(); at = errors.find('\n', at) + 1) {
    const std::string line = errors.substr(at, errors.find('\n', at) - at);
    EXPECT_TRUE(line.size() > 9 && std::isdigit(static_cast<unsigned char>(line[0])) && line[2] == ':' &&
                line[5] == ':' && line[8] == ' ')
        << line;
  }
  EXPECT_NE(errors.find(" " + sound_ + ":1: Bad Data checksum."), std::string::npos) << errors;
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

/// Waits at most a minute for `text` to appear in the file at `path`; fails the test if not.
void waitForText(const std::string& path, const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    std::error_code ec;
    const std::string content = std::filesystem::exists(path, ec) ? readBytes(path) : "";
    if (content.find(text) != std::string::npos) return;
    if (std::chrono::steady_clock::now() >= deadline) {
      ADD_FAILURE() << "no '" << text << "' in " << path << ":\n" << content;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string soundSource(std::uint8_t seed) {
  return testing::sRecordSource({{0x4000, pattern(8192, 4)}, {0x6000, pattern(8192, seed)}});
}

std::string bytesOf(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The whole loop: started after the first run, started again on the new ROM files after each
// good change, left running after a bad one, started again after it ended by itself, and gone
// with every process of its group when the watch ends.
TEST_F(VarnickSplitTest, WatchRunsTheCommandOnTheRomFilesJustWritten) {
  StandInEmulator emulator(dir_.path());
  const std::string command = emulator.command(roms_);
  WatchRun watch(dir_, {"--run", command, "--sound", sound_, "--target", roms_});

  const pid_t first = emulator.waitForStart(1);
  EXPECT_EQ(emulator.arguments(1), roms_ + "\ntwo words\n");
  EXPECT_EQ(emulator.soundRom(1), bytesOf(pattern(8192, 5)));
  std::string output = watch.waitForLines("emulator 1 running", 1);  // its output passes through
  EXPECT_NE(output.find(" started " + command + "\n"), std::string::npos) << output;

  writeWhole(sound_, O_TRUNC, soundSource(60));
  const pid_t second = emulator.waitForStart(2);
  EXPECT_EQ(emulator.soundRom(2), bytesOf(pattern(8192, 60)));
  EXPECT_TRUE(groupGone(first));
  output = watch.waitForLines("emulator 2 running", 1);
  EXPECT_NE(output.find(" stopped " + command + ": ended by SIGTERM (Terminated)\n"), std::string::npos) << output;

  // A change that does not load: no restart, and the watch says so.
  writeWhole(sound_, O_TRUNC, testing::withWrongChecksum(testing::s1Record(0x4000, {1, 2})));
  waitForText(dir_ / "watch-stderr",
              "varnick-split: this run failed: " + command + " keeps running on the last good ROM files\n");
  EXPECT_FALSE(emulator.started(3));
  EXPECT_FALSE(groupGone(second));

  emulator.quit();
  waitForText(dir_ / "watch-stderr", "varnick-split: " + command +
                                         " ended by itself (exited with status 7); it starts again after "
                                         "the next good run\n");
  writeWhole(sound_, O_TRUNC, soundSource(70));
  const pid_t third = emulator.waitForStart(3);
  EXPECT_EQ(emulator.soundRom(3), bytesOf(pattern(8192, 70)));
  watch.waitForLines("emulator 3 running", 1);

  EXPECT_EQ(watch.stop(SIGINT), 0);
  EXPECT_TRUE(groupGone(second));
  EXPECT_TRUE(groupGone(third));
}

/// Returns every ROM file in `roms` with its bytes, to tell whether a run changed any.
std::map<std::string, std::string> romFiles(const std::string& roms) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(roms))
    files[entry.path().filename().string()] = readBytes(entry.path().string());
  return files;
}

// A build that writes the three sources one after another, each before the one before it has
// settled, is one round: one split of all three and one restart, never a start on a mixed set.
TEST_F(VarnickSplitTest, ABuildOfThreeSourcesIsOneRoundAndOneRestart) {
  StandInEmulator emulator(dir_.path());
  // A settle time with room for a slow machine between the writes, 300 ms apart.
  WatchRun watch(dir_, {"--settle", "1500", "--run", emulator.command(roms_), "--main", main_, "--page-hi",
                        pageHi_, "--sound", sound_, "--target", roms_});
  emulator.waitForStart(1);
  const std::string main = readBytes(main_);
  const std::string pageHi = readBytes(pageHi_);
  writeWhole(main_, O_TRUNC, main);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  writeWhole(pageHi_, O_TRUNC, pageHi);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  writeWhole(sound_, O_TRUNC, soundSource(60));
  emulator.waitForStart(2);
  EXPECT_EQ(emulator.soundRom(2), bytesOf(pattern(8192, 60)));
  // One more change, alone: the round after the build is the next one, so the build was one.
  writeWhole(sound_, O_TRUNC, soundSource(70));
  emulator.waitForStart(3);
  const std::string output = watch.waitForLines("watching ", 3);
  EXPECT_NE(output.find(" run 2: " + main_ + ", " + pageHi_ + ", " + sound_ + " changed\n"), std::string::npos)
      << output;
  EXPECT_NE(output.find(" run 3: " + sound_ + " changed\n"), std::string::npos) << output;
  EXPECT_EQ(emulator.soundRom(3), bytesOf(pattern(8192, 70)));
  EXPECT_EQ(watch.stop(SIGINT), 0);
}

// A round writes all its sources or none: with the main code broken, the new sound code is not
// split either, the emulator keeps the last good set, and the error names the file and line.
// Once the main code loads again, the next round splits all three and starts the emulator.
TEST_F(VarnickSplitTest, ARoundWithABrokenSourceWritesNothing) {
  StandInEmulator emulator(dir_.path());
  WatchRun watch(dir_, {"--settle", "100", "--run", emulator.command(roms_), "--main", main_, "--page-hi",
                        pageHi_, "--sound", sound_, "--target", roms_});
  emulator.waitForStart(1);
  watch.waitForLines("watching ", 1);
  const std::map<std::string, std::string> before = romFiles(roms_);
  const std::string main = readBytes(main_);
  writeWhole(main_, O_TRUNC, readBytes(main_) + readBytes(bad_));
  writeWhole(sound_, O_TRUNC, soundSource(60));
  const std::string output = watch.waitForLines("watching ", 2);
  EXPECT_NE(output.find("page Hi " + pageHi_ + ": not split\nsound code " + sound_ + ": not split\n"),
            std::string::npos)
      << output;
  EXPECT_EQ(romFiles(roms_), before);
  const std::string errors = watch.errors();
  const long badLine = std::count(main.begin(), main.end(), '\n') + 1;
  EXPECT_NE(errors.find(" " + main_ + ":" + std::to_string(badLine) + ": Bad Data checksum."), std::string::npos)
      << errors;
  EXPECT_NE(errors.find(" varnick-split: " + pageHi_ + ", " + sound_ + " not split: " + main_ +
                        " does not load, and a run writes all of its sources or none\n"),
            std::string::npos)
      << errors;
  EXPECT_FALSE(emulator.started(2));

  writeWhole(main_, O_TRUNC, main);
  emulator.waitForStart(2);
  EXPECT_EQ(emulator.soundRom(2), bytesOf(pattern(8192, 60)));
  EXPECT_EQ(watch.stop(SIGINT), 0);
}

// A writer that writes part of a source, closes it and comes back for the rest: the part,
// which loads but lacks its end record, is not split; the whole file is. A source that stays
// without its end record is split after the longer wait, with a warning.
TEST_F(VarnickSplitTest, ASourceWithoutItsEndRecordWaitsForTheRest) {
  WatchRun watch(dir_, {"--settle", "100", "--sound", sound_, "--target", roms_});
  watch.waitForLines("watching ", 1);
  const std::string whole = soundSource(60);
  const std::size_t cut = whole.rfind("S1");  // every data record but the last, no end record
  writeWhole(sound_, O_TRUNC, whole.substr(0, cut));
  // Longer than the settle time: a half file taken as finished would be split by now.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  writeWhole(sound_, O_APPEND, whole.substr(cut));
  std::string output = watch.waitForLines("watching ", 2);
  EXPECT_NE(output.find(" run 2: " + sound_ + " changed\n"), std::string::npos) << output;
  EXPECT_EQ(readBytes(roms_ + "/136021.208"), bytesOf(pattern(8192, 60)));

  writeWhole(sound_, O_TRUNC, whole.substr(0, whole.find("S9")));  // every record, no end
  output = watch.waitForLines("watching ", 3);
  EXPECT_NE(output.find(" run 3: " + sound_ + " changed\n"), std::string::npos) << output;
  EXPECT_NE(watch.errors().find("warning: " + sound_ + ": no end record (S7, S8, S9, or an Intel HEX "
                                "end-of-file record) after 5 s without a change: split as it is"),
            std::string::npos)
      << watch.errors();
  EXPECT_EQ(watch.stop(SIGINT), 0);
}

// With --trigger, a changed source waits for the build to say it is done, however long that
// takes, and is split as soon as it does.
TEST_F(VarnickSplitTest, ATriggerStartsTheRound) {
  const std::string trigger = dir_ / "build.done";
  WatchRun watch(dir_, {"--trigger", trigger, "--sound", sound_, "--target", roms_});
  watch.waitForLines("watching ", 1);
  const std::string before = readBytes(roms_ + "/136021.208");
  writeWhole(sound_, O_TRUNC, soundSource(60));
  // Longer than the default settle time: without the trigger it would be split by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(readBytes(roms_ + "/136021.208"), before);
  writeWhole(trigger, O_CREAT | O_TRUNC, "");
  const std::string output = watch.waitForLines("watching ", 2);
  EXPECT_NE(output.find(" run 2: " + sound_ + " changed\n"), std::string::npos) << output;
  EXPECT_EQ(readBytes(roms_ + "/136021.208"), bytesOf(pattern(8192, 60)));
  EXPECT_EQ(watch.stop(SIGINT), 0);
}

TEST_F(VarnickSplitTest, RunWithoutWatchExitsWithTheCommandsStatus) {
  struct Case {
    const char* name;
    std::string source;
    std::string command;
    int status;
    std::string errors;
  };
  const Case cases[] = {
      {"exits by itself", sound_, "exit 4", 4, ""},
      {"killed", sound_, "kill -KILL $$", 128 + SIGKILL, ""},
      {"failed split", bad_, "touch " + dir_ / "ran", 1,
       "varnick-split: this run failed: not starting touch " + dir_ / "ran" + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome run = runSplit(dir_, {"--quiet", "--run", c.command, "--sound", c.source, "--target", roms_});
    EXPECT_EQ(run.status, c.status);
    if (!c.errors.empty()) {
      EXPECT_NE(run.err.find(c.errors), std::string::npos) << run.err;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "ran"));
}

TEST_F(VarnickSplitTest, CtrlCEndsTheCommandAndItsGroup) {
  for (const bool watching : {false, true}) {
    SCOPED_TRACE(watching ? "--watch" : "without --watch");
    StandInEmulator emulator(dir_.path());
    std::vector<std::string> words = {VARNICK_SPLIT_PATH, "--run", emulator.command(roms_), "--sound", sound_,
                                      "--target", roms_};
    if (watching) words.push_back("--watch");
    const pid_t pid = testing::startProcess(words, {dir_ / "stdout"}, {dir_ / "stderr"});
    ASSERT_GT(pid, 0);
    const pid_t group = emulator.waitForStart(1);
    ::kill(pid, SIGINT);
    EXPECT_EQ(testing::waitForProgram(pid), watching ? 0 : 128 + SIGINT);
    EXPECT_TRUE(groupGone(group));
    EXPECT_NE(readBytes(dir_ / "stdout").find(" stopped "), std::string::npos);
  }
}

/// Waits at most a minute for `condition` to hold; returns whether it did.
template <typename Condition>
bool eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

/// Returns true when no process `pid` is left, not even one waiting to be collected.
bool gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

/// Returns the process ids in the file at `path`, one a line.
std::vector<pid_t> pidsIn(const std::string& path) {
  std::vector<pid_t> pids;
  std::ifstream file(path);
  for (pid_t pid = 0; file >> pid;) pids.push_back(pid);
  return pids;
}

/// Returns the state letter and the parent of the process `pid` from /proc, or {0, 0}.
std::pair<char, pid_t> stateAndParent(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return {0, 0};
  std::istringstream rest(line.substr(line.rfind(')') + 1));
  char state = 0;
  pid_t parent = 0;
  rest >> state >> parent;
  return {state, parent};
}

/// Returns how many children of `parent` have ended and wait to be collected.
int zombieChildren(pid_t parent) {
  int zombies = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto [state, ppid] = stateAndParent(static_cast<pid_t>(std::stol(name)));
    zombies += state == 'Z' && ppid == parent;
  }
  return zombies;
}

/// The stand-in emulators of the tests below, each a shell script given a folder for its notes
/// as its argument. Each start writes every process id of its tree into NOTES/tree.SHELL, then
/// its shell's id as a line of NOTES/starts.
struct StandIn {
  const char* name;
  const char* script;
};

const StandIn kStandIns[] = {
    {"forks a child",
     "sleep 300 & echo $! >> \"$1/tree.$$\"\n"
     "echo $$ >> \"$1/tree.$$\"; echo $$ >> \"$1/starts\"; wait\n"},
    {"leaves its session",
     "setsid sh -c 'echo $$ >> \"$0\"; exec sleep 300' \"$1/tree.$$\" &\n"
     "(setsid sh -c 'echo $$ >> \"$0\"; exec sleep 300' \"$1/tree.$$\" &)\n"
     "echo $$ >> \"$1/tree.$$\"\n"
     "while [ $(wc -l < \"$1/tree.$$\") -lt 3 ]; do sleep 0.01; done\n"
     "echo $$ >> \"$1/starts\"; wait\n"},
    {"ignores SIGTERM",
     "trap '' TERM\n"
     "echo $$ >> \"$1/tree.$$\"; echo $$ >> \"$1/starts\"\n"
     "while :; do sleep 1; done\n"},
    {"exits at once", "echo $$ >> \"$1/tree.$$\"; echo $$ >> \"$1/starts\"\n"},
};

/// Writes `standIn` into `notes` (made anew) and returns the command line that runs it.
std::string standInCommand(const StandIn& standIn, const std::string& notes) {
  std::filesystem::create_directories(notes);
  writeBytes(notes + "/emulator.sh", standIn.script);
  return "sh " + notes + "/emulator.sh " + notes;
}

/// Waits at most a minute for the `n`-th start noted in `notes`; returns its shell's id, or -1.
pid_t waitForStart(const std::string& notes, std::size_t n) {
  std::vector<pid_t> starts;
  const bool came = eventually([&] {
    starts = pidsIn(notes + "/starts");
    return starts.size() >= n;
  });
  EXPECT_TRUE(came) << "no start " << n << " in " << notes;
  return came ? starts[n - 1] : -1;
}

/// Returns every process id that the starts noted in `notes` wrote.
std::vector<pid_t> treesIn(const std::string& notes) {
  std::vector<pid_t> all;
  for (const pid_t shell : pidsIn(notes + "/starts")) {
    const std::vector<pid_t> tree = pidsIn(notes + "/tree." + std::to_string(shell));
    all.insert(all.end(), tree.begin(), tree.end());
  }
  return all;
}

// Closing the terminal and every other signal whose default would end varnick-split end the
// command's whole tree first, the processes that left its session too; the program exits as
// for Ctrl-C.
TEST_F(VarnickSplitTest, EverySignalThatEndsTheProgramEndsTheCommandsTree) {
  const StandIn& standIn = kStandIns[1];
  int number = 0;
  for (const int signal : {SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGTERM}) {
    for (const bool watching : {true, false}) {
      SCOPED_TRACE(std::string(sigabbrev_np(signal)) + (watching ? " --watch" : ""));
      const std::string notes = dir_ / ("notes" + std::to_string(++number));
      std::vector<std::string> words = {VARNICK_SPLIT_PATH, "--quiet", "--run", standInCommand(standIn, notes),
                                        "--sound", sound_, "--target", roms_};
      if (watching) words.push_back("--watch");
      const pid_t pid = testing::startProcess(words, {dir_ / "stdout"}, {dir_ / "stderr"});
      ASSERT_GT(pid, 0);
      ASSERT_GT(waitForStart(notes, 1), 0);
      const std::vector<pid_t> tree = treesIn(notes);
      EXPECT_EQ(tree.size(), 3u);
      ::kill(pid, signal);
      EXPECT_EQ(testing::waitForProgram(pid), watching ? 0 : 128 + signal) << readBytes(dir_ / "stderr");
      for (const pid_t process : tree) EXPECT_TRUE(gone(process)) << process;
    }
  }
}

// Each restart ends the old command's whole tree before the new start, whatever the stand-in
// does; no ended child stays uncollected; and the end of the watch ends the last tree.
TEST_F(VarnickSplitTest, RestartsEndTheOldTreeAndLeaveNoZombie) {
  constexpr std::size_t kStarts = 4;
  for (const StandIn& standIn : kStandIns) {
    SCOPED_TRACE(standIn.name);
    const std::string notes = dir_ / (std::string("notes-") + std::to_string(&standIn - kStandIns));
    testing::writeFullSources(main_, pageHi_, sound_);
    WatchRun watch(dir_, {"--quiet", "--run", standInCommand(standIn, notes), "--sound", sound_, "--target", roms_});
    for (std::size_t n = 1; n <= kStarts; ++n) {
      ASSERT_GT(waitForStart(notes, n), 0);
      if (n > 1) {
        const pid_t old = pidsIn(notes + "/starts")[n - 2];
        for (const pid_t process : pidsIn(notes + "/tree." + std::to_string(old)))
          EXPECT_TRUE(gone(process)) << "start " << n - 1 << ", process " << process;
      }
      // The start follows its run, so this change makes the next one.
      if (n < kStarts) writeWhole(sound_, O_TRUNC, soundSource(static_cast<std::uint8_t>(40 + n)));
    }
    EXPECT_TRUE(eventually([&] { return zombieChildren(watch.pid()) == 0; }))
        << zombieChildren(watch.pid()) << " zombies";
    EXPECT_EQ(watch.stop(SIGINT), 0);
    for (const pid_t process : treesIn(notes))
      EXPECT_TRUE(eventually([&] { return gone(process); })) << process;
  }
}

// varnick-split killed outright: the command's shell gets its death signal.
TEST_F(VarnickSplitTest, TheCommandsShellEndsWhenTheProgramIsKilled) {
  const std::string notes = dir_ / "notes";
  WatchRun watch(dir_, {"--quiet", "--run", standInCommand(kStandIns[0], notes), "--sound", sound_, "--target", roms_});
  const pid_t script = waitForStart(notes, 1);
  ASSERT_GT(script, 0);
  // The process /bin/sh -c started, which the script's shell is or was started by.
  const pid_t shell = ::getpgid(script);
  ASSERT_GT(shell, 0);
  EXPECT_EQ(watch.stop(SIGKILL), 128 + SIGKILL);
  EXPECT_TRUE(eventually([&] { return gone(shell); }));
  ::kill(-shell, SIGKILL);  // what the death signal does not reach
}

/// Returns true when the process `pid` has the directory `path` open.
bool holdsOpen(pid_t pid, const std::filesystem::path& path) {
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
    if (std::filesystem::read_symlink(fd.path(), ec) == path) return true;
  return false;
}

// Ctrl-C is obeyed while a split waits for another's lock: it gives up at once, writes
// nothing, and the program ends as for Ctrl-C.
TEST_F(VarnickSplitTest, CtrlCEndsAWaitForAHeldLock) {
  const int held = ::open(roms_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0) << std::strerror(errno);
  const std::filesystem::path locked = std::filesystem::canonical(roms_);
  for (const bool watching : {true, false}) {
    SCOPED_TRACE(watching ? "--watch" : "without --watch");
    std::vector<std::string> words = {VARNICK_SPLIT_PATH, "--run", "touch " + dir_ / "ran", "--sound", sound_,
                                      "--target", roms_};
    if (watching) words.push_back("--watch");
    const pid_t pid = testing::startProcess(words, {dir_ / "stdout"}, {dir_ / "stderr"});
    ASSERT_GT(pid, 0);
    // The lock is waited for on the directory opened.
    EXPECT_TRUE(eventually([&] { return holdsOpen(pid, locked); }));
    const auto begun = std::chrono::steady_clock::now();
    ::kill(pid, SIGINT);
    EXPECT_EQ(testing::waitForProgram(pid), watching ? 0 : 1);
    // The split waits 30 s for a lock; a busy machine answers far sooner.
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(10));
    const std::string errors = readBytes(dir_ / "stderr");
    EXPECT_NE(errors.find("stopped while waiting for another split into " + roms_ + " to end"), std::string::npos)
        << errors;
    EXPECT_FALSE(std::filesystem::exists(roms_ + "/136021.208"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "ran"));
  }
  ::close(held);
}

}  // namespace
}  // namespace varnick
