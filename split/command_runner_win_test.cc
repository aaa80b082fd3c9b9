// The command runner on Windows: cmd.exe's statuses, the words for a crash, a kept error
// output, and the whole tree ended, politely or after the grace.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "command_runner.h"
#include "temp_dir.h"

namespace varnick {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<RunningCommand> startOrFail(const std::string& command, bool keepErrors = false) {
  std::string err;
  auto running = RunningCommand::start(command, &err, keepErrors);
  EXPECT_NE(running, nullptr) << err;
  return running;
}

/// Waits at most a minute for the command's shell to end; returns how it ended.
std::optional<CommandEnd> waitForEnd(RunningCommand& running) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto end = running.ended()) return end;
    ::WaitForSingleObject(reinterpret_cast<HANDLE>(running.endWait()), 100);
  }
  ADD_FAILURE() << running.command() << " did not end";
  return std::nullopt;
}

/// Waits at most a minute for `condition` to hold; returns whether it did.
template <typename Condition>
bool eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

/// Returns true when no process has the id `pid` any more (or it has ended).
bool gone(DWORD pid) {
  const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (!process) return true;
  const bool ended = ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  ::CloseHandle(process);
  return ended;
}

/// Starts the stand-in emulator (which starts a child of its own) and returns its process id
/// and its child's, read from the file it writes into `dir` once both run.
std::pair<DWORD, DWORD> startedStandIn(const std::filesystem::path& dir) {
  std::pair<DWORD, DWORD> pids{0, 0};
  EXPECT_TRUE(eventually([&] {
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (entry.path().extension() != ".txt") continue;
      std::ifstream file(entry.path());
      if (file >> pids.first >> pids.second) return true;
    }
    return false;
  })) << "the stand-in emulator did not start";
  return pids;
}

/// Returns the command line that starts the stand-in emulator (built beside this test) on `dir`.
std::string standIn(const test_support::TempDir& dir, const char* options = "") {
  char self[MAX_PATH];
  const DWORD length = ::GetModuleFileNameA(nullptr, self, MAX_PATH);
  const std::string folder = std::filesystem::path(std::string(self, length)).parent_path().string();
  return "\"" + folder + "\\stand-in-emulator.exe\" \"" + dir.path().string() + "\" " + options;
}

TEST(CommandRunnerWinTest, SaysHowAnEndLooks) {
  struct Case {
    CommandEnd end;
    const char* text;
  };
  const Case cases[] = {
      {{false, 0, false, {}}, "exited with status 0"},
      {{false, 3, false, {}}, "exited with status 3"},
      {{false, static_cast<int>(0xC0000005), false, {}}, "ended by an access violation (0xC0000005)"},
      {{false, static_cast<int>(0xC00000FD), false, {}}, "ended by a stack overflow (0xC00000FD)"},
      {{false, static_cast<int>(0xC000013A), false, {}}, "ended by Ctrl-C or Ctrl-Break (0xC000013A)"},
      {{false, static_cast<int>(0xC0001234), false, {}}, "ended with status 0xC0001234"},
      {{true, 1, true, 2000ms}, "ended after it ignored the request to close for 2 s"},
      {{false, 0, true, 200ms},
       "exited with status 0; processes it started were ended after ignoring the request to close for 200 ms"},
      {{true, 1, true, 2000ms, false},
       "ended after 2 s, as nothing of it could be asked to close (no window, and no console for Ctrl-Break)"},
      {{false, 0, true, 200ms, false},
       "exited with status 0; processes it started were ended after 200 ms, as none of them could be asked to "
       "close (no window, and no console for Ctrl-Break)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.end.text(), c.text);
    EXPECT_EQ(c.end.shellStatus(), c.end.code);
  }
}

TEST(CommandRunnerWinTest, TheShellsStatusIsTheCommands) {
  for (const int status : {0, 3}) {
    auto running = startOrFail("exit " + std::to_string(status));
    ASSERT_NE(running, nullptr);
    const auto end = waitForEnd(*running);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->shellStatus(), status);
    EXPECT_EQ(end->text(), "exited with status " + std::to_string(status));
    EXPECT_EQ(running->stop().shellStatus(), status);  // stopping an ended command changes nothing
    EXPECT_FALSE(running->groupAlive());
  }
}

TEST(CommandRunnerWinTest, KeptErrorsAreReadWithoutWaiting) {
  auto running = startOrFail("echo first>&2", /*keepErrors=*/true);
  ASSERT_NE(running, nullptr);
  EXPECT_EQ(running->errorWait(), kNoWait);
  std::string text;
  bool closed = false;
  EXPECT_TRUE(eventually([&] {
    text += running->readErrors(&closed);
    return closed;
  }));
  EXPECT_EQ(text, "first\r\n");
  EXPECT_EQ(running->readErrors(&closed), "");
  EXPECT_TRUE(closed);

  auto unkept = startOrFail("exit 0");
  ASSERT_NE(unkept, nullptr);
  EXPECT_EQ(unkept->readErrors(&closed), "");
}

/// Returns true when the programs run under wine rather than Windows.
bool underWine() { return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// The command and the child it started are ended together: the job holds both. One that
// ignores the polite request is ended after the grace, and its end says whether it could be
// asked at all (a console program gets Ctrl-Break only on this program's console).
TEST(CommandRunnerWinTest, StopEndsTheWholeTree) {
  for (const bool ignores : {false, true}) {
    SCOPED_TRACE(ignores ? "ignores the request" : "polite");
    test_support::TempDir dir;
    auto running = startOrFail(standIn(dir, ignores ? "--ignore-break" : ""));
    ASSERT_NE(running, nullptr);
    const auto [emulator, child] = startedStandIn(dir.path());
    ASSERT_NE(emulator, 0u);
    EXPECT_TRUE(running->groupAlive());
    EXPECT_FALSE(running->ended());
    const CommandEnd end = running->stop(500ms);
    EXPECT_TRUE(gone(emulator));
    EXPECT_TRUE(gone(child));
    EXPECT_FALSE(running->groupAlive());
    if (end.forced) {
      EXPECT_EQ(end.text(), end.asked ? "ended after it ignored the request to close for 500 ms"
                                      : "ended after 500 ms, as nothing of it could be asked to close (no "
                                        "window, and no console for Ctrl-Break)");
    }
    if (ignores) {
      EXPECT_TRUE(end.forced);
    }
  }
}

// A console program that is asked (Ctrl-Break, on a console this program shares) ends by itself
// within the grace, its child with it.
TEST(CommandRunnerWinTest, AConsoleProgramEndsWhenAsked) {
  test_support::TempDir dir;
  auto running = startOrFail(standIn(dir));
  ASSERT_NE(running, nullptr);
  const auto [emulator, child] = startedStandIn(dir.path());
  // Asked, it is gone in moments; not asked, it is ended after this grace.
  const CommandEnd end = running->stop(3s);
  EXPECT_TRUE(gone(emulator));
  EXPECT_TRUE(gone(child));
  if (!end.asked) GTEST_SKIP() << "Ctrl-Break cannot be sent here (no console, or wine, which delivers none)";
  EXPECT_FALSE(end.forced) << end.text();
}

// A window program is asked to close its windows, and may end by itself within the grace.
TEST(CommandRunnerWinTest, AWindowIsAskedToClose) {
  if (underWine() && !std::getenv("DISPLAY")) GTEST_SKIP() << "no X display for the stand-in's window";
  test_support::TempDir dir;
  auto running = startOrFail(standIn(dir, "--window"));
  ASSERT_NE(running, nullptr);
  const auto [emulator, child] = startedStandIn(dir.path());
  const CommandEnd end = running->stop(30s);
  EXPECT_FALSE(end.forced);
  EXPECT_TRUE(end.asked);
  EXPECT_EQ(end.text(), "exited with status 0");
  EXPECT_TRUE(std::filesystem::exists(dir.path() / ("closed-" + std::to_string(emulator) + ".txt")));
  EXPECT_TRUE(gone(emulator));
  EXPECT_TRUE(gone(child));
}

TEST(CommandRunnerWinTest, AStopInStepsEndsTheTreeWhenForced) {
  test_support::TempDir dir;
  auto running = startOrFail(standIn(dir, "--ignore-break"));
  ASSERT_NE(running, nullptr);
  const auto [emulator, child] = startedStandIn(dir.path());
  running->requestStop();
  EXPECT_FALSE(running->stopStep(false, 200ms));
  EXPECT_FALSE(gone(emulator));  // it ignores Ctrl-Break; its child need not
  const auto end = running->stopStep(true, 200ms);
  ASSERT_TRUE(end);
  EXPECT_TRUE(end->forced);
  EXPECT_TRUE(gone(emulator));
  EXPECT_TRUE(gone(child));
}

TEST(CommandRunnerWinTest, DroppingTheCommandEndsItsTree) {
  test_support::TempDir dir;
  auto running = startOrFail(standIn(dir));
  ASSERT_NE(running, nullptr);
  const auto [emulator, child] = startedStandIn(dir.path());
  running.reset();
  EXPECT_TRUE(gone(emulator));
  EXPECT_TRUE(gone(child));
}

// A child that outlives the shell is still the command's: it ends with the command's stop.
TEST(CommandRunnerWinTest, ProcessesLeftByAnEndedShellAreStoppedToo) {
  test_support::TempDir dir;
  auto running = startOrFail("start \"\" /b " + standIn(dir));
  ASSERT_NE(running, nullptr);
  const auto [emulator, child] = startedStandIn(dir.path());
  ASSERT_TRUE(waitForEnd(*running));
  EXPECT_TRUE(running->groupAlive());
  EXPECT_EQ(running->stop(500ms).shellStatus(), 0);
  EXPECT_TRUE(gone(emulator));
  EXPECT_TRUE(gone(child));
}

}  // namespace
}  // namespace varnick
