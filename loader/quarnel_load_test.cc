// quarnel-load's command line, and its --image: the old image file stays whole when the new one
// cannot be written.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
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
#include "version.h"

namespace {

using quarnel::test::TempDir;

/// Runs quarnel-load on `input` with --image `out`, its files limited to `fileLimit` bytes.
/// Returns its exit status.
int runLoad(const std::string& input, const std::string& out, rlim_t fileLimit) {
  // The file size limit is set between fork and exec, so it binds the loader alone and the test
  // process can still write files of any size.
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
    // The limit and the ignored signal both survive exec, so what is set here is in force in
    // quarnel-load itself.
    const rlimit limit{fileLimit, fileLimit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::execl(QUARNEL_LOAD_PATH, "quarnel-load", input.c_str(), "--image", out.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return test_support::waitForProgram(child);
}

// Returns the bytes of the file at `path` unchanged. A file that cannot be opened gives an empty
// string, not an exception, so a missing file shows up as a failed size or content check.
std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(QuarnelLoadImage, FailedWriteLeavesTheOldFileWholeAndNoTemporary) {
  TempDir dir;
  const std::string input = dir.write("in.s19", quarnel::test::sRecord('1', 0, {1, 2, 3}));
  // 0xAB is neither the blank value 0xFF nor a byte of the record, so any part of a new image that
  // reached the old file would show.
  const std::string old(0x200000, '\xAB');
  const std::string out = dir.write("image.bin", old);

  // The load itself works; status 1 comes from the image, which needs 0x200000 bytes where only
  // 0x100000 are allowed.
  EXPECT_EQ(runLoad(input, out, 0x100000), 1);  // room for half an image
  EXPECT_EQ(contents(out), old);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);  // in.s19, image.bin

  // The same command without the limit must replace the old file, which shows that the failure
  // above came from the limit and not from the arguments.
  ASSERT_EQ(runLoad(input, out, RLIM_INFINITY), 0);
  const std::string image = contents(out);
  ASSERT_EQ(image.size(), 0x200000u);
  // The record puts 1, 2, 3 at addresses 0 to 2, and address 3 keeps the blank 0xFF.
  EXPECT_EQ(image.substr(0, 4), std::string("\x01\x02\x03\xFF", 4));
}

TEST(QuarnelLoadImage, LinkedImageFileIsReplacedThroughTheLink) {
  TempDir dir;
  const std::string input = dir.write("in.s19", quarnel::test::sRecord('1', 0, {7}));
  const std::string target = dir.write("image.bin", "old");
  const auto link = dir.path() / "link.bin";
  // The target is relative, so it is resolved from the directory the link stands in, not from the
  // one the program runs in.
  std::filesystem::create_symlink("image.bin", link);

  ASSERT_EQ(runLoad(input, link.string(), RLIM_INFINITY), 0);
  // Putting a new file in the place of the link itself would leave a plain file here and the text
  // "old" in the target; both are checked.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(contents(target).size(), 0x200000u);
  EXPECT_EQ(contents(target)[0], '\x07');
}

// What one run left behind. `out` stays empty when the caller sent standard output somewhere of
// its own.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

/// Runs quarnel-load with `args` in the directory `dir`, its standard output going to `out` (a
/// file in `dir` when empty). Returns its exit status and what it printed.
Outcome runWith(const TempDir& dir, const std::vector<std::string>& args, std::string out = "") {
  // Remembered before `out` is given its default, because the choice is needed again once the
  // program has ended.
  const bool capture = out.empty();
  if (capture) out = dir / "stdout";
  const std::string err = dir / "stderr";
  const pid_t child = ::fork();
  if (child == 0) {
    const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Status 126 means that the redirection or the change of directory failed, 127 that the
    // program could not be started; neither is a status quarnel-load's usage text names.
    if (outFd < 0 || errFd < 0 || ::dup2(outFd, 1) < 0 || ::dup2(errFd, 2) < 0) ::_exit(126);
    // Makes relative names in `args` refer to the test's directory. The two output files are
    // already open by now.
    if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
    // The array borrows the characters of `args`, which stay alive until exec replaces the
    // process; execv takes pointers to non-const characters, hence the casts.
    std::vector<char*> argv = {const_cast<char*>("quarnel-load")};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(QUARNEL_LOAD_PATH, argv.data());
    ::_exit(127);
  }
  Outcome run;
  run.status = test_support::waitForProgram(child);
  // Only a captured file is read back: a device such as /dev/full would deliver zero bytes without
  // end.
  if (capture) run.out = contents(out);
  run.err = contents(err);
  return run;
}

TEST(QuarnelLoadCommandLine, OptionsStandBeforeOrAfterTheFile) {
  TempDir dir;
  const std::string input = dir.write("in.s19", quarnel::test::sRecord('1', 0, {9}));
  // A name that starts with '-' can be reached only after "--", and as a relative name only
  // because runWith changes to this directory.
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
    // Removes the previous run's image, so that each command line has to produce its own.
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
  // `--vers` is accepted as an unambiguous prefix of `--version`, and the message quotes it as
  // typed. In `-hx` the `h` is taken first, and the message then names only the letter that is
  // unknown.
  const Case cases[] = {
      {{"--bogus"}, "quarnel-load: option '--bogus' is unknown\n"},
      {{input, "--bogus"}, "quarnel-load: option '--bogus' is unknown\n"},
      {{"-x", input}, "quarnel-load: option '-x' is unknown\n"},
      {{input, "--image"}, "quarnel-load: option '--image' needs a value\n"},
      {{"--image=", input}, "quarnel-load: option '--image' needs a value\n"},
      {{"--image", "", input}, "quarnel-load: option '--image' needs a value\n"},
      {{"--version=1"}, "quarnel-load: option '--version=1' takes no value\n"},
      {{input, "--vers=1"}, "quarnel-load: option '--vers=1' takes no value\n"},
      {{"--help=x", input}, "quarnel-load: option '--help=x' takes no value\n"},
      {{"-hx", input}, "quarnel-load: option '-x' is unknown\n"},
      {{"--image", "a", "--image", "b", input}, "quarnel-load: option '--image' given twice\n"},
      {{}, "quarnel-load: no FILE to load\n"},
      {{"--image", "out"}, "quarnel-load: no FILE to load\n"},
      {{input, "second"}, "quarnel-load: unexpected argument 'second': one FILE at a time\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Outcome run = runWith(dir, c.args);
    EXPECT_EQ(run.status, 2);
    // The whole of standard error is compared: one line for the reason, then the usage and the
    // hint, with nothing in between.
    EXPECT_EQ(run.err, std::string(c.message) +
                           "Usage: quarnel-load [--image OUT] FILE\n"
                           "       quarnel-load --version\n"
                           "Try 'quarnel-load --help'.\n");
    EXPECT_EQ(run.out, "");
  }
  // These are the image names used in the cases above; a usage error must end the program before
  // it creates either.
  EXPECT_FALSE(std::filesystem::exists(dir / "a"));
  EXPECT_FALSE(std::filesystem::exists(dir / "out"));
}

TEST(QuarnelLoadCommandLine, AFailedWriteOfItsOutputIsReported) {
  TempDir dir;
  const std::string input = dir.write("in.s19", quarnel::test::sRecord('1', 0, {9}));
  // The three ways the program prints to standard output: the help, the version and the loader
  // message.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"--version"}, {input}}) {
    SCOPED_TRACE(args.front());
    // /dev/full opens normally and fails each write with ENOSPC, so the error appears only when
    // the output is written out.
    const Outcome run = runWith(dir, args, "/dev/full");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "quarnel-load: cannot write standard output: No space left on device\n");
  }
  const Outcome help = runWith(dir, {"-h"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: quarnel-load [--image OUT] FILE\n", 0), 0u);
}

TEST(QuarnelLoadCommandLine, VersionNamesTheCopyrightAndLicence) {
  TempDir dir;
  const Outcome run = runWith(dir, {"--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, std::string("quarnel-load ") + VARNICK_VERSION + "\n" + QUARNEL_COPYRIGHT + "\nLicense: MIT\n");
  // The check above compares the macro with itself and would accept any text; this one pins how it
  // begins.
  EXPECT_EQ(std::string(QUARNEL_COPYRIGHT).rfind("Copyright (c) ", 0), 0u);
}

TEST(QuarnelLoadImage, WhatWouldBeLostOrWaitForeverIsRefusedAtOnce) {
  struct Case {
    const char* name;
    std::string out;  ///< the --image value, made in the test's directory by `make`
    void (*make)(const TempDir& dir);
    const char* reason;
  };
  // Each `make` runs after in.s19 has been written, so links to the source have something to refer
  // to.
  const Case cases[] = {
      {"link to a missing file", "dangling.bin",
       [](const TempDir& dir) { std::filesystem::create_symlink("missing.bin", dir / "dangling.bin"); },
       "it is a link to a missing file"},
      {"link to a link to a missing file", "twice.bin",
       [](const TempDir& dir) {
         std::filesystem::create_symlink("missing.bin", dir / "dangling.bin");
         std::filesystem::create_symlink("dangling.bin", dir / "twice.bin");
       },
       "it is a link to a missing file"},
      {"the source under its own name", "in.s19", [](const TempDir&) {}, "it is the file being loaded"},
      {"the source through a link", "source.link",
       [](const TempDir& dir) { std::filesystem::create_symlink("in.s19", dir / "source.link"); },
       "it is the file being loaded"},
      {"the source under another path", "./sub/../in.s19",
       [](const TempDir& dir) { std::filesystem::create_directory(dir / "sub"); }, "it is the file being loaded"},
      {"the source under a second name", "hard.s19",
       [](const TempDir& dir) { std::filesystem::create_hard_link(dir / "in.s19", dir / "hard.s19"); },
       "it is the file being loaded"},
      {"a FIFO that no process reads", "fifo",
       [](const TempDir& dir) { ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0); },
       "it is a FIFO that no process reads"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string source = quarnel::test::sRecord('1', 0, {5});
    dir.write("in.s19", source);
    c.make(dir);
    // Counted after `make` and before the run, so the only additions allowed are the two files
    // runWith creates.
    const auto before = std::distance(std::filesystem::directory_iterator(dir.path()), {});

    const auto start = std::chrono::steady_clock::now();
    const Outcome run = runWith(dir, {"in.s19", "--image", c.out});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(run.status, 1);
    // The load succeeds and its message is printed before the image is tried, so status 1 comes
    // from the refusal alone.
    EXPECT_EQ(run.out, "OK\n");
    EXPECT_EQ(run.err, "quarnel-load: cannot write " + c.out + ": " + c.reason + "\n");
    EXPECT_EQ(contents(dir / "in.s19"), source);
    // Opening a dangling link for writing with O_CREAT would create its target, which must not
    // happen.
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.bin"));
    // Everything stays as it was: links stay links, and no file is added but the captured
    // standard output and error.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), before + 2);
    // True just for the two cases that make this link; is_symlink looks at the link itself, so the
    // missing target does not matter.
    if (std::filesystem::is_symlink(dir / "dangling.bin")) {
      EXPECT_EQ(std::filesystem::read_symlink(dir / "dangling.bin"), "missing.bin");
    }
  }
}

/// Reads `size` bytes from `fd`, waiting at most `limit` for each part. Returns what came.
std::string readWithBound(int fd, std::size_t size, std::chrono::milliseconds limit) {
  std::string got;
  char buffer[65536];
  while (got.size() < size) {
    pollfd ready{fd, POLLIN, 0};
    // A timeout and a poll error both end the reading, and the caller sees a short result. The
    // limit starts anew for each wait, so the total time can exceed it.
    if (::poll(&ready, 1, static_cast<int>(limit.count())) <= 0) break;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // A read may go past `size`, so surplus bytes from the program can show up as a wrong length
    // in the caller.
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

TEST(QuarnelLoadImage, PipesWithAReaderGetTheWholeImage) {
  TempDir dir;
  const std::string input = dir.write("in.s19", quarnel::test::sRecord('1', 0, {6, 7}));
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::string image;  ///< the --image value
    bool asStdout;      ///< the pipe is also the program's standard output
  };
  const Case cases[] = {{"a FIFO with a reader", fifo, false}, {"/dev/stdout, a pipe", "/dev/stdout", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int pipeFds[2] = {-1, -1};
    int reader = -1;
    if (c.asStdout) {
      // O_CLOEXEC keeps both original ends out of the program; the copy that dup2 makes on
      // descriptor 1 does not carry the flag and stays open.
      ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
      reader = pipeFds[0];
    } else {
      // Open for reading without waiting for a writer; the program's open then finds a reader.
      reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(reader, 0);
      // Turns O_NONBLOCK off again, as it was needed only for the open; later reads may wait for
      // data.
      ASSERT_EQ(::fcntl(reader, F_SETFL, 0), 0);
    }
    const pid_t child = ::fork();
    if (child == 0) {
      const int out = c.asStdout ? pipeFds[1] : ::open("/dev/null", O_WRONLY);
      if (out < 0 || ::dup2(out, 1) < 0) ::_exit(126);
      ::execl(QUARNEL_LOAD_PATH, "quarnel-load", input.c_str(), "--image", c.image.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // While the parent held the writing end, the pipe would never report its end, and a program
    // that wrote too little would be noticed only at the timeout.
    if (c.asStdout) ::close(pipeFds[1]);
    // With the pipe as standard output, the message "OK\n" must arrive ahead of the image, which
    // makes 3 + 0x200000 bytes in all.
    const std::string expectedStart = c.asStdout ? std::string("OK\n\x06\x07\xFF", 6) : std::string("\x06\x07\xFF", 3);
    const std::size_t expectedSize = 0x200000 + (c.asStdout ? 3 : 0);
    // The pipe is drained before the program is waited for: it holds far less than 2 MiB by
    // default, so the program would block in its write and never exit.
    const std::string got = readWithBound(reader, expectedSize, std::chrono::seconds(60));
    ::close(reader);
    // The reader is already closed here, so a program that still had more to write would get a
    // broken pipe instead of blocking this wait.
    EXPECT_EQ(test_support::waitForProgram(child), 0);
    EXPECT_EQ(got.size(), expectedSize);
    EXPECT_EQ(got.substr(0, expectedStart.size()), expectedStart);
  }
}

}  // namespace
