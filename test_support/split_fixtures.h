// Helpers useful for the tests of split/, window/ and cli/: small files, S-record sources, a small
// disk, special files, starting a program and waiting for it with a bound.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <sys/types.h>
#include <unistd.h>  // environ
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "temp_dir.h"

namespace varnick::testing {

using test_support::TempDir;

/// A tmpfs of `kilobytes` mounted on a new directory, unmounted again at the end.
class SmallDisk {
 public:
  explicit SmallDisk(int kilobytes);
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  ~SmallDisk();

  /// Returns false (and why in `reason()`) when no file system could be mounted here.
  bool mounted() const { return mounted_; }
  const std::string& reason() const { return reason_; }
  const std::filesystem::path& path() const { return dir_.path(); }
  /// Makes the file system read-only; returns false when it could not.
  bool makeReadOnly() const;
  /// Fills the free space with a file named "filler", so the next write finds the disk full.
  void fill() const;

 private:
  TempDir dir_;
  bool mounted_ = false;
  std::string reason_;
};

/// Returns the bytes of the file at `path`; fails the test when it cannot be read.
std::string readBytes(const std::string& path);
/// Writes `bytes` to the file at `path`, replacing it; fails the test when it cannot.
void writeBytes(const std::string& path, const std::string& bytes);

/// Returns one S1 record line (with its line feed) giving `data` at `address`.
std::string s1Record(std::uint16_t address, const std::vector<std::uint8_t>& data);

/// Bytes of a source file by start address.
using Blocks = std::map<std::uint16_t, std::vector<std::uint8_t>>;

/// Returns `record` (one S1 line) with its checksum off by one.
std::string withWrongChecksum(std::string record);

/// Returns an S-record source that gives each block of `blocks` (start address -> bytes) in
/// records of 32 bytes, with an S9 end record.
std::string sRecordSource(const Blocks& blocks);

/// Returns `size` bytes that count up from `seed`, so every window of a test is told apart.
std::vector<std::uint8_t> pattern(std::size_t size, std::uint8_t seed);

/// Writes a main-code, a page-Hi and a sound source to the given paths, each filling every
/// window of its split with its own pattern (seeds 1, 2, 6, 7, 8; 3; 4, 5), so each splits with
/// no warning.
void writeFullSources(const std::string& main, const std::string& pageHi, const std::string& sound);

/// A test's temporary folder with the paths of a main-code, a page-Hi and a sound source in
/// it (not yet written) and its ROM directory "roms" (made).
class SplitSourcesTest : public ::testing::Test {
 protected:
  SplitSourcesTest() { std::filesystem::create_directory(roms_); }

  TempDir dir_;
  const std::string main_ = dir_ / "main.s19";
  const std::string pageHi_ = dir_ / "hi.s19";
  const std::string sound_ = dir_ / "sound.s19";
  const std::string roms_ = dir_ / "roms";
};

/// Returns the 8 KiB window at `address` that loading `blocks` (start address -> bytes) puts
/// into the image: their bytes, and 0xFF where they give none.
std::string imageWindow(const Blocks& blocks, unsigned address);

/// Where a child's standard output or error goes: the file `path` (made anew), or else the
/// open descriptor `fd`.
struct Sink {
  std::string path;
  int fd = -1;
};

/// Starts `words` (the program, then its arguments) with the environment `environment`,
/// standard output to `out` and standard error to `err`. Returns its process id; fails the test
/// and returns -1 when it cannot be started.
pid_t startProcess(const std::vector<std::string>& words, const Sink& out, const Sink& err,
                   char* const* environment = environ);

/// Starts the program `argv[0]` with `argv`, its output and errors going to the file `output`.
/// Returns its process id; fails the test and returns -1 when it cannot be started.
pid_t startProgram(const std::vector<std::string>& argv, const std::string& output);

using test_support::kProgramLimit;
using test_support::waitForProgram;

/// Files that a ROM name may turn out to be and that must be neither read nor replaced.
enum class SpecialFile { Fifo, CharDevice, EndlessDevice, Socket, Directory, DanglingLink };

/// Returns a name for `kind` in test output.
const char* specialFileName(SpecialFile kind);

/// Makes a file of `kind` at `path`. A device is linked to: one made with mknod in `store`
/// when the test may, else /dev/null (or /dev/zero for EndlessDevice); a dangling link names a
/// missing file in `store`. Fails the test when it cannot.
void makeSpecialFile(SpecialFile kind, const std::string& path, const std::filesystem::path& store);

/// Returns what `path` is, as text: its type, identity and size, and those of the file a link
/// leads to; equal texts before and after a split show that it left the file alone.
std::string fileIdentity(const std::string& path);

/// Runs `action`, and ends the test program with a message when it has not returned within
/// `limit`: a call blocked in the kernel cannot be stopped from inside.
void runWithin(std::chrono::seconds limit, const std::function<void()>& action);

}  // namespace varnick::testing
