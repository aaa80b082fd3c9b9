// --hashes and --compare: the identity of each ROM file a run wrote, and how it compares with a
// reference set. A build without the hashing and zip libraries has none of it (rom_checks_none.cc).
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace varnick {

/// One ROM file a run wrote.
struct WrittenRom {
  std::string fileName;  ///< "136021.102.1hj"
  std::string path;      ///< where it was written
};

/// Returns true when this build can hash ROM files and read reference sets.
bool romChecksBuilt();

/// The checks the command line asks for, run after each run's splits.
class RomChecks {
 public:
  /// `hashes`: print each file's identity; `reference`: the set to compare with, if any.
  RomChecks(bool hashes, std::optional<std::string> reference);
  ~RomChecks();
  RomChecks(const RomChecks&) = delete;
  RomChecks& operator=(const RomChecks&) = delete;

  /// Reads the reference set (anew: it may have changed since the last run). Returns false and
  /// says why in *err; the run should then write nothing.
  bool prepare(std::string* err);
  /// Returns what the reference set holds twice, as read by the last prepare, one line a file.
  std::vector<std::string> warnings() const;
  /// Prints the identity and the comparison of each of `roms` on `out`, and a summary line of
  /// the comparisons. Returns true when a file differs from the reference or is not in it. The
  /// reference's file is the one of the same part number, whatever the names.
  bool report(const std::vector<WrittenRom>& roms, std::ostream& out);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace varnick
