#include "rom_marks.h"

#include <algorithm>

#include "atomic_file.h"
#include "loop_presenter.h"
#include "reference_set.h"
#include "rom_compare.h"
#include "rom_identity.h"
#include "rom_split.h"

namespace varnick {

namespace {

/// Returns the names of the split table, each once, in table order.
std::vector<std::string> tableNames() {
  std::vector<std::string> names;
  for (SplitKind kind : {SplitKind::MainCode, SplitKind::PageHi, SplitKind::Sound})
    for (const RomRow& row : romRows(kind))
      if (std::find(names.begin(), names.end(), row.fileName) == names.end()) names.push_back(row.fileName);
  return names;
}

}  // namespace

bool romMarksBuilt() { return true; }

std::vector<RomMark> romMarks(const std::string& targetDirectory, const std::string& referencePath) {
  const std::vector<std::string> names = tableNames();
  ReferenceSet reference;
  std::string referenceProblem;
  const bool haveReference = !referencePath.empty() && reference.open(referencePath, names, &referenceProblem);
  std::vector<RomMark> marks;
  for (const std::string& name : names) {
    const std::string path = targetDirectory + "/" + name;
    std::string bytes;
    std::string why;
    const ReadStatus status = readWholeFile(path, &bytes, &why);
    if (status == ReadStatus::NotFound) continue;
    RomMark mark;
    mark.fileName = name;
    if (status != ReadStatus::Okay) {
      mark.problem = why;
    } else {
      mark.description = romDescription(romIdentity(name, bytes));
      if (haveReference) mark.reference = referenceMark(compareRom(bytes, reference.find(name)));
      mark.problem = referenceProblem;
    }
    marks.push_back(std::move(mark));
  }
  return marks;
}

}  // namespace varnick
