// How soon `varnick-split --watch` has the ROM files written after a 64 KiB main-code source is
// finished: from the writer's close, or from the rename that puts it in place, to the moment
// the last ROM file (136021.206) has its name in the target directory. Wall time of the whole
// path: the notification, the check that the file loads, the split and its file writes. The
// counter to_check_ms is the watch's own part: until its check load has read the source (it
// closes the file, unwritten, right after).
//   watch_benchmark [--benchmark_repetitions=N ...]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "records.h"
#include "temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kSourceSize = 64 * 1024;
constexpr const char* kLastRom = "136021.206";
constexpr int kWaitMs = 10000;

/// Returns a main-code source of S1 records from 0x6000 up, at least kSourceSize bytes of text;
/// `seed` makes each version's bytes differ.
std::string mainSource(std::uint8_t seed) {
  std::string text;
  std::vector<std::uint8_t> data(32);
  // Spread over 0x6000-0xFFFF, so every ROM file gets bytes.
  for (std::uint32_t address = 0x6000; text.size() < kSourceSize; address += 46) {
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(address + i + seed);
    test_support::appendSRecord(text, '1', address & 0xFFFF, data);
  }
  test_support::appendSRecord(text, '9', 0, {});
  return text;
}

void writeFile(const std::string& path, const std::string& bytes, bool close = true, int* fdOut = nullptr) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    throw std::runtime_error("cannot write " + path);
  if (close) {
    ::close(fd);
  } else {
    *fdOut = fd;
  }
}

/// varnick-split --watch on one main-code source, its standard output read line by line.
class Watcher {
 public:
  Watcher(const std::string& source, const std::string& target) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // No settle time: this times the path from the close to the ROM files, not the wait for more.
    std::vector<std::string> words = {VARNICK_SPLIT_PATH, "--watch", "--settle", "0", "--main", source, "--target", target};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, VARNICK_SPLIT_PATH, &actions, nullptr, argv.data(), environ) != 0)
      throw std::runtime_error("cannot start varnick-split");
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
  }
  ~Watcher() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    ::close(out_);
  }

  /// Waits until the watch has printed its `count`-th "watching" line: the run before it is over.
  void waitUntilWatching(int count) {
    while (seen_ < count) {
      pollfd wait{out_, POLLIN, 0};
      char buffer[4096];
      if (::poll(&wait, 1, kWaitMs) != 1) throw std::runtime_error("varnick-split said nothing");
      const ssize_t n = ::read(out_, buffer, sizeof buffer);
      if (n <= 0) throw std::runtime_error("varnick-split ended");
      text_.append(buffer, static_cast<std::size_t>(n));
      for (std::size_t at; (at = text_.find('\n')) != std::string::npos; text_.erase(0, at + 1))
        if (text_.compare(0, 9, "watching ") == 0) ++seen_;
    }
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string text_;
  int seen_ = 0;
};

/// Returns true when one of the notifications waiting on `watch` names `name`; reads them all.
bool named(int watch, const char* name) {
  alignas(inotify_event) char buffer[4096];
  bool found = false;
  const ssize_t size = ::read(watch, buffer, sizeof buffer);
  for (ssize_t at = 0; at < size;) {
    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    found |= event->len > 0 && std::strcmp(event->name, name) == 0;
  }
  return found;
}

/// When the watch's check load had read the source, and when the last ROM file got its name.
struct Times {
  Clock::time_point checked{};
  Clock::time_point written{};
};

/// Waits for the last ROM file's name in `romWatch`, noting the first unwritten close of the
/// source in `sourceWatch` on the way: the watch's check load (the split's own read follows).
Times waitForSplit(int romWatch, int sourceWatch) {
  Times times;
  for (;;) {
    pollfd waits[] = {{romWatch, POLLIN, 0}, {sourceWatch, POLLIN, 0}};
    if (::poll(waits, 2, kWaitMs) <= 0) throw std::runtime_error("no ROM file came");
    const Clock::time_point now = Clock::now();
    if ((waits[1].revents & POLLIN) && named(sourceWatch, "main.s19") && times.checked == Clock::time_point{})
      times.checked = now;
    if ((waits[0].revents & POLLIN) && named(romWatch, kLastRom)) {
      times.written = now;
      return times;
    }
  }
}

/// One finished change per iteration, timed from `finish` to the last ROM file's name.
void watchLatency(benchmark::State& state, bool byRename) {
  const test_support::TempDir dir;
  const std::string source = dir / "main.s19";
  const std::string roms = dir / "roms";
  fs::create_directory(roms);
  writeFile(source, mainSource(0));
  Watcher watcher(source, roms);
  watcher.waitUntilWatching(1);
  const int romWatch = ::inotify_init1(IN_CLOEXEC);
  ::inotify_add_watch(romWatch, roms.c_str(), IN_MOVED_TO | IN_CREATE);
  const int sourceWatch = ::inotify_init1(IN_CLOEXEC);
  ::inotify_add_watch(sourceWatch, dir.path().c_str(), IN_CLOSE_NOWRITE);
  double toCheck = 0;

  int run = 1;
  for (auto _ : state) {
    const std::string bytes = mainSource(static_cast<std::uint8_t>(run));
    Clock::time_point finished;
    if (byRename) {
      writeFile(source + ".new", bytes);
      finished = Clock::now();
      fs::rename(source + ".new", source);
    } else {
      int fd = -1;
      writeFile(source, bytes, false, &fd);
      finished = Clock::now();
      ::close(fd);
    }
    const Times times = waitForSplit(romWatch, sourceWatch);
    state.SetIterationTime(std::chrono::duration<double>(times.written - finished).count());
    toCheck += std::chrono::duration<double, std::milli>(times.checked - finished).count();
    watcher.waitUntilWatching(++run);
    // The split's own reads of the source are not the next change's check.
    for (pollfd wait{sourceWatch, POLLIN, 0}; ::poll(&wait, 1, 0) == 1;) named(sourceWatch, "");
  }
  state.counters["to_check_ms"] = benchmark::Counter(toCheck, benchmark::Counter::kAvgIterations);
  ::close(romWatch);
  ::close(sourceWatch);
  state.SetLabel("64 KiB source, close or rename to last ROM file");
}

}  // namespace

BENCHMARK_CAPTURE(watchLatency, byRename, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);
BENCHMARK_CAPTURE(watchLatency, byClose, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);

BENCHMARK_MAIN();
