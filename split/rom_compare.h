// Compares a written ROM file with the one of a reference set, byte by byte, and says how they
// differ in the words the reports use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "rom_split.h"

namespace varnick {

/// How one ROM file compares with its reference.
struct RomComparison {
  enum class Verdict { Same, Differs, NotInReference };
  Verdict verdict = Verdict::NotInReference;
  std::uint64_t differingBytes = 0;  ///< Bytes that differ, counting those only one file has.
  std::uint64_t firstOffset = 0;     ///< Offset of the first of them.
  std::uint64_t size = 0;            ///< Size of the written file.
  std::uint64_t referenceSize = 0;   ///< Size of the reference's file.
  /// CRC32 of the reference's file, when the caller could hash it (see compareWithReference).
  std::optional<std::uint32_t> referenceCrc32;
};

/// Returns how `written` compares with `reference` (nullptr: the set has no such file).
RomComparison compareRom(std::string_view written, const std::string* reference);

/// Returns the image address that byte `offset` of `row`'s ROM file comes from, or nothing
/// when no window of the split table lands there. Both pages of the paged ROM come from the
/// same window.
std::optional<unsigned long> imageAddressAt(const RomRow& row, std::uint64_t offset);

/// Returns the comparison in words, with `referenceName` as the set is called: "same as REF",
/// "differs in N bytes, first at offset 0xNNNN (address 0xNNNN)" (with the sizes when they
/// differ, and "; the reference's CRC32 is 0123abcd" when it is known) or "not in REF".
std::string comparisonText(const RomComparison& comparison, const RomRow& row,
                           const std::string& referenceName);

/// Counts of a run's comparisons, for the summary line.
struct ComparisonTally {
  int same = 0;
  int differ = 0;
  int missing = 0;

  void add(const RomComparison& comparison);
  /// Returns true when a file differs or is missing.
  bool anyDifference() const { return differ + missing > 0; }
  /// Returns "compared with REF: 5 same, 1 differs, 1 not in REF".
  std::string summary(const std::string& referenceName) const;
};

}  // namespace varnick
