/*
 * Turns one run of the splitter into a JudgedSplit: a split that loaded gets warnings and notes,
 * one that did not gets its failing line, and the splitter's notice joins the warnings in both
 * cases.
 */
#include "judged_split.h"

#include "rom_names.h"
#include "source_scan.h"

namespace varnick {

std::optional<std::string> oneReasonForEveryFile(const SplitResult& result) {
  // A single written row rules out a common reason. With none written, or no rows at all,
  // sharedFailure() decides.
  for (const RowOutcome& row : result.rows)
    if (row.written) return std::nullopt;
  return result.sharedFailure();
}

JudgedSplit runAndJudge(RomSplitter& splitter, SplitKind kind, const std::string& source,
                        const std::string& targetDirectory, const SplitWording& wording) {
  JudgedSplit judged;
  judged.source = source;
  judged.result = splitter.split(kind, source, targetDirectory);
  if (judged.result.loaded()) {
    judged.warnings = splitWarnings(kind, judged.result.names.names, wording.sourceName, wording.actionName, source);
    judged.notes = namesNotes(judged.result.names, targetDirectory, wording.howToChoose);
  } else {
    judged.failingLine = failingLine(source, judged.result.loaderMessage);
  }
  if (!judged.result.notice.empty()) judged.warnings.push_back({"", judged.result.notice, std::nullopt});
  return judged;
}

std::string noRomFileWrittenText(const std::string& targetDirectory, const std::string& reason) {
  return "no ROM file written to " + targetDirectory + ": " + reason;
}

}  // namespace varnick
