// Helper useful for tests of --run and the window's emulator loop: a stand-in emulator.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace varnick::testing {

/// A shell script that stands in for the emulator. Each start records its arguments, the bytes
/// of the sound ROM file 136021.208 it sees in the directory given as its first argument, and
/// its process group, in files numbered by the start; then says "emulator N running" on
/// standard output and waits until quit() (then it exits with status 7) or two minutes pass.
class StandInEmulator {
 public:
  /// Writes the script into a new folder "emulator" of `dir`.
  explicit StandInEmulator(const std::filesystem::path& dir);

  /// Returns the command line that starts it on the ROM files in `roms`, with a second argument
  /// "two words".
  std::string command(const std::string& roms) const;
  /// Returns true once the `n`-th start has recorded everything.
  bool started(int n) const;
  /// Returns the process group of the `n`-th start, or -1 when it has not started.
  pid_t group(int n) const;
  /// Waits at most a minute for the `n`-th start; returns its process group, or -1 (and fails
  /// the test) when it did not come.
  pid_t waitForStart(int n) const;
  /// Returns the arguments of the `n`-th start, one a line.
  std::string arguments(int n) const;
  /// Returns the bytes of 136021.208 that the `n`-th start saw.
  std::string soundRom(int n) const;
  /// Makes the running stand-in exit by itself, with status 7.
  void quit() const;

 private:
  std::string file(const char* what, int n) const;
  std::filesystem::path dir_;
};

/// Returns true when no process of the process group `group` is left.
bool groupGone(pid_t group);

}  // namespace varnick::testing
