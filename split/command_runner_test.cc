#include "command_runner.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "split_fixtures.h"

namespace varnick {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<RunningCommand> startOrFail(const std::string& command) {
  std::string err;
  auto running = RunningCommand::start(command, &err);
  EXPECT_NE(running, nullptr) << err;
  return running;
}

/// Waits at most a minute for the command's shell to end; returns how it ended.
std::optional<CommandEnd> waitForEnd(RunningCommand& running) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto end = running.ended()) return end;
    pollfd wait{static_cast<int>(running.endWait()), POLLIN, 0};
    ::poll(&wait, running.endWait() != kNoWait ? 1 : 0, 50);
  }
  ADD_FAILURE() << running.command() << " did not end";
  return std::nullopt;
}

/// Waits at most a minute for `path` to exist (a command's sign that it runs).
void waitForFile(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(std::filesystem::exists(path)) << path;
}

/// Starts `command` and waits until it has made `up`, its sign that what it starts runs.
std::unique_ptr<RunningCommand> startUntil(const std::string& command, const std::string& up) {
  auto running = startOrFail(command);
  if (running) waitForFile(up);
  return running;
}

bool groupGone(pid_t group) { return ::kill(-group, 0) != 0 && errno == ESRCH; }

/// Returns the process id written into the file at `path`, waiting at most a minute for it.
pid_t pidFrom(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  for (;;) {
    std::ifstream file(path);
    pid_t pid = 0;
    if (file >> pid && pid > 0) return pid;
    if (std::chrono::steady_clock::now() >= deadline) {
      ADD_FAILURE() << "no process id in " << path;
      return -1;
    }
    std::this_thread::sleep_for(5ms);
  }
}

/// Returns true when the process `pid` is gone, collected by its parent.
bool collected(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

/// Returns true when the process `pid` is gone or ended and waits to be collected.
bool ended(pid_t pid) {
  if (collected(pid)) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

/// Waits at most a minute for `condition` to hold; returns whether it did.
template <typename Condition>
bool eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(CommandRunnerTest, SaysHowACommandEndedByItself) {
  struct Case {
    const char* command;
    const char* text;
    int shellStatus;
  };
  const Case cases[] = {
      {"exit 0", "exited with status 0", 0},
      {"exit 3", "exited with status 3", 3},
      {"kill -SEGV $$", "ended by SIGSEGV (Segmentation fault)", 128 + SIGSEGV},
      // Standard input is /dev/null, so a command that reads it ends instead of stopping.
      {"cat", "exited with status 0", 0},
      {"no-such-command-here", "exited with status 127", 127},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    auto running = startOrFail(c.command);
    ASSERT_NE(running, nullptr);
    const auto end = waitForEnd(*running);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->text(), c.text);
    EXPECT_EQ(end->shellStatus(), c.shellStatus);
    EXPECT_EQ(running->stop().text(), c.text);  // stopping an ended command changes nothing
  }
}

TEST(CommandRunnerTest, StopEndsTheWholeGroup) {
  testing::TempDir dir;
  // Even with the polite signals blocked here, as a watch blocks them, the command gets them.
  sigset_t stops, old;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  ::pthread_sigmask(SIG_BLOCK, &stops, &old);
  auto running = startUntil("sleep 300 & sleep 300 & touch " + dir / "up" + "; wait", dir / "up");
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ASSERT_NE(running, nullptr);
  const auto group = static_cast<pid_t>(running->processGroup());
  EXPECT_NE(group, ::getpgrp());
  EXPECT_FALSE(running->ended());
  const CommandEnd end = running->stop();
  EXPECT_EQ(end.text(), "ended by SIGTERM (Terminated)");
  EXPECT_FALSE(end.forced);
  EXPECT_TRUE(groupGone(group));
}

TEST(CommandRunnerTest, AGroupThatIgnoresTheTermSignalIsKilled) {
  testing::TempDir dir;
  // An ignored signal stays ignored in the sleeps the loop starts.
  auto running = startUntil("trap '' TERM; touch " + dir / "up" + "; while :; do sleep 1; done", dir / "up");
  ASSERT_NE(running, nullptr);
  const auto group = static_cast<pid_t>(running->processGroup());
  const CommandEnd end = running->stop(200ms);
  EXPECT_TRUE(end.forced);
  EXPECT_EQ(end.text(), "ended by SIGKILL (Killed) after it ignored SIGTERM for 200 ms");
  EXPECT_TRUE(groupGone(group));
}

// Stopping without waiting: a command that ends on SIGTERM is over at the next step; one that
// ignores it is left running until the step that forces it.
TEST(CommandRunnerTest, AStopInStepsNeverWaitsOutTheGrace) {
  testing::TempDir dir;
  for (const bool ignores : {false, true}) {
    SCOPED_TRACE(ignores ? "ignores SIGTERM" : "ends on SIGTERM");
    const std::string up = dir / (ignores ? "up-ignoring" : "up-polite");
    auto running = startUntil(std::string(ignores ? "trap '' TERM; " : "") + "touch " + up +
                                  "; while :; do sleep 1; done",
                              up);
    ASSERT_NE(running, nullptr);
    const auto group = static_cast<pid_t>(running->processGroup());
    running->requestStop();
    std::optional<CommandEnd> end;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!(end = running->stopStep(false, 200ms)) && std::chrono::steady_clock::now() < deadline) {
      if (ignores) break;
      std::this_thread::sleep_for(10ms);
    }
    if (ignores) {
      EXPECT_FALSE(end);
      EXPECT_FALSE(groupGone(group));
      end = running->stopStep(true, 200ms);
      ASSERT_TRUE(end);
      EXPECT_EQ(end->text(), "ended by SIGKILL (Killed) after it ignored SIGTERM for 200 ms");
    } else {
      ASSERT_TRUE(end);
      EXPECT_EQ(end->text(), "ended by SIGTERM (Terminated)");
    }
    EXPECT_TRUE(groupGone(group));
  }
}

TEST(CommandRunnerTest, ProcessesLeftByAnEndedShellAreStoppedToo) {
  testing::TempDir dir;
  auto running = startUntil("sleep 300 & touch " + dir / "up", dir / "up");
  ASSERT_NE(running, nullptr);
  const auto end = waitForEnd(*running);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->text(), "exited with status 0");
  EXPECT_TRUE(running->groupAlive());  // the sleep
  const auto group = static_cast<pid_t>(running->processGroup());
  EXPECT_EQ(running->stop().text(), "exited with status 0");
  EXPECT_TRUE(groupGone(group));
}

TEST(CommandRunnerTest, DroppingTheCommandEndsIt) {
  testing::TempDir dir;
  auto running = startUntil("touch " + dir / "up" + "; sleep 300", dir / "up");
  ASSERT_NE(running, nullptr);
  const auto group = static_cast<pid_t>(running->processGroup());
  running.reset();
  EXPECT_TRUE(groupGone(group));
}

// What the command writes on its kept standard error is read without waiting, all of it, and
// the pipe is told closed once every writer is gone; without keepErrors nothing is kept.
TEST(CommandRunnerTest, KeptErrorsAreReadWithoutWaiting) {
  testing::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "go").c_str(), 0600), 0);
  std::string err;
  auto running = RunningCommand::start("echo first >&2; touch " + dir / "up" + "; read line < " + dir / "go" +
                                           "; echo second >&2; exec 2>&-; sleep 300",
                                       &err, /*keepErrors=*/true);
  ASSERT_NE(running, nullptr) << err;
  ASSERT_NE(running->errorWait(), kNoWait);
  waitForFile(dir / "up");
  std::string text;
  bool closed = false;
  ASSERT_TRUE(eventually([&] {
    text += running->readErrors(&closed);
    return text == "first\n";
  })) << text;
  EXPECT_FALSE(closed);
  EXPECT_EQ(running->readErrors(&closed), "");  // nothing new: no wait
  EXPECT_FALSE(closed);
  std::ofstream(dir / "go") << "go\n";
  EXPECT_TRUE(eventually([&] {
    text += running->readErrors(&closed);
    return closed;
  }));
  EXPECT_EQ(text, "first\nsecond\n");
  EXPECT_FALSE(running->ended());  // closed by the command, which still runs

  auto silent = startOrFail("echo unkept >/dev/null 2>&1");
  ASSERT_NE(silent, nullptr);
  EXPECT_EQ(silent->errorWait(), kNoWait);
  EXPECT_EQ(silent->readErrors(&closed), "");
}

// A process that left the command's group or session (a daemon) is re-parented to this
// process when its parent ends; stopping the command ends it and collects it, with SIGKILL
// when it ignores SIGTERM, whether the command's shell is still running or not.
TEST(CommandRunnerTest, ProcessesThatLeftTheGroupAreEndedAndCollected) {
  struct Case {
    const char* name;
    std::string daemon;  ///< a command line that writes its process id into "$0" and stays
    bool shellEnds;      ///< the command's shell exits before the stop
    bool forced;
  };
  const std::string stays = "echo $$ > \"$0\"; exec sleep 300";
  const Case cases[] = {
      {"setsid", "setsid sh -c '" + stays + "' \"$1\" &", false, false},
      {"double fork and setsid", "(setsid sh -c '" + stays + "' \"$1\" &)", false, false},
      {"double fork, the shell gone", "(setsid sh -c '" + stays + "' \"$1\" &)", true, false},
      {"ignores SIGTERM", "(setsid sh -c 'trap \"\" TERM; " + stays + "' \"$1\" &)", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const std::string pidFile = dir / "daemon";
    const std::string script = c.daemon + (c.shellEnds ? "" : "\nexec sleep 300");
    auto running = startOrFail("set -- " + pidFile + "\n" + script);
    ASSERT_NE(running, nullptr);
    const pid_t daemon = pidFrom(pidFile);
    ASSERT_GT(daemon, 0);
    if (c.shellEnds) {
      ASSERT_TRUE(waitForEnd(*running));
    }
    const CommandEnd end = running->stop(200ms);
    EXPECT_EQ(end.forced, c.forced);
    EXPECT_TRUE(collected(daemon));
  }
}

// A process the command left behind that ends by itself is collected, not left a zombie.
TEST(CommandRunnerTest, ALeftBehindProcessThatEndsIsCollected) {
  testing::TempDir dir;
  auto running = startUntil("(setsid sh -c 'echo $$ > " + dir / "daemon" + "; sleep 0.2' &); sleep 300",
                            dir / "daemon");
  ASSERT_NE(running, nullptr);
  const pid_t daemon = pidFrom(dir / "daemon");
  ASSERT_GT(daemon, 0);
  EXPECT_TRUE(eventually([&] {
    RunningCommand::collectLeftBehind();
    return collected(daemon);
  }));
  EXPECT_FALSE(running->ended());
}

// The command's shell is killed when the program that started it is killed outright.
TEST(CommandRunnerTest, TheShellEndsWithItsStarter) {
  testing::TempDir dir;
  const std::string pidFile = dir / "shell";
  const pid_t starter = ::fork();
  ASSERT_GE(starter, 0);
  if (starter == 0) {
    std::string err;
    // Not `exec`: the shell itself must be the one that ends.
    auto running = RunningCommand::start("echo $$ > " + pidFile + "; sleep 300; :", &err);
    for (;;) ::pause();
  }
  const pid_t shell = pidFrom(pidFile);
  ::kill(starter, SIGKILL);
  ::waitpid(starter, nullptr, 0);
  ASSERT_GT(shell, 0);
  EXPECT_TRUE(eventually([&] { return ended(shell); }));
  ::kill(-shell, SIGKILL);  // its sleep, which the death signal does not reach
  RunningCommand::collectLeftBehind();
}

}  // namespace
}  // namespace varnick
