/*
 * Reads back from disk each ROM file a run wrote, so the identities and comparisons tell what the
 * files now hold. A run calls prepare before its splits, which loads the reference set into State,
 * and report after them, which looks each file up there. Without a reference path, prepare and
 * warnings do nothing and report prints at most the identities.
 */
#include "rom_checks.h"

#include "atomic_file.h"
#include "reference_set.h"
#include "rom_compare.h"
#include "rom_identity.h"
#include "rom_names.h"
#include "rom_split.h"

namespace varnick {

struct RomChecks::State {
  bool hashes = false;
  std::optional<std::string> referencePath;
  ReferenceSet reference;
};

bool romChecksBuilt() { return true; }

RomChecks::RomChecks(bool hashes, std::optional<std::string> reference) : state_(new State) {
  state_->hashes = hashes;
  state_->referencePath = std::move(reference);
}

// Defined here, where State is complete: unique_ptr cannot delete the incomplete type the header
// declares.
RomChecks::~RomChecks() = default;

bool RomChecks::prepare(std::string* err) {
  // Success, not failure: a run with only --hashes must go on.
  if (!state_->referencePath) return true;
  // Asked by today's names: of two entries for one file, the one so named is used.
  std::vector<std::string> names;
  for (const RomRow& row : tableRoms()) names.push_back(row.mameName);
  return state_->reference.open(*state_->referencePath, names, err);
}

std::vector<std::string> RomChecks::warnings() const {
  std::vector<std::string> texts;
  if (!state_->referencePath) return texts;
  for (const ReferenceSet::Warning& warning : state_->reference.warnings()) texts.push_back(warning.text);
  return texts;
}

bool RomChecks::report(const std::vector<WrittenRom>& roms, std::ostream& out) {
  ComparisonTally tally;
  for (const WrittenRom& rom : roms) {
    std::string bytes;
    std::string why;
    if (readRomFile(rom.path, &bytes, &why) != ReadStatus::Okay) {
      // Written a moment ago; gone again only if something else took it.
      out << "  " << rom.fileName << "  cannot be read back: " << (why.empty() ? "it is gone" : why) << "\n";
      // Counted even without a reference, though the summary line is then left out.
      ++tally.missing;
      continue;
    }
    if (state_->hashes) out << "  " << romDescription(romIdentity(rom.fileName, bytes)) << "\n";
    if (!state_->referencePath) continue;
    const RomComparison comparison = compareWithReference(bytes, state_->reference.find(rom.fileName));
    tally.add(comparison);
    // Every name written comes from the split table.
    const RomRow* row = romRowOfPart(rom.fileName);
    // Fallback for a name the table lacks; it borrows the characters of rom.fileName, so it must
    // not outlive rom.
    const RomRow unknown{rom.fileName.c_str(), rom.fileName.c_str(), 0, Placement::WholeFile};
    out << "  " << rom.fileName << "  " << comparisonText(comparison, row ? *row : unknown, *state_->referencePath)
        << "\n";
  }
  if (state_->referencePath) out << tally.summary(*state_->referencePath) << "\n";
  out.flush();
  return tally.anyDifference();
}

}  // namespace varnick
