// One split action run and judged at once, while the loader's image still holds its source: the
// one place where a split's warnings, failing line and notes are gathered, for the window's
// panel and the command line's report alike; and a round of them, which writes all of its
// sources or none.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "rom_split.h"
#include "split_warnings.h"

namespace varnick {

/// What one split action did and what a person should know about it.
struct JudgedSplit {
  std::string source;  ///< The source file's path, as given.
  SplitResult result;
  /// When it loaded: what the load passed over, ROM files that got nothing, data no ROM file
  /// received, and the target's want of locks; none when it did not load.
  std::vector<SplitWarning> warnings;
  /// When it loaded: which ROM names were chosen and what was left (see namesNotes).
  std::vector<std::string> notes;
  /// When it did not load: the line the load stopped on; 0 when not known.
  long failingLine = 0;
};

/// Returns the reason when every ROM file of `result` failed, all for one reason (an unusable
/// target), which a report tells once (noRomFileWrittenText); nothing otherwise.
std::optional<std::string> oneReasonForEveryFile(const SplitResult& result);

/// How a split is named to its reader and how they choose the other ROM names.
struct SplitWording {
  std::string actionName;  ///< "Split Sound", "--sound": asked about when the data fits not
  std::string sourceName;  ///< the source as the warnings name it: its file name, or its path
  std::function<std::string(RomNames)> howToChoose;  ///< "give --names mame"
};

/// Runs `kind`'s split of `source` into `targetDirectory` with `splitter` and judges it before
/// anything else loads. The source is read at most once besides the load itself.
JudgedSplit runAndJudge(RomSplitter& splitter, SplitKind kind, const std::string& source,
                        const std::string& targetDirectory, const SplitWording& wording);

/// Whether a round of several sources may write some of them when another does not load.
enum class RoundRule {
  EachAlone,    ///< Every source is split; one that does not load fails alone (a plain run).
  AllOrNothing  ///< A watch round: when one does not load, the others are held back.
};

/// One source of a round, and how its reports name it.
struct RoundSource {
  SplitKind kind;
  std::string path;
  SplitWording wording;
};

/// What a round did with each of its sources.
struct RoundReport {
  struct Entry {
    SplitKind kind;
    std::string source;
    std::optional<JudgedSplit> judged;  ///< None: held back, not run (see heldBackBy).
  };
  std::vector<Entry> entries;  ///< In the order the sources were given.
  /// The source that did not load and held the others back; empty when none was held back.
  std::string heldBackBy;

  /// Returns true when every source ran and wrote every ROM file.
  bool complete() const;
};

/// Runs the splits of `sources` in their order as one run (SplitRun) into `targetDirectory`,
/// judging each while the image still holds it. Under AllOrNothing, when there are several,
/// each is loaded first; when one does not load, its report is that load's (it is not split)
/// and the others are held back, so no ROM file changes. A source rewritten between that first
/// load and its split can still fail after the others wrote theirs; the next round, which the
/// rewrite starts, mends the set.
RoundReport runRound(RomSplitter& splitter, const std::vector<RoundSource>& sources,
                     const std::string& targetDirectory, RoundRule rule);

/// Returns "no ROM file written to TARGET: REASON", the words for a split whose every ROM file
/// failed for one reason.
std::string noRomFileWrittenText(const std::string& targetDirectory, const std::string& reason);

}  // namespace varnick
