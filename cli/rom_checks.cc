#include "rom_checks.h"

#include "atomic_file.h"
#include "reference_set.h"
#include "rom_compare.h"
#include "rom_identity.h"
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

RomChecks::~RomChecks() = default;

bool RomChecks::prepare(std::string* err) {
  if (!state_->referencePath) return true;
  std::vector<std::string> names;
  for (SplitKind kind : {SplitKind::MainCode, SplitKind::PageHi, SplitKind::Sound})
    for (const RomRow& row : romRows(kind)) names.push_back(row.fileName);
  return state_->reference.open(*state_->referencePath, names, err);
}

bool RomChecks::report(const std::vector<WrittenRom>& roms, std::ostream& out) {
  ComparisonTally tally;
  for (const WrittenRom& rom : roms) {
    std::string bytes;
    std::string why;
    if (readWholeFile(rom.path, &bytes, &why) != ReadStatus::Okay) {
      // Written a moment ago; gone again only if something else took it.
      out << "  " << rom.fileName << "  cannot be read back: " << (why.empty() ? "it is gone" : why) << "\n";
      ++tally.missing;
      continue;
    }
    if (state_->hashes) out << "  " << romDescription(romIdentity(rom.fileName, bytes)) << "\n";
    if (!state_->referencePath) continue;
    const RomComparison comparison = compareRom(bytes, state_->reference.find(rom.fileName));
    tally.add(comparison);
    // Every name written comes from the split table.
    const RomRow* row = romRowNamed(rom.fileName);
    const RomRow unknown{rom.fileName.c_str(), 0, Placement::WholeFile};
    out << "  " << rom.fileName << "  " << comparisonText(comparison, row ? *row : unknown, *state_->referencePath)
        << "\n";
  }
  if (state_->referencePath) out << tally.summary(*state_->referencePath) << "\n";
  out.flush();
  return tally.anyDifference();
}

}  // namespace varnick
