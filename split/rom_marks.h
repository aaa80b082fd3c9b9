// What the window shows about each ROM file of its target directory: its identity on demand,
// and how it compares with the one reference set the window remembers.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "rom_compare.h"
#include "rom_split.h"

namespace varnick {

/// One ROM file as the window lists it.
struct RomMark {
  std::string fileName;
  std::string description;  ///< As the emulator lists it (see romDescription); empty when unread.
  std::string reference;    ///< The mark (see referenceMark): "= reference", "≠ reference (N
                            ///< bytes)", "not in reference", or empty without a reference set.
  std::string problem;      ///< Why the file or the reference set could not be read, or what
                            ///< the reference set holds twice.
  /// How it compares with the reference set; nothing without one, or when either is unread.
  std::optional<RomComparison::Verdict> verdict;
  std::string difference;   ///< How the file differs from the reference's (see comparisonText),
                            ///< with where and the reference's CRC32; empty unless it differs.
};

/// Returns true when this build can hash ROM files and read reference sets.
bool romMarksBuilt();

/// Returns a mark for each ROM file of the split table that is in `targetDirectory` under the
/// names `names` chooses there (see chooseRomNames), in table order, compared with the reference
/// set at `referencePath` (a directory or a zip archive; none when empty) by part number. A set
/// that cannot be read leaves `reference` empty and says why in `problem`.
std::vector<RomMark> romMarks(const std::string& targetDirectory, const std::string& referencePath,
                              NamesChoice names);

}  // namespace varnick
