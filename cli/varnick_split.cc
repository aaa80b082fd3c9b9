// varnick-split: the split actions of the Varnick window, for makefiles and scripts.
#include <getopt.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "command_loop.h"
#include "judged_split.h"
#include "load_explain.h"
#include "rom_checks.h"
#include "rom_names.h"
#include "rom_split.h"
#include "source_scan.h"
#include "split_warnings.h"
#include "standard_output.h"
#include "stop_signals.h"
#include "version.h"
#include "watch.h"

namespace {

using varnick::SplitKind;
using namespace varnick::cli;

constexpr const char* kUsage =
    "Usage: varnick-split [OPTIONS] [--main FILE] [--page-hi FILE] [--sound FILE]\n"
    "                     --target DIR\n";

/// One split the command line can ask for.
struct Action {
  SplitKind kind;
  const char* option;  ///< "--main"
  const char* what;    ///< "main code", as the report names it
};

constexpr Action kActions[] = {
    {SplitKind::MainCode, "--main", "main code"},
    {SplitKind::PageHi, "--page-hi", "page Hi"},
    {SplitKind::Sound, "--sound", "sound code"},
};

const char* placeName(varnick::Placement placement) {
  switch (placement) {
    case varnick::Placement::PagedLow:
      return "low page  ";
    case varnick::Placement::PagedHigh:
      return "high page ";
    case varnick::Placement::WholeFile:
      break;
  }
  return "whole file";
}

constexpr std::size_t kHelpColumn = 20;  // where the help text's explanations start
constexpr std::size_t kNameColumn = 16;  // the width of today's MAME names in the help

/// Returns how the command line chooses `names`, for a note.
std::string howToChoose(varnick::RomNames names) {
  return std::string("give --names ") +
         varnick::namesChoiceWord(names == varnick::RomNames::Mame ? varnick::NamesChoice::Mame
                                                                  : varnick::NamesChoice::Design);
}

/// Returns the help text; its ROM rows come from the split table itself.
std::string helpText() {
  std::ostringstream text;
  text << kUsage << "\n"
       << "Loads S-record or Intel HEX source files and cuts them into the board's 8 KiB\n"
          "ROM files in DIR, as the Varnick window's split buttons do.\n\n";
  for (const Action& action : kActions) {
    const std::string option = std::string("  ") + action.option + " FILE";
    text << option << std::string(kHelpColumn - option.size(), ' ') << action.what << ", writes:\n";
    for (const varnick::RomRow& row : varnick::romRows(action.kind)) {
      std::string place = placeName(row.placement);
      place.erase(place.find_last_not_of(' ') + 1);
      const std::string mameName = row.mameName;
      text << std::string(kHelpColumn + 2, ' ') << mameName << std::string(kNameColumn - mameName.size(), ' ')
           << varnick::formatRange(varnick::romWindow(row.imageAddress)) << "  " << place << "\n"
           << std::string(kHelpColumn + 4, ' ') << "or " << row.designName << "\n";
    }
  }
  text << "  --target DIR      the directory that receives the ROM files (it must exist)\n"
          "  --names NAMES     the ROM files' names: mame, today's MAME names\n"
          "                    (136021.102.1hj); design, the classic names of older MAME\n"
          "                    versions (136021.102); auto (the default), as the ROM files\n"
       << (varnick::romChecksBuilt() ? "                    in DIR, or in DIR.zip beside it, are named, and the classic\n"
                                       "                    names when it holds none\n"
                                     : "                    in DIR are named, and the classic names when it holds\n"
                                       "                    none\n")
       << "  --watch           after the first run, split again whenever source files\n"
          "                    change (written in place, replaced by a rename, or\n"
          "                    truncated and rewritten), in rounds: once every changed\n"
          "                    file is closed and quiet for the settle time, all are split\n"
          "                    in one run, which writes every source or none; a file\n"
          "                    that lacks its end record waits up to 5 s for the rest.\n"
          "                    Ctrl-C ends it\n"
          "  --settle MS       the settle time of --watch, in milliseconds (default 600:\n"
          "                    a build that writes its files up to half a second apart\n"
          "                    is one round)\n"
          "  --trigger FILE    with --watch, start a round only when FILE is written (a\n"
          "                    makefile touches it last), for builds slower than any\n"
          "                    settle time\n"
          "  --run COMMAND     after a run that wrote every ROM file, run COMMAND with\n"
          "                    " << commandShellWords() << " and exit with its status; with --watch, start it\n"
          "                    again after each good run, so it always runs the ROM files\n"
          "                    just written; " << commandStopWords() << " its whole process tree\n";
  // A build without the ROM checks offers none of them.
  if (varnick::romChecksBuilt()) {
    text << "  --hashes          print each ROM file written as the emulator lists it: name,\n"
            "                    size, CRC32 and SHA-1\n"
            "  --compare REF     compare each ROM file written with the one in REF, a\n"
            "                    directory or a .zip of a ROM set, byte for byte\n"
            "  --strict          exit with 1 when a split gives a warning or a ROM file\n"
            "                    differs from REF\n"
            "  -q, --quiet       print only warnings and errors, what --hashes and --compare\n"
            "                    ask for, and with --watch a line a run\n";
  } else {
    text << "  --strict          exit with 1 when a split gives a warning\n"
            "  -q, --quiet       print only warnings and errors, and with --watch a line a\n"
            "                    run\n";
  }
  text << "  -h, --help        shows this text\n"
          "      --version     shows the version\n"
          "\n"
          "The given splits run in the order main, page Hi, sound. The paged ROM\n"
          "(136021.214.1f or 136021.214) keeps the page that is not split, read under\n"
          "either name, and any bytes beyond its first 16 KiB. A ROM file is replaced\n"
          "whole or not at all; files under the other names are left as they are. Settings\n"
          "of the window are neither read nor written.\n"
          "\n"
          "Prints the loader's answer for each source and one line per ROM file. Warnings\n"
          "(a ROM file that gets no byte of its source, source data that no ROM file\n"
          "receives: probably the wrong file) go to standard error, starting with\n"
          "\"warning:\"; so do errors. Which names a split chose, the first time for DIR,\n"
          "follows its report, starting with \"note:\".\n"
          "Exit status: 0 when every source loaded and every ROM file was written, 1 when\n"
       << (varnick::romChecksBuilt()
               ? "not (or, with --strict, when there was a warning or a difference from REF, or\n"
               : "not (or, with --strict, when there was a warning, or\n")
       << "when this report could not be written), 2 for a usage error; with --run and no\n"
          "--watch, the command's status after a run that gave 0.\n";
  return text.str();
}

struct Options {
  std::optional<std::string> sources[std::size(kActions)];
  std::optional<std::string> target;
  bool help = false;
  bool version = false;
  bool quiet = false;
  bool strict = false;
  bool watch = false;
  std::chrono::milliseconds settle = varnick::SourceWatch::kDefaultSettle;  ///< --settle MS
  std::optional<std::string> trigger;  ///< --trigger FILE
  std::optional<std::string> run;      ///< --run COMMAND
  std::optional<std::string> compare;  ///< --compare REF
  bool hashes = false;
  varnick::NamesChoice names = varnick::NamesChoice::Auto;
};

/// Returns false with an error text when --run, --compare or --hashes cannot be used as given.
bool checkLoopOptions(const Options& options, std::string* error) {
  if (options.run && options.run->empty()) {
    *error = "the command of --run is empty";
    return false;
  }
  if (options.compare && options.compare->empty()) {
    *error = "the reference set of --compare is empty: give --compare DIR or --compare FILE.zip";
    return false;
  }
  if ((options.hashes || options.compare) && !varnick::romChecksBuilt()) {
    *error = "--hashes and --compare are not in this build of varnick-split";
    return false;
  }
  return true;
}

/// Returns the options, or an error text for a usage error.
std::optional<Options> parseOptions(int argc, char** argv, std::string* error) {
  // In the order of kLongOptions, which names an option given twice by its place.
  enum {
    kMain = 1, kPageHi, kSound, kTarget, kHelp, kVersion, kQuiet, kStrict, kWatch, kRun, kCompare, kHashes,
    kNames, kSettle, kTrigger
  };
  static const option kLongOptions[] = {
      {"main", required_argument, nullptr, kMain},   {"page-hi", required_argument, nullptr, kPageHi},
      {"sound", required_argument, nullptr, kSound}, {"target", required_argument, nullptr, kTarget},
      {"help", no_argument, nullptr, kHelp},         {"version", no_argument, nullptr, kVersion},
      {"quiet", no_argument, nullptr, kQuiet},       {"strict", no_argument, nullptr, kStrict},
      {"watch", no_argument, nullptr, kWatch},       {"run", required_argument, nullptr, kRun},
      {"compare", required_argument, nullptr, kCompare}, {"hashes", no_argument, nullptr, kHashes},
      {"names", required_argument, nullptr, kNames},     {"settle", required_argument, nullptr, kSettle},
      {"trigger", required_argument, nullptr, kTrigger}, {nullptr, 0, nullptr, 0},
  };
  Options options;
  std::optional<std::string> names;
  std::optional<std::string> settle;
  opterr = 0;
  optind = 1;
  // "+" stops at the first operand, so a stray operand is reported instead of moved aside.
  for (int c; (c = getopt_long(argc, argv, "+:hq", kLongOptions, nullptr)) != -1;) {
    std::optional<std::string>* slot = nullptr;
    switch (c) {
      case kMain:
      case kPageHi:
      case kSound:
        slot = &options.sources[c - kMain];
        break;
      case kTarget:
        slot = &options.target;
        break;
      case kRun:
        slot = &options.run;
        break;
      case kCompare:
        slot = &options.compare;
        break;
      case kNames:
        slot = &names;
        break;
      case kSettle:
        slot = &settle;
        break;
      case kTrigger:
        slot = &options.trigger;
        break;
      case kHashes:
        options.hashes = true;
        continue;
      case 'h':
      case kHelp:
        options.help = true;
        continue;
      case kVersion:
        options.version = true;
        continue;
      case 'q':
      case kQuiet:
        options.quiet = true;
        continue;
      case kStrict:
        options.strict = true;
        continue;
      case kWatch:
        options.watch = true;
        continue;
      case ':':
      default:
        // optopt is the letter of an unknown short option, the value of a long option that
        // lacks its value or was given one it does not take (`--quiet=yes`; some getopt_long
        // return ':' for that too), or 0 for an unknown long option; for a long option the word
        // just read is what the user typed.
        if (optopt >= kMain && optopt <= kTrigger && kLongOptions[optopt - 1].has_arg == no_argument) {
          *error = std::string("option '") + argv[optind - 1] + "' takes no value";
        } else if (c == ':') {
          *error = std::string("option '") + argv[optind - 1] + "' needs a value";
        } else {
          *error = "unknown option '" +
                   (optopt != 0 ? std::string("-") + static_cast<char>(optopt) : std::string(argv[optind - 1])) +
                   "'";
        }
        return std::nullopt;
    }
    if (slot->has_value()) {
      *error = std::string("option '--") + kLongOptions[c - 1].name + "' given twice";
      return std::nullopt;
    }
    *slot = optarg;
  }
  if (names) {
    const auto choice = varnick::namesChoiceFromWord(*names);
    if (!choice) {
      *error = "--names takes auto, mame or design, not '" + *names + "'";
      return std::nullopt;
    }
    options.names = *choice;
  }
  if (settle) {
    const auto milliseconds = varnick::settleTimeFromText(*settle);
    if (!milliseconds) {
      *error = "--settle takes a time in milliseconds from 0 to " +
               std::to_string(varnick::SourceWatch::kMaxSettle.count()) + ", not '" + *settle + "'";
      return std::nullopt;
    }
    options.settle = *milliseconds;
  }
  if (options.help || options.version) return options;
  if (settle && !options.watch) {
    *error = "--settle is the wait of --watch: give --watch too";
    return std::nullopt;
  }
  if (options.trigger && !options.watch) {
    *error = "--trigger starts the rounds of --watch: give --watch too";
    return std::nullopt;
  }
  if (options.trigger && options.trigger->empty()) {
    *error = "the file of --trigger is empty: give --trigger FILE";
    return std::nullopt;
  }
  for (const auto& source : options.sources) {
    if (options.trigger && source == options.trigger) {
      *error = "--trigger " + *options.trigger + " is a source: give a file the build writes when it is done";
      return std::nullopt;
    }
  }
  if (optind < argc) {
    *error = std::string("unexpected argument '") + argv[optind] + "'";
    return std::nullopt;
  }
  bool anySource = false;
  for (const auto& source : options.sources) anySource |= source.has_value();
  if (!anySource) {
    *error = "nothing to split: give --main, --page-hi or --sound";
    return std::nullopt;
  }
  if (!options.target) {
    *error = "no target directory: give --target DIR";
    return std::nullopt;
  }
  if (options.target->empty()) {
    *error = "the target directory is empty: give --target DIR";
    return std::nullopt;
  }
  if (!checkLoopOptions(options, error)) return std::nullopt;
  return options;
}

std::string timeOfDay(const char* format = "%Y-%m-%d %H:%M:%S") {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localTime(now, &local);
  char text[32];
  std::strftime(text, sizeof text, format, &local);
  return text;
}

/// True while watching: every line on standard error then starts with the time.
bool stampErrors = false;

/// Returns standard error, with the time written at the start of the line while watching.
std::ostream& errorLine() {
  if (stampErrors) std::cerr << timeOfDay("%H:%M:%S") << " ";
  return std::cerr;
}

/// Prints the normal report of one split on standard output, unless `quiet`.
void printReport(const Action& action, const std::string& source, const varnick::SplitResult& result,
                 const std::vector<std::string>& notes, bool quiet) {
  if (quiet) return;
  std::cout << action.what << " " << source << ": " << result.loaderMessage << "\n";
  for (const varnick::RowOutcome& row : result.rows) {
    std::cout << "  " << row.fileName << "  "
              << varnick::formatRange(varnick::romWindow(row.imageAddress)) << "  "
              << placeName(row.placement) << "  "
              << (row.written ? "written" : "not written: " + row.error) << "\n";
  }
  // What to know about the names, below the files it is about.
  for (const std::string& note : notes) std::cout << "  note: " << note << "\n";
  std::cout.flush();
}

/// Prints each failure of one split once on standard error; returns false when there was one.
bool printFailures(const std::string& target, const varnick::JudgedSplit& judged) {
  const std::string& source = judged.source;
  const varnick::SplitResult& result = judged.result;
  if (!result.loaded()) {
    const std::string why = varnick::explainLoaderMessage(result.loaderMessage);
    // FILE:LINE: at the start, where an editor or make looks for the place to show.
    const long line = judged.failingLine;
    const std::string where =
        line > 0 ? source + ":" + std::to_string(line) + ": " : "varnick-split: " + source + ": ";
    errorLine() << where << result.loaderMessage << (why.empty() ? "" : " (" + why + ")") << "\n";
    return false;
  }
  // One reason for every file (an unusable target) is told once, with the target it is about.
  if (const std::optional<std::string> reason = varnick::oneReasonForEveryFile(result)) {
    errorLine() << "varnick-split: " << varnick::noRomFileWrittenText(target, *reason) << "\n";
    return false;
  }
  bool complete = true;
  for (const varnick::RowOutcome& row : result.rows) {
    if (row.written) continue;
    errorLine() << "varnick-split: " << row.fileName << " not written: " << row.error << "\n";
    complete = false;
  }
  return complete;
}

/// Prints the warnings of one split on standard error, each starting with "warning:"; several
/// ROM files that got no byte of `source` are told on one line.
void printWarnings(const std::string& source, const std::vector<varnick::SplitWarning>& warnings) {
  const std::vector<const varnick::SplitWarning*> toldOnce = varnick::emptyWindowsToTellOnce(warnings);
  for (const varnick::SplitWarning& warning : warnings) {
    if (warning.emptyWindow && !toldOnce.empty()) {
      // Every empty window on one line, where the first of them stands.
      if (&warning != toldOnce.front()) continue;
      std::string names;
      std::vector<varnick::AddressRange> windows;
      for (const varnick::SplitWarning* empty : toldOnce) {
        names += (names.empty() ? "" : ", ") + empty->fileName;
        windows.push_back(*empty->emptyWindow);
      }
      errorLine() << "warning: " << names << ": " << varnick::emptyWindowsText(source, windows) << "\n";
      continue;
    }
    errorLine() << "warning: " << (warning.fileName.empty() ? "" : warning.fileName + ": ") << warning.text << "\n";
  }
}

struct RunOutcome {
  bool complete = true;
  bool warned = false;
  bool differs = false;                     ///< A ROM file differs from the --compare set.
  std::vector<varnick::WrittenRom> written;  ///< Each ROM file written, once, in order.
};

/// Adds the ROM files `result` wrote to `written`, each name once.
void noteWritten(const std::string& target, const varnick::SplitResult& result,
                 std::vector<varnick::WrittenRom>* written) {
  for (const varnick::RowOutcome& row : result.rows) {
    if (!row.written) continue;
    bool seen = false;
    for (const varnick::WrittenRom& rom : *written) seen |= rom.fileName == row.fileName;
    if (!seen) written->push_back({row.fileName, target + "/" + row.fileName});
  }
}

/// Runs every split the options ask for, in table order, as one round, and reports each. While
/// watching, a round writes all its sources or none: when one does not load, it alone is run,
/// to say why, and the others are not split.
RunOutcome runSplits(const Options& options, varnick::RomSplitter& splitter) {
  std::vector<varnick::RoundSource> sources;
  std::vector<const Action*> actions;
  for (std::size_t i = 0; i < std::size(kActions); ++i) {
    if (!options.sources[i]) continue;
    const Action& action = kActions[i];
    sources.push_back({action.kind, *options.sources[i], {action.option, *options.sources[i], howToChoose}});
    actions.push_back(&action);
  }
  const varnick::RoundReport round =
      varnick::runRound(splitter, sources, *options.target,
                        options.watch ? varnick::RoundRule::AllOrNothing : varnick::RoundRule::EachAlone);

  RunOutcome outcome;
  std::string skipped;
  for (std::size_t i = 0; i < round.entries.size(); ++i) {
    const Action& action = *actions[i];
    const varnick::RoundReport::Entry& entry = round.entries[i];
    if (!entry.judged) {
      if (!options.quiet) std::cout << action.what << " " << entry.source << ": not split\n";
      if (!skipped.empty()) skipped += ", ";
      skipped += entry.source;
      continue;
    }
    const varnick::JudgedSplit& judged = *entry.judged;
    printReport(action, entry.source, judged.result, judged.notes, options.quiet);
    outcome.complete &= printFailures(*options.target, judged);
    noteWritten(*options.target, judged.result, &outcome.written);
    printWarnings(entry.source, judged.warnings);
    outcome.warned |= !judged.warnings.empty();
  }
  if (!skipped.empty()) {
    errorLine() << "varnick-split: " << skipped << " not split: " << round.heldBackBy
                << " does not load, and a run writes all of its sources or none\n";
    outcome.complete = false;
  }
  return outcome;
}

/// The checks and the command a run is followed by.
struct AfterRun {
  varnick::RomChecks* checks = nullptr;   ///< --hashes, --compare
  varnick::CommandLoop* command = nullptr;  ///< --run
};

/// Runs the splits, then the checks on the ROM files written and the command. A reference set
/// that cannot be read fails the run before anything is written.
RunOutcome runOnce(const Options& options, varnick::RomSplitter& splitter, const AfterRun& after) {
  RunOutcome outcome;
  std::string err;
  if (after.checks && !after.checks->prepare(&err)) {
    errorLine() << "varnick-split: " << err << "; no ROM file written\n";
    outcome.complete = false;
  } else {
    if (after.checks) {
      for (const std::string& warning : after.checks->warnings()) errorLine() << "warning: " << warning << "\n";
      outcome.warned = !after.checks->warnings().empty();
    }
    const bool referenceWarned = outcome.warned;
    outcome = runSplits(options, splitter);
    outcome.warned |= referenceWarned;
    if (after.checks && !outcome.written.empty())
      outcome.differs = after.checks->report(outcome.written, std::cout);
  }
  // A signal that came during the run ends the program next: the command is not started for it.
  if (after.command && !stopSignalPending() && !after.command->afterRun(outcome.complete)) outcome.complete = false;
  return outcome;
}

int exitStatus(const Options& options, const RunOutcome& outcome) {
  return outcome.complete && !(options.strict && (outcome.warned || outcome.differs)) ? 0 : 1;
}

/// Splits again whenever a source changes, until Ctrl-C (or SIGTERM). Returns the exit status.
int watchSources(const Options& options, varnick::RomSplitter& splitter, varnick::SourceWatch& watch,
                 const AfterRun& after) {
  std::string sources;
  for (const auto& source : options.sources)
    if (source) sources += (sources.empty() ? "" : ", ") + *source;
  const std::string waiting = "watching " + sources + " for changes (Ctrl-C ends)\n";

  int status = 0;
  for (int run = 2;; ++run) {
    if (!options.quiet) std::cout << waiting << std::flush;
    std::vector<std::string> changed;
    switch (waitForChange(watch, after.command, &changed)) {
      case WaitResult::Changed:
        break;
      case WaitResult::Stopped:
        if (after.command) after.command->stop();
        return status;
      case WaitResult::WatchStopped:
        errorLine() << "varnick-split: the watch stopped, no source is split again: " << watch.failure()
                    << "\n";
        return 1;
      case WaitResult::Failed:
        return 1;
    }
    std::set<std::string> seen;
    std::string names;
    for (const std::string& path : changed)
      if (seen.insert(path).second) names += (names.empty() ? "" : ", ") + path;
    const std::string header =
        "--- " + timeOfDay() + " run " + std::to_string(run) + ": " + names + " changed";
    if (!options.quiet) std::cout << header << "\n" << std::flush;
    for (const std::string& path : watch.takenWithoutEnd())
      errorLine() << "warning: " << path << ": " << varnick::withoutEndRecordText(watch.timing().withoutEnd) << "\n";
    RunOutcome outcome = runOnce(options, splitter, after);
    outcome.warned |= !watch.takenWithoutEnd().empty();
    status = exitStatus(options, outcome);
    // Quiet: one line says that the run happened; its errors are on standard error.
    if (options.quiet)
      std::cout << header
                << (outcome.complete ? ": every ROM file written\n" : ": not every ROM file written\n")
                << std::flush;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that goes away (`| head -1`) must not end a split half way: writes to it fail
  // quietly instead, and every ROM file is still written.
  keepRunningWithoutReader();

  std::string error;
  std::optional<Options> options = parseOptions(argc, argv, &error);
  if (!options) {
    std::cerr << "varnick-split: " << error << "\n" << kUsage << "Try 'varnick-split --help'.\n";
    return 2;
  }
  if (options->help) {
    std::cout << helpText();
    return quarnel::finishStandardOutput("varnick-split") ? 0 : 1;
  }
  if (options->version) {
    std::cout << "varnick-split " << VARNICK_VERSION << "\n" << VARNICK_COPYRIGHT << "\n";
    return quarnel::finishStandardOutput("varnick-split") ? 0 : 1;
  }

  // A command run without --watch is waited for with Ctrl-C taken as a notification too, so
  // that it ends the command as well.
  if (options->run && !options->watch) holdStopSignals();
  std::optional<varnick::SourceWatch> watch;
  if (options->watch) {
    // Ctrl-C is taken as a notification, between splits, never in the middle of one.
    holdStopSignals();
    std::vector<std::string> sources;
    for (const auto& source : options->sources)
      if (source) sources.push_back(*source);
    // Watching starts before the first run, so a change made during it is not missed.
    varnick::SourceWatch::Timing timing;
    timing.settle = options->settle;
    watch.emplace(timing);
    if (std::string err; !watch->start(sources, options->trigger.value_or(""), &err)) {
      std::cerr << "varnick-split: " << err << "\n";
      return 1;
    }
  }

  std::unique_ptr<varnick::RomChecks> checks;
  if (options->hashes || options->compare)
    checks = std::make_unique<varnick::RomChecks>(options->hashes, options->compare);
  std::unique_ptr<varnick::CommandLoop> command;
  if (options->run) command = std::make_unique<varnick::CommandLoop>(*options->run, options->quiet, [] { return timeOfDay(); },
                                                      errorLine);
  const AfterRun after{checks.get(), command.get()};

  varnick::RomSplitter splitter;
  splitter.setNames(options->names);
  // Ctrl-C and the other held signals are obeyed while a split waits for another's lock.
  if (options->run || options->watch) splitter.setStopCheck(stopSignalPending);
  stampErrors = watch.has_value();
  if (watch && !options->quiet) std::cout << "--- " << timeOfDay() << " run 1\n";
  int status = exitStatus(*options, runOnce(*options, splitter, after));
  if (watch)
    status = watchSources(*options, splitter, *watch, after);
  else if (command) {
    // Without --watch the command a good run started is waited for; a failed run's status wins.
    const int commandStatus = waitForCommand(*command);
    if (status == 0) status = commandStatus;
  }
  // The ROM files are written either way; a report that could not be is a failure too.
  return quarnel::finishStandardOutput("varnick-split") ? status : 1;
}
