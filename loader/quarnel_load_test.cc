// quarnel-load's command line, and its --image: the old image file stays whole when the new one
// cannot be written.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "child_process.h"
#include "test_support.h"

namespace {

using quarnel::test::TempDir;

/// Runs quarnel-load on `input` with --image `out`, its files limited to `fileLimit` bytes.
/// Returns its exit status.
int runLoad(const std::string& input, const std::string& out, rlim_t fileLimit) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
    const rlimit limit{fileLimit, fileLimit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::execl(QUARNEL_LOAD_PATH, "quarnel-load", input.c_str(), "--image", out.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return test_support::waitForProgram(child);
}

std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(QuarnelLoadImage, FailedWriteLeavesTheOldFileWholeAndNoTemporary) {
  TempDir dir;
  const std::string input = dir.write("in.s19", quarnel::test::sRecord('1', 0, {1, 2, 3}));
  const std::string old(0x200000, '\xAB');
  const std::string out = dir.write("image.bin", old);

  EXPECT_EQ(runLoad(input, out, 0x100000), 1);  // room for half an image
  EXPECT_EQ(contents(out), old);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);  // in.s19, image.bin

  ASSERT_EQ(runLoad(input, out, RLIM_INFINITY), 0);
  const std::string image = contents(out);
  ASSERT_EQ(image.size(), 0x200000u);
  EXPECT_EQ(image.substr(0, 4), std::string("\x01\x02\x03\xFF", 4));
}

TEST(QuarnelLoadImage, LinkedImageFileIsReplacedThroughTheLink) {
  TempDir dir;
  const std::string input = dir.write("in.s19", quarnel::test::sRecord('1', 0, {7}));
  const std::string target = dir.write("image.bin", "old");
  const auto link = dir.path() / "link.bin";
  std::filesystem::create_symlink("image.bin", link);

  ASSERT_EQ(runLoad(input, link.string(), RLIM_INFINITY), 0);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(contents(target).size(), 0x200000u);
  EXPECT_EQ(contents(target)[0], '\x07');
}

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

/// Runs quarnel-load with `args` in the directory `dir`, its standard output going to `out` (a
/// file in `dir` when empty). Returns its exit status and what it printed.
Outcome runWith(const TempDir& dir, const std::vector<std::string>& args, std::string out = "") {
  const bool capture = out.empty();
  if (capture) out = dir / "stdout";
  const std::string err = dir / "stderr";
  const pid_t child = ::fork();
  if (child == 0) {
    const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (outFd < 0 || errFd < 0 || ::dup2(outFd, 1) < 0 || ::dup2(errFd, 2) < 0) ::_exit(126);
    if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
    std::vector<char*> argv = {const_cast<char*>("quarnel-load")};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(QUARNEL_LOAD_PATH, argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  Outcome run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (capture) run.out = contents(out);
  run.err = contents(err);
  return run;
}

TEST(QuarnelLoadCommandLine, OptionsStandBeforeOrAfterTheFile) {
  TempDir dir;
  const std::string input = dir.write("in.s19", quarnel::test::sRecord('1', 0, {9}));
  dir.write("-dashed.s19", quarnel::test::sRecord('1', 0, {9}));
  const std::string image = dir / "image.bin";
  const std::vector<std::vector<std::string>> lines = {
      {input, "--image", image},
      {"--image", image, input},
      {"--image=" + image, input},
      {"--image", image, "--", input},
      {"--image", image, "--", "-dashed.s19"},
  };
  for (const auto& args : lines) {
    SCOPED_TRACE(testing::PrintToString(args));
    std::filesystem::remove(image);
    const Outcome run = runWith(dir, args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "OK\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(contents(image).substr(0, 2), std::string("\x09\xFF", 2));
  }
}

TEST(QuarnelLoadCommandLine, UsageErrorsExitWithTwoAndSayWhyOnStandardError) {
  TempDir dir;
  const std::string input = dir.write("in.s19", quarnel::test::sRecord('1', 0, {9}));
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--bogus"}, "quarnel-load: option '--bogus' is unknown\n"},
      {{input, "--bogus"}, "quarnel-load: option '--bogus' is unknown\n"},
      {{"-x", input}, "quarnel-load: option '-x' is unknown\n"},
      {{input, "--image"}, "quarnel-load: option '--image' needs a value\n"},
      {{"--image", "a", "--image", "b", input}, "quarnel-load: option '--image' given twice\n"},
      {{}, "quarnel-load: no FILE to load\n"},
      {{"--image", "out"}, "quarnel-load: no FILE to load\n"},
      {{input, "second"}, "quarnel-load: unexpected argument 'second': one FILE at a time\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Outcome run = runWith(dir, c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, std::string(c.message) +
                           "Usage: quarnel-load [--image OUT] FILE\n"
                           "       quarnel-load --version\n"
                           "Try 'quarnel-load --help'.\n");
    EXPECT_EQ(run.out, "");
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "a"));
  EXPECT_FALSE(std::filesystem::exists(dir / "out"));
}

TEST(QuarnelLoadCommandLine, AFailedWriteOfItsOutputIsReported) {
  TempDir dir;
  const std::string input = dir.write("in.s19", quarnel::test::sRecord('1', 0, {9}));
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"--version"}, {input}}) {
    SCOPED_TRACE(args.front());
    const Outcome run = runWith(dir, args, "/dev/full");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "quarnel-load: cannot write standard output: No space left on device\n");
  }
  const Outcome help = runWith(dir, {"-h"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: quarnel-load [--image OUT] FILE\n", 0), 0u);
}

}  // namespace
