// The board's ROM split table and the three split actions that cut a loaded image into ROM files.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace varnick {

/// Where a row's 8 KiB window goes in its ROM file.
enum class Placement { WholeFile, PagedLow, PagedHigh };

/// One ROM file of the split table: its name, the image window it is cut from and its place.
struct RomRow {
  const char* fileName;
  unsigned long imageAddress;
  Placement placement;
};

inline constexpr std::size_t kWindowSize = 8192;
inline constexpr std::size_t kPagedRomSize = 2 * kWindowSize;
inline constexpr std::size_t kMaxTargetDirectoryLength = 511;

/// What became of one row of a split.
struct RowOutcome {
  std::string fileName;
  unsigned long imageAddress = 0;
  bool written = false;
  std::string error;  ///< Why the row was not written; empty when it was.
};

/// What one split action did: the loader message and, when the load was "OK", each row.
struct SplitResult {
  std::string loaderMessage;
  std::vector<RowOutcome> rows;

  /// Returns true when the loader answered "OK".
  bool loaded() const { return loaderMessage == "OK"; }
  /// Returns true when the load was "OK" and every row was written.
  bool complete() const;
  /// Returns one line for a person: the loader message when the load failed, else which ROM
  /// files were written and which were not, with the reason.
  std::string summary() const;
};

/// The three split actions. One instance per run of the program: it holds the paged ROM buffer
/// that SplitMainCode and SplitMPageHi share, zero when the instance is made.
class RomSplitter {
 public:
  /// Loads `source` and, when the loader answers "OK", writes the main-code ROM files into
  /// `targetDirectory` (the low page of the paged ROM and four whole files).
  SplitResult SplitMainCode(const std::string& source, const std::string& targetDirectory);
  /// Loads `source` and, when "OK", writes the high page of the paged ROM.
  SplitResult SplitMPageHi(const std::string& source, const std::string& targetDirectory);
  /// Loads `source` and, when "OK", writes the two sound ROM files.
  SplitResult SplitSound(const std::string& source, const std::string& targetDirectory);

  const std::array<unsigned char, kPagedRomSize>& pagedRom() const { return pagedRom_; }

 private:
  std::array<unsigned char, kPagedRomSize> pagedRom_{};
};

}  // namespace varnick
