// The board's ROM split table and the three split actions that cut a loaded image into ROM files.
#pragma once

#include <array>
#include <cstddef>
#include <span>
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

/// The three split actions, in the order of their buttons.
enum class SplitKind { MainCode, PageHi, Sound };

/// Returns the rows of the split table that `kind` writes, in the order it writes them.
std::span<const RomRow> romRows(SplitKind kind);

inline constexpr std::size_t kWindowSize = 8192;
inline constexpr std::size_t kPagedRomSize = 2 * kWindowSize;
inline constexpr std::size_t kMaxTargetDirectoryLength = 511;

/// What became of one row of a split.
struct RowOutcome {
  std::string fileName;
  unsigned long imageAddress = 0;
  bool written = false;
  std::string error;  ///< Why the row was not written; empty when it was.
  Placement placement = Placement::WholeFile;
};

/// What one split action did: the loader message and, when the load was "OK", each row.
struct SplitResult {
  std::string loaderMessage;
  std::vector<RowOutcome> rows;

  /// Returns true when the loader answered "OK".
  bool loaded() const { return loaderMessage == "OK"; }
  /// Returns true when the load was "OK" and every row was written.
  bool complete() const;
  /// Returns one line for a person: the loader message itself when the load failed, else which
  /// ROM files were written and which were not, with the reason, e.g.
  /// "Wrote 136021.107, 136021.208." or
  /// "Wrote 136021.107. Not written: 136021.208 (cannot replace /roms/136021.208: Is a directory)."
  std::string summary() const;
};

/// The three split actions. One instance per run of the program: it holds the paged ROM buffer
/// that SplitMainCode and SplitMPageHi share, zero when the instance is made.
///
/// An action loads its source through the loader; any answer but "OK" ends it with nothing
/// written. Otherwise each row is written in table order, a failed row not stopping the next.
/// A ROM file is replaced whole and atomically (new content in a temporary file in the target
/// directory, flushed, renamed over), so a failed row leaves the old file exactly as it was.
/// The file path is the target directory, "/", the file name; an empty target, or one longer
/// than kMaxTargetDirectoryLength, is refused and every row reports it.
///
/// The paged ROM row reads the existing file's first 16 KiB into the buffer (a shorter file
/// fills only its leading bytes), puts the image window into its own half and writes the
/// buffer followed by any bytes the old file had beyond 16 KiB. The half is replaced even when
/// the row fails, so a later run of the other action into a usable target still pairs it.
/// Not thread-safe: the loader's image is one per process.
class RomSplitter {
 public:
  /// Loads `source` and, when the loader answers "OK", writes the main-code ROM files into
  /// `targetDirectory` (the low page of the paged ROM and four whole files).
  SplitResult SplitMainCode(const std::string& source, const std::string& targetDirectory);
  /// Loads `source` and, when "OK", writes the high page of the paged ROM.
  SplitResult SplitMPageHi(const std::string& source, const std::string& targetDirectory);
  /// Loads `source` and, when "OK", writes the two sound ROM files.
  SplitResult SplitSound(const std::string& source, const std::string& targetDirectory);

  /// Returns the paged ROM buffer: the low page in its first 8 KiB, the high page after it.
  const std::array<unsigned char, kPagedRomSize>& pagedRom() const { return pagedRom_; }

 private:
  std::array<unsigned char, kPagedRomSize> pagedRom_{};
};

}  // namespace varnick
