/*
 * Runs splits and gathers what a reader should know of each before another load replaces the
 * image. runRound may first load its sources without splitting them, to find one that fails. It
 * then makes one entry per source: runAndJudge fills those that run, and a source that failed the
 * first pass gets that load's message and line.
 */
#include "judged_split.h"

#include <string_view>

#include "quarnel.h"
#include "rom_names.h"
#include "source_scan.h"

namespace varnick {

std::optional<std::string> oneReasonForEveryFile(const SplitResult& result) {
  // One written row rules out a shared reason, so sharedFailure is asked only when no row was
  // written.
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
  // Outside the branches, so a notice is reported whether or not the source loaded.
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
  // The load that found the source broken is its report: split again, a source whose writer
  // has just finished would write its ROM files while the others are held back.
  std::optional<JudgedSplit> heldBack;
  if (rule == RoundRule::AllOrNothing && sources.size() > 1) {
    for (const RoundSource& source : sources) {
      const char* message = ParseMotorolaFile(source.path.c_str());
      // Compared by text, not by address; a null answer counts as a failure with an empty message.
      if (message != nullptr && std::string_view(message) == QUARNEL_OK) continue;
      report.heldBackBy = source.path;
      heldBack.emplace();
      heldBack->source = source.path;
      heldBack->result.loaderMessage = message != nullptr ? message : "";
      heldBack->failingLine = failingLine(source.path, heldBack->result.loaderMessage);
      // The first failure ends the pass: with the second of three sources broken, the third is not
      // loaded here, and the first and third entries stay without a judgement.
      break;
    }
  }
  // Lives until the return, so one run spans every split below.
  const SplitRun run(splitter);
  for (const RoundSource& source : sources) {
    RoundReport::Entry& entry = report.entries.emplace_back();
    entry.kind = source.kind;
    entry.source = source.path;
    if (report.heldBackBy.empty())
      entry.judged = runAndJudge(splitter, source.kind, source.path, targetDirectory, source.wording);
    else if (source.path == report.heldBackBy)
      entry.judged = std::move(heldBack);
  }
  return report;
}

std::string noRomFileWrittenText(const std::string& targetDirectory, const std::string& reason) {
  return "no ROM file written to " + targetDirectory + ": " + reason;
}

}  // namespace varnick
