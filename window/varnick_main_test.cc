// Starts the built Varnick as a user would, where no window can be opened, and with a command
// line it does not take.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "split_fixtures.h"
#include "version.h"

namespace varnick {
namespace {

struct Outcome {
  int status = -1;  ///< The exit status, or 128 + the signal that ended it.
  std::string out;
  std::string err;
};

/// Runs Varnick with `args` in an environment without `unset` and with `set` added, its
/// standard output going to `outPath` (a file of its own when empty).
Outcome runVarnick(const std::vector<std::string>& args, const std::vector<std::string>& unset,
                   const std::vector<std::string>& set, const std::string& outPath = "") {
  const testing::TempDir dir;
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    bool dropped = false;
    for (const std::string& name : unset) dropped |= text.rfind(name + "=", 0) == 0;
    if (!dropped) environment.push_back(text);
  }
  environment.insert(environment.end(), set.begin(), set.end());
  environment.push_back("XDG_CONFIG_HOME=" + dir.path().string());
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> words = {VARNICK_PATH};
  words.insert(words.end(), args.begin(), args.end());
  Outcome run;
  const pid_t pid =
      testing::startProcess(words, {outPath.empty() ? dir / "out" : outPath}, {dir / "err"}, envp.data());
  EXPECT_GT(pid, 0);
  if (pid <= 0) return run;
  run.status = testing::waitForProgram(pid);
  if (outPath.empty()) run.out = testing::readBytes(dir / "out");
  run.err = testing::readBytes(dir / "err");
  return run;
}

const std::vector<std::string> kDisplayVariables = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};

TEST(VarnickWithoutDisplay, SaysSoInOneLineAndNamesTheSplitter) {
  struct Case {
    const char* name;
    std::vector<std::string> set;
    const char* reason;
  };
  const Case cases[] = {
      {"no display at all", {}, "no display: DISPLAY and WAYLAND_DISPLAY are not set"},
      // A display that cannot be reached: Qt's own failure, caught before it aborts.
      {"display unreachable", {"DISPLAY=:97531"}, "could not connect to display :97531"},
      // The X11 platform asked for by name, with no display named at all.
      {"no display name",
       {"QT_QPA_PLATFORM=xcb"},
       "could not connect to display: no display name, DISPLAY is not set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome run = runVarnick({}, kDisplayVariables, c.set);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, std::string("Varnick: cannot open a window (") + c.reason +
                           "); to split without one, use varnick-split (see varnick-split --help)\n");
    EXPECT_EQ(run.out, "");
  }
}

TEST(VarnickWithoutDisplay, AnswersHelpAndVersion) {
  const Outcome version = runVarnick({"--version"}, kDisplayVariables, {});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("Varnick ") + VARNICK_VERSION + "\n" + VARNICK_COPYRIGHT + "\n");
  EXPECT_NE(version.out.find("\nLicense: MIT\n"), std::string::npos);
  for (const char* option : {"--help", "-h"}) {
    const Outcome help = runVarnick({option}, kDisplayVariables, {});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: Varnick", 0), 0u);
    EXPECT_NE(help.out.find("varnick-split"), std::string::npos);
    // Every line fits a terminal of 80 columns (the text is ASCII).
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
    EXPECT_EQ(help.err, "");
  }
}

TEST(VarnickWithoutDisplay, ReportsAFailedWriteOfItsAnswer) {
  for (const char* option : {"--help", "--version"}) {
    const Outcome run = runVarnick({option}, kDisplayVariables, {}, "/dev/full");
    EXPECT_EQ(run.status, 1) << option;
    EXPECT_EQ(run.err, "Varnick: cannot write standard output: No space left on device\n");
  }
}

// What Qt does not take is refused, before any window opens.
TEST(VarnickCommandLine, RefusesWhatNeitherItNorQtTakes) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--bogus"}, "Varnick: unknown option '--bogus'\n"},
      {{"-platform", "offscreen", "-x"}, "Varnick: unknown option '-x'\n"},
      {{"game.s19"}, "Varnick: unexpected argument 'game.s19'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const Outcome run = runVarnick(c.args, kDisplayVariables, {"QT_QPA_PLATFORM=offscreen"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, std::string(c.message) + "Try 'Varnick --help'.\n");
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
}  // namespace varnick
