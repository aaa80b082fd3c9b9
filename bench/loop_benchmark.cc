// How soon the emulator starts again after a build of the three sources, through
// `varnick-split --watch --run`: a make-like writer rewrites main code, page Hi and sound code
// 100 ms apart (each closed after writing), and the time runs from the last source's close, or
// from the close of the trigger file the build touches last (--trigger), to the moment the
// stand-in emulator has started on the new ROM files (it creates a file of its own first). The
// counter `starts` says how many starts each build gave: one, or the build was not one round.
//   loop_benchmark [--benchmark_repetitions=N ...]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "records.h"
#include "temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWaitMs = 20000;
constexpr auto kBetweenFiles = std::chrono::milliseconds(100);

/// Returns S1 records filling `blocks` (start address, size), each byte changed by `seed`, and
/// the end record.
std::string source(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& blocks, std::uint8_t seed) {
  std::string text;
  std::vector<std::uint8_t> data(32);
  for (const auto& [start, size] : blocks) {
    for (std::uint32_t address = start; address < start + size; address += 32) {
      for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(address + i + seed);
      test_support::appendSRecord(text, '1', address & 0xFFFF, data);
    }
  }
  test_support::appendSRecord(text, '9', 0, {});
  return text;
}

struct Sources {
  std::string main, pageHi, sound;
};

Sources sources(std::uint8_t seed) {
  return {source({{0x6000, 0xA000}}, seed), source({{0x6000, 0x2000}}, seed + 1),
          source({{0x4000, 0x4000}}, seed + 2)};
}

void writeFile(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    throw std::runtime_error("cannot write " + path);
  ::close(fd);
}

/// varnick-split --watch --run on three sources, its output to /dev/null.
class Loop {
 public:
  explicit Loop(std::vector<std::string> words) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    words.insert(words.begin(), VARNICK_SPLIT_PATH);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, VARNICK_SPLIT_PATH, &actions, nullptr, argv.data(), environ) != 0)
      throw std::runtime_error("cannot start varnick-split");
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Loop() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

 private:
  pid_t pid_ = -1;
};

/// Counts the emulator's starts: each creates a file in the folder `starts` watches.
class Starts {
 public:
  explicit Starts(const std::string& folder) : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    if (fd_ < 0 || ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE) < 0)
      throw std::runtime_error("cannot watch " + folder);
  }
  ~Starts() { ::close(fd_); }
  Starts(const Starts&) = delete;
  Starts& operator=(const Starts&) = delete;

  /// Waits for the next start; returns when it was seen.
  Clock::time_point next() {
    for (;;) {
      if (count() > 0) return Clock::now();
      pollfd wait{fd_, POLLIN, 0};
      if (::poll(&wait, 1, kWaitMs) != 1) throw std::runtime_error("the emulator did not start");
    }
  }
  /// Returns how many starts came since asked last, without waiting.
  int count() {
    alignas(inotify_event) char buffer[4096];
    int starts = 0;
    for (ssize_t size; (size = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < size;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        ++starts;
      }
    }
    return starts;
  }

 private:
  int fd_;
};

/// One build per iteration, timed from the last close (or the trigger's) to the emulator's
/// start. `settle` is --settle's value, or empty for its default.
void buildToStart(benchmark::State& state, bool trigger, const char* settle) {
  const test_support::TempDir dir;
  const std::string roms = dir / "roms";
  const std::string started = dir / "started";
  fs::create_directory(roms);
  fs::create_directory(started);
  const std::string main = dir / "main.s19", pageHi = dir / "hi.s19", sound = dir / "sound.s19";
  const std::string done = dir / "build.done";
  Sources first = sources(0);
  writeFile(main, first.main);
  writeFile(pageHi, first.pageHi);
  writeFile(sound, first.sound);
  // The stand-in emulator: a file of its own to say it started, then it waits to be ended.
  const std::string emulator = "mktemp '" + started + "/start.XXXXXX' >/dev/null; exec sleep 1000";
  std::vector<std::string> words = {"--watch", "--main", main, "--page-hi", pageHi, "--sound", sound,
                                    "--target", roms, "--run", emulator, "--quiet"};
  if (trigger) words.insert(words.end(), {"--trigger", done});
  if (settle) words.insert(words.end(), {"--settle", settle});
  Starts starts(started);
  Loop loop(words);
  starts.next();  // the first run's start

  int builds = 0;
  int extraStarts = 0;
  for (auto _ : state) {
    const Sources next = sources(static_cast<std::uint8_t>(++builds * 3));
    writeFile(main, next.main);
    std::this_thread::sleep_for(kBetweenFiles);
    writeFile(pageHi, next.pageHi);
    std::this_thread::sleep_for(kBetweenFiles);
    writeFile(sound, next.sound);
    if (trigger) {
      std::this_thread::sleep_for(kBetweenFiles);
      writeFile(done, "");
    }
    const Clock::time_point finished = Clock::now();
    const Clock::time_point start = starts.next();
    state.SetIterationTime(std::chrono::duration<double>(start - finished).count());
    // A start more than one for the build would come within the settle time after the first.
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    extraStarts += starts.count();
    state.ResumeTiming();
  }
  state.counters["starts"] = benchmark::Counter(builds + extraStarts, benchmark::Counter::kAvgIterations);
  state.SetLabel(trigger ? "trigger's close to the emulator's start" : "last source's close to the emulator's start");
}

}  // namespace

BENCHMARK_CAPTURE(buildToStart, settleDefault, false, nullptr)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);
BENCHMARK_CAPTURE(buildToStart, trigger, true, nullptr)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);

BENCHMARK_MAIN();
