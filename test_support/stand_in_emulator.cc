/*
 * Drives a shell script through files in one folder. Each start takes the first free number,
 * records its arguments, the sound ROM and its process group, and then creates its start file
 * last, so the tests poll for that file before reading the others. A file named "quit" ends the
 * waiting script, which removes it again so that the next start can wait too.
 */
#include "stand_in_emulator.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "split_fixtures.h"

namespace varnick::testing {

StandInEmulator::StandInEmulator(const std::filesystem::path& dir) : dir_(dir / "emulator") {
  std::filesystem::remove_all(dir_);
  std::filesystem::create_directory(dir_);
  // The process group is field 5 of the stat file in /proc. It is written under another name and
  // then renamed, so a start file is complete as soon as it exists. The wait is bounded by 2400
  // sleeps of 0.05 s, about 120 s.
  writeBytes((dir_ / "emulator.sh").string(),
             "dir=$(dirname \"$0\")\n"
             "n=1; while [ -e \"$dir/start-$n\" ]; do n=$((n+1)); done\n"
             "printf '%s\\n' \"$@\" > \"$dir/args-$n\"\n"
             "cat \"$1/136021.208\" > \"$dir/rom-$n\"\n"
             "cut -d' ' -f5 /proc/$$/stat > \"$dir/group\" && mv \"$dir/group\" \"$dir/start-$n\"\n"
             "echo \"emulator $n running\"\n"
             "i=0; while [ ! -e \"$dir/quit\" ] && [ $i -lt 2400 ]; do sleep 0.05; i=$((i+1)); done\n"
             "rm -f \"$dir/quit\"\n"
             "exit 7\n");
}

std::string StandInEmulator::command(const std::string& roms) const {
  return "sh " + (dir_ / "emulator.sh").string() + " " + roms + " 'two words'";
}

bool StandInEmulator::started(int n) const { return std::filesystem::exists(file("start", n)); }

pid_t StandInEmulator::waitForStart(int n) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!started(n) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Checks once more, because the loop may also have ended at the deadline.
  if (!started(n)) {
    ADD_FAILURE() << "the emulator was not started a " << n << ". time";
    return -1;
  }
  return group(n);
}

pid_t StandInEmulator::group(int n) const {
  return started(n) ? static_cast<pid_t>(std::stol(readBytes(file("start", n)))) : -1;
}

std::string StandInEmulator::arguments(int n) const { return readBytes(file("args", n)); }

std::string StandInEmulator::soundRom(int n) const { return readBytes(file("rom", n)); }

void StandInEmulator::quit() const { writeBytes((dir_ / "quit").string(), ""); }

std::string StandInEmulator::file(const char* what, int n) const {
  std::string name = what;
  name.append("-").append(std::to_string(n));
  return (dir_ / name).string();
}

// Signal 0 sends nothing and only tests whether the group exists. Just ESRCH counts as gone: a
// refusal for lack of permission means that a process is still there.
bool groupGone(pid_t group) { return group > 0 && ::kill(-group, 0) != 0 && errno == ESRCH; }

}  // namespace varnick::testing
