#include "judged_split.h"

#include "rom_names.h"
#include "source_scan.h"
#include "watch.h"

namespace varnick {

std::optional<std::string> oneReasonForEveryFile(const SplitResult& result) {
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

bool RoundReport::complete() const {
  for (const Entry& entry : entries)
    if (!entry.judged || !entry.judged->result.complete()) return false;
  return true;
}

RoundReport runRound(RomSplitter& splitter, const std::vector<RoundSource>& sources,
                     const std::string& targetDirectory, RoundRule rule) {
  RoundReport report;
  if (rule == RoundRule::AllOrNothing && sources.size() > 1) {
    for (const RoundSource& source : sources) {
      if (sourceText(source.path) != SourceText::Broken) continue;
      report.heldBackBy = source.path;
      break;
    }
  }
  const SplitRun run(splitter);
  for (const RoundSource& source : sources) {
    RoundReport::Entry& entry = report.entries.emplace_back();
    entry.kind = source.kind;
    entry.source = source.path;
    if (report.heldBackBy.empty() || source.path == report.heldBackBy)
      entry.judged = runAndJudge(splitter, source.kind, source.path, targetDirectory, source.wording);
  }
  return report;
}

std::string noRomFileWrittenText(const std::string& targetDirectory, const std::string& reason) {
  return "no ROM file written to " + targetDirectory + ": " + reason;
}

}  // namespace varnick
