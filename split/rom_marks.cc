/*
 * Turns the split table into a list of marks, one for each table file found in the target
 * directory. The reference set is opened once, before the loop, with the full list of names; each
 * file is then read, hashed and compared with the bytes the set holds. A failure never ends the
 * run but becomes text in a mark.
 */
#include "rom_marks.h"

#include <algorithm>

#include "atomic_file.h"
#include "loop_presenter.h"
#include "reference_set.h"
#include "rom_compare.h"
#include "rom_identity.h"
#include "rom_names.h"
#include "rom_split.h"

namespace varnick {

bool romMarksBuilt() { return true; }

std::vector<RomMark> romMarks(const std::string& targetDirectory, const std::string& referencePath,
                              NamesChoice choice) {
  const std::optional<RomNames> chosen = namesOf(choice);
  const RomNames names = chosen ? *chosen : chooseRomNames(targetDirectory).names;
  std::vector<std::string> tableNames;
  for (const RomRow& row : tableRoms()) tableNames.push_back(row.fileName(names));
  ReferenceSet reference;
  std::string referenceProblem;
  // An empty path leaves both the flag false and the problem text empty, so having no set is not
  // reported as an error.
  const bool haveReference =
      !referencePath.empty() && reference.open(referencePath, tableNames, &referenceProblem);
  std::vector<RomMark> marks;
  for (const std::string& name : tableNames) {
    const std::string path = targetDirectory + "/" + name;
    std::string bytes;
    std::string why;
    const ReadStatus status = readRomFile(path, &bytes, &why);
    // An absent file gets no mark; one that exists but is refused, say at 67108865 bytes, is
    // listed with the reason.
    if (status == ReadStatus::NotFound) continue;
    RomMark mark;
    mark.fileName = name;
    if (status != ReadStatus::Okay) {
      mark.problem = why;
    } else {
      mark.description = romDescription(romIdentity(name, bytes));
      if (haveReference) {
        const RomComparison comparison = compareWithReference(bytes, reference.find(name));
        mark.reference = referenceMark(comparison);
        mark.verdict = comparison.verdict;
        // Every name listed comes from the split table.
        const RomRow* row = romRowOfPart(name);
        if (comparison.verdict == RomComparison::Verdict::Differs && row)
          mark.difference = comparisonText(comparison, *row, "the reference");
      }
      // Empty when the set opened; otherwise the same text goes on every file that was read.
      mark.problem = referenceProblem;
      // What the set holds twice is told on the file it is about.
      for (const ReferenceSet::Warning& warning : reference.warnings())
        if (warning.name == name) mark.problem += (mark.problem.empty() ? "" : "; ") + warning.text;
    }
    marks.push_back(std::move(mark));
  }
  return marks;
}

}  // namespace varnick
