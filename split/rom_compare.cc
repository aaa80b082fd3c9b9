/*
 * Turns two byte strings into a verdict, and the verdict into a sentence and a count. compareRom
 * fills a RomComparison; comparisonText reads it together with the file's split table row, which
 * imageAddressAt uses to trace the first differing offset back to the image. compareRom leaves the
 * reference's CRC32 unset, so a caller that wants it in the text sets it between the two calls.
 * ComparisonTally adds up the verdicts of a run.
 */
#include "rom_compare.h"

#include <algorithm>
#include <cstdio>

namespace varnick {

namespace {

std::string hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%04llX", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

RomComparison compareRom(std::string_view written, const std::string* reference) {
  RomComparison comparison;
  comparison.size = written.size();
  // The default verdict is already NotInReference, so a null reference needs nothing more. An
  // empty reference file is another case: it is compared, and an empty written file is the same as
  // it.
  if (!reference) return comparison;
  comparison.referenceSize = reference->size();
  const std::size_t common = std::min(written.size(), reference->size());
  bool first = true;
  for (std::size_t i = 0; i < common; ++i) {
    if (written[i] == (*reference)[i]) continue;
    if (first) comparison.firstOffset = i;
    first = false;
    ++comparison.differingBytes;
  }
  const std::size_t longer = std::max(written.size(), reference->size());
  if (longer > common) {
    // With no mismatch in the shared part, the difference starts where the shorter file ends: 100
    // matching bytes against 8192 give offset 100 and 8092 differing bytes.
    if (first) comparison.firstOffset = common;
    comparison.differingBytes += longer - common;
  }
  comparison.verdict =
      comparison.differingBytes == 0 ? RomComparison::Verdict::Same : RomComparison::Verdict::Differs;
  return comparison;
}

std::optional<unsigned long> imageAddressAt(const RomRow& row, std::uint64_t offset) {
  const std::uint64_t span = row.placement == Placement::WholeFile ? kWindowSize : kPagedRomSize;
  if (offset >= span) return std::nullopt;
  // The remainder folds the second page onto the window: offset 0x2005 of a paged ROM at image
  // address 0x6000 gives 0x6005.
  return row.imageAddress + static_cast<unsigned long>(offset % kWindowSize);
}

std::string comparisonText(const RomComparison& comparison, const RomRow& row,
                           const std::string& referenceName) {
  switch (comparison.verdict) {
    case RomComparison::Verdict::Same:
      return "same as " + referenceName;
    case RomComparison::Verdict::NotInReference:
      return "not in " + referenceName;
    case RomComparison::Verdict::Differs:
      break;
  }
  std::string text = "differs in " + std::to_string(comparison.differingBytes) + " byte" +
                     (comparison.differingBytes == 1 ? "" : "s") + ", first at offset " +
                     hex(comparison.firstOffset);
  // An offset past the row's span has no address, as when the written file only adds bytes after a
  // full ROM.
  if (const auto address = imageAddressAt(row, comparison.firstOffset)) text += " (address " + hex(*address) + ")";
  if (comparison.size != comparison.referenceSize)
    text += "; it is " + std::to_string(comparison.size) + " bytes long, the reference's " +
            std::to_string(comparison.referenceSize);
  if (comparison.referenceCrc32) {
    // As the emulator and ROM managers write a CRC32: eight lower-case hex digits.
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", static_cast<unsigned>(*comparison.referenceCrc32));
    text += std::string("; the reference's CRC32 is ") + crc;
  }
  return text;
}

void ComparisonTally::add(const RomComparison& comparison) {
  switch (comparison.verdict) {
    case RomComparison::Verdict::Same: ++same; break;
    case RomComparison::Verdict::Differs: ++differ; break;
    case RomComparison::Verdict::NotInReference: ++missing; break;
  }
}

std::string ComparisonTally::summary(const std::string& referenceName) const {
  return "compared with " + referenceName + ": " + std::to_string(same) + " same, " + std::to_string(differ) +
         (differ == 1 ? " differs, " : " differ, ") + std::to_string(missing) + " not in " + referenceName;
}

}  // namespace varnick
