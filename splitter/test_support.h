// Helpers useful for tests: temporary directories, small files, S-record sources.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace varnick::testing {

/// A fresh directory under the system's temporary directory, removed with all it holds.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }
  /// Returns the path of `name` inside the directory, as text.
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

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
  bool MakeReadOnly() const;
  /// Fills the free space with a file named "filler", so the next write finds the disk full.
  void Fill() const;

 private:
  TempDir dir_;
  bool mounted_ = false;
  std::string reason_;
};

/// Returns the bytes of the file at `path`; fails the test when it cannot be read.
std::string ReadBytes(const std::string& path);
/// Writes `bytes` to the file at `path`, replacing it.
void WriteBytes(const std::string& path, const std::string& bytes);

/// Returns one S1 record line (with its line feed) giving `data` at `address`.
std::string S1Record(std::uint16_t address, const std::vector<std::uint8_t>& data);

/// Returns `record` (one S1 line) with its checksum off by one.
std::string WithWrongChecksum(std::string record);

/// Returns an S-record source that gives each block of `blocks` (start address -> bytes) in
/// records of 32 bytes, with an S9 end record.
std::string SRecordSource(const std::map<std::uint16_t, std::vector<std::uint8_t>>& blocks);

/// Returns `size` bytes that count up from `seed`, so every window of a test is told apart.
std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed);

}  // namespace varnick::testing
