// Runs the built varnick-split as a user's makefile would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>

#include "test_support.h"

namespace varnick {
namespace {

using testing::Pattern;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// A run that never starts keeps status -1, which matches none of the exit statuses 0, 1 and 2 that
// the tests expect.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

/// Runs varnick-split with `args`; returns its exit status and what it printed.
Outcome RunSplit(const TempDir& dir, const std::vector<std::string>& args) {
  // The pointers in argv lead into these strings, so the list has to be complete before the first
  // pointer is taken; a later insert could move the strings.
  std::vector<std::string> words = {VARNICK_SPLIT_PATH};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both files are truncated at each run, so a test that calls this more than once reads only the
  // output of its latest run. Being files, they also take output of any length while this process
  // just waits.
  posix_spawn_file_actions_addopen(&actions, 1, (dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, (dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  Outcome run;
  // posix_spawn returns the error number itself instead of setting errno, so the result is what
  // gets checked.
  int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(error, 0) << "cannot start " << argv[0];
  // Without a child there is no process id to wait for and no output to read.
  if (error != 0) return run;
  int wstatus = 0;
  // The output is read only after the child has ended, when it can write no more.
  waitpid(pid, &wstatus, 0);
  // Death by a signal becomes 128 plus its number, for example 139 for signal 11, so a crash
  // cannot pass for one of the expected statuses.
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  run.out = ReadBytes(dir / "stdout");
  run.err = ReadBytes(dir / "stderr");
  return run;
}

// Gives each test its own folder with three good sources, one rejected source and an empty target
// directory. The path members are built from dir_, so dir_ must stay declared before them; the
// constructor body then writes to the finished paths.
class VarnickSplitTest : public ::testing::Test {
 protected:
  VarnickSplitTest() {
    // Each block is 8192 (0x2000) bytes, so these two cover 0x6000-0x9FFF. The main source gives
    // nothing from 0xA000 up, yet the first test expects files for those windows as well.
    WriteBytes(main_, testing::SRecordSource({{0x6000, Pattern(8192, 1)}, {0x8000, Pattern(8192, 2)}}));
    WriteBytes(pageHi_, testing::SRecordSource({{0x6000, Pattern(8192, 3)}}));
    WriteBytes(sound_, testing::SRecordSource({{0x4000, Pattern(8192, 4)}}));
    WriteBytes(bad_, testing::WithWrongChecksum(testing::S1Record(0x4000, {1, 2})));
    std::filesystem::create_directory(roms_);
  }

  TempDir dir_;
  const std::string main_ = dir_ / "main.s19";
  const std::string pageHi_ = dir_ / "hi.s19";
  const std::string sound_ = dir_ / "sound.s19";
  const std::string bad_ = dir_ / "bad.s19";
  const std::string roms_ = dir_ / "roms";
};

// Splits all three sources into one directory, then compares the full report and the bytes of two
// ROM files.
TEST_F(VarnickSplitTest, SplitsAllThreeInOneRun) {
  Outcome run = RunSplit(dir_, {"--sound", sound_, "--page-hi", pageHi_, "--main", main_, "--target", roms_});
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
  // 136021.214 is put together from two sources: the main code's block at 0x6000 (seed 1) fills
  // its first 8192 bytes and the page Hi block (seed 3) the next 8192. Comparing all 16384 bytes
  // shows that writing the high page kept the low page.
  const auto low = Pattern(8192, 1);
  const auto high = Pattern(8192, 3);
  std::string paged(low.begin(), low.end());
  paged.append(high.begin(), high.end());
  EXPECT_EQ(ReadBytes(roms_ + "/136021.214"), paged);
  // The sound source ends at 0x5FFF, so the window 0x6000-0x7FFF has no data and its file must
  // hold 0xFF throughout.
  EXPECT_EQ(ReadBytes(roms_ + "/136021.208"), std::string(8192, '\xFF'));
}

// Covers failures met while working on well-formed options, which give status 1, as against status
// 2 for usage errors.
TEST_F(VarnickSplitTest, FailuresExitWithOne) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // A std::string, because the expected text contains paths known only at run time.
    std::string errorLine;
  };
  const Case cases[] = {
      {"rejected source",
       {"--sound", bad_, "--target", roms_},
       "varnick-split: " + bad_ + ": Bad Data checksum.\n"},
      {"missing target directory",
       {"--sound", sound_, "--target", roms_ + "/none"},
       "varnick-split: 136021.107 not written: target directory: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome run = RunSplit(dir_, c.args);
    EXPECT_EQ(run.status, 1);
    // Only the start of the error output is compared, so further lines may follow the expected
    // one.
    EXPECT_EQ(run.err.substr(0, c.errorLine.size()), c.errorLine);
  }
  // Must come before the next run, which does write a ROM file into this directory.
  EXPECT_TRUE(std::filesystem::is_empty(roms_));

  // A rejected source does not stop the splits after it.
  Outcome run = RunSplit(dir_, {"--main", bad_, "--sound", sound_, "--target", roms_});
  // The status stays 1 although the sound split after the rejected source succeeds.
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("main code " + bad_ + ": Bad Data checksum.\nsound code"), std::string::npos)
      << run.out;
  EXPECT_TRUE(std::filesystem::exists(roms_ + "/136021.107"));
}

// The arguments use made-up relative names such as "x.s19", because each case has to be refused
// for its options alone. Empty standard output shows that no split was reported.
TEST_F(VarnickSplitTest, UsageErrorsExitWithTwoAndWriteNothing) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // In "-xv" the message names only "-x", the first letter of the group.
  const Case cases[] = {
      {{}, "varnick-split: nothing to split: give --main, --page-hi or --sound\n"},
      {{"--main", "x.s19"}, "varnick-split: no target directory: give --target DIR\n"},
      {{"--target", "roms"}, "varnick-split: nothing to split: give --main, --page-hi or --sound\n"},
      {{"--main", "a", "--main", "b", "--target", "t"}, "varnick-split: option '--main' given twice\n"},
      {{"--colour", "--target", "t"}, "varnick-split: unknown option '--colour'\n"},
      {{"-xv", "--target", "t"}, "varnick-split: unknown option '-x'\n"},
      {{"--main"}, "varnick-split: option '--main' needs a value\n"},
      {{"--sound", "s", "--target", "t", "extra"}, "varnick-split: unexpected argument 'extra'\n"},
  };
  for (const Case& c : cases) {
    Outcome run = RunSplit(dir_, c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.substr(0, std::string(c.message).size()), c.message);
    EXPECT_NE(run.err.find("Usage: varnick-split"), std::string::npos);
    EXPECT_EQ(run.out, "");
  }
}

TEST_F(VarnickSplitTest, HelpExplainsTheCommand) {
  Outcome run = RunSplit(dir_, {"--help"});
  EXPECT_EQ(run.status, 0);
  // Searching backwards from position 0 can match only at the very start, so this checks that the
  // help text begins with the usage line.
  EXPECT_EQ(
      run.out.rfind("Usage: varnick-split [--main FILE] [--page-hi FILE] [--sound FILE] --target DIR\n", 0),
      0u);
  EXPECT_NE(run.out.find("Exit status"), std::string::npos);
  EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace varnick
