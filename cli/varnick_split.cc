// varnick-split: the split actions of the Varnick window, for makefiles and scripts.
#include <getopt.h>

#include <cstdio>
#include <ctime>
#include <exception>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "load_explain.h"
#include "rom_split.h"
#include "split_warnings.h"
#include "stop_signals.h"
#include "version.h"
#include "watch.h"

namespace {

using varnick::SplitKind;
using namespace varnick::cli;

constexpr const char* kUsage =
    "Usage: varnick-split [OPTIONS] [--main FILE] [--page-hi FILE] [--sound FILE] --target DIR\n";

/// One split the command line can ask for.
struct Action {
  SplitKind kind;
  const char* option;  ///< "--main"
  const char* what;    ///< "main code", as the report names it
  varnick::SplitResult (varnick::RomSplitter::*run)(const std::string&, const std::string&);
};

constexpr Action kActions[] = {
    {SplitKind::MainCode, "--main", "main code", &varnick::RomSplitter::SplitMainCode},
    {SplitKind::PageHi, "--page-hi", "page Hi", &varnick::RomSplitter::SplitMPageHi},
    {SplitKind::Sound, "--sound", "sound code", &varnick::RomSplitter::SplitSound},
};

std::string hex(unsigned long value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04lX", value);
  return text;
}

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

/// Returns the help text; its ROM rows come from the split table itself.
std::string helpText() {
  std::ostringstream text;
  text << kUsage << "\n"
       << "Loads S-record or Intel HEX source files and cuts them into the board's 8 KiB ROM files\n"
          "in DIR, as the Varnick window's split buttons do.\n\n";
  for (const Action& action : kActions) {
    const std::string option = std::string("  ") + action.option + " FILE";
    text << option << std::string(kHelpColumn - option.size(), ' ') << action.what << ", writes:\n";
    for (const varnick::RomRow& row : varnick::romRows(action.kind)) {
      std::string place = placeName(row.placement);
      place.erase(place.find_last_not_of(' ') + 1);
      text << std::string(kHelpColumn + 2, ' ') << row.fileName << "  " << hex(row.imageAddress) << "-"
           << hex(row.imageAddress + varnick::kWindowSize - 1) << "  " << place << "\n";
    }
  }
  text << "  --target DIR      the directory that receives the ROM files (it must exist)\n"
          "  --watch           after the first run, split again whenever a source file changes\n"
          "                    (written in place, replaced by a rename, or truncated and\n"
          "                    rewritten); Ctrl-C ends it\n"
          "  --strict          exit with 1 when a split gives a warning\n"
          "  -q, --quiet       print only warnings and errors\n"
          "  -h, --help        shows this text\n"
          "      --version     shows the version\n"
          "\n"
          "The given splits run in the order main, page Hi, sound. 136021.214 keeps the page that is\n"
          "not split, and any bytes beyond its first 16 KiB. A ROM file is replaced whole or not at\n"
          "all. Settings of the window are neither read nor written.\n"
          "\n"
          "Prints the loader's answer for each source and one line per ROM file. Warnings (a ROM file\n"
          "that gets no byte of its source, source data that no ROM file receives: probably the\n"
          "wrong file) go to standard error, starting with \"warning:\"; so do errors.\n"
          "Exit status: 0 when every source loaded and every ROM file was written, 1 when not (or,\n"
          "with --strict, when there was a warning), 2 for a usage error.\n";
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
};

/// Returns the options, or an error text for a usage error.
std::optional<Options> parseOptions(int argc, char** argv, std::string* error) {
  enum { kMain = 1, kPageHi, kSound, kTarget, kHelp, kVersion, kQuiet, kStrict, kWatch };
  static const option kLongOptions[] = {
      {"main", required_argument, nullptr, kMain},   {"page-hi", required_argument, nullptr, kPageHi},
      {"sound", required_argument, nullptr, kSound}, {"target", required_argument, nullptr, kTarget},
      {"help", no_argument, nullptr, kHelp},         {"version", no_argument, nullptr, kVersion},
      {"quiet", no_argument, nullptr, kQuiet},       {"strict", no_argument, nullptr, kStrict},
      {"watch", no_argument, nullptr, kWatch},       {nullptr, 0, nullptr, 0},
  };
  Options options;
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
        *error = std::string("option '") + argv[optind - 1] + "' needs a value";
        return std::nullopt;
      default:
        // optopt names an unknown short option; a long one is the word just read.
        *error =
            "unknown option '" +
            (optopt != 0 ? std::string("-") + static_cast<char>(optopt) : std::string(argv[optind - 1])) +
            "'";
        return std::nullopt;
    }
    if (slot->has_value()) {
      *error = std::string("option '--") + kLongOptions[c - 1].name + "' given twice";
      return std::nullopt;
    }
    *slot = optarg;
  }
  if (options.help || options.version) return options;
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
  return options;
}

/// Prints the normal report of one split on standard output, unless `quiet`.
void printReport(const Action& action, const std::string& source, const varnick::SplitResult& result,
                 bool quiet) {
  if (quiet) return;
  std::cout << action.what << " " << source << ": " << result.loaderMessage << "\n";
  for (const varnick::RowOutcome& row : result.rows) {
    std::cout << "  " << row.fileName << "  " << hex(row.imageAddress) << "-"
              << hex(row.imageAddress + varnick::kWindowSize - 1) << "  " << placeName(row.placement) << "  "
              << (row.written ? "written" : "not written: " + row.error) << "\n";
  }
  std::cout.flush();
}

/// Prints each failure of one split once on standard error; returns false when there was one.
bool printFailures(const std::string& source, const std::string& target, const varnick::SplitResult& result) {
  if (!result.loaded()) {
    const std::string why = varnick::explainLoaderMessage(result.loaderMessage);
    std::cerr << "varnick-split: " << source << ": " << result.loaderMessage
              << (why.empty() ? "" : " (" + why + ")") << "\n";
    return false;
  }
  std::vector<const varnick::RowOutcome*> failed;
  for (const varnick::RowOutcome& row : result.rows)
    if (!row.written) failed.push_back(&row);
  // One reason for every file (an unusable target) is told once, with the target it is about.
  bool sameReason = failed.size() > 1 && failed.size() == result.rows.size();
  for (const varnick::RowOutcome* row : failed) sameReason &= row->error == failed.front()->error;
  if (sameReason) {
    std::cerr << "varnick-split: no ROM file written to " << target << ": " << failed.front()->error << "\n";
  } else {
    for (const varnick::RowOutcome* row : failed)
      std::cerr << "varnick-split: " << row->fileName << " not written: " << row->error << "\n";
  }
  return failed.empty();
}

struct RunOutcome {
  bool complete = true;
  bool warned = false;
};

/// Runs every split the options ask for, in table order, and reports each.
RunOutcome runSplits(const Options& options, varnick::RomSplitter& splitter) {
  RunOutcome outcome;
  for (std::size_t i = 0; i < std::size(kActions); ++i) {
    if (!options.sources[i]) continue;
    const Action& action = kActions[i];
    const std::string& source = *options.sources[i];
    const varnick::SplitResult result = (splitter.*action.run)(source, *options.target);
    // The image still holds this source: judge it before the next split loads another.
    std::vector<varnick::SplitWarning> warnings;
    if (result.loaded()) warnings = varnick::splitWarnings(action.kind, source, action.option);
    printReport(action, source, result, options.quiet);
    outcome.complete &= printFailures(source, *options.target, result);
    for (const varnick::SplitWarning& warning : warnings)
      std::cerr << "warning: " << (warning.fileName.empty() ? "" : warning.fileName + ": ") << warning.text
                << "\n";
    outcome.warned |= !warnings.empty();
  }
  return outcome;
}

int exitStatus(const Options& options, const RunOutcome& outcome) {
  return outcome.complete && !(options.strict && outcome.warned) ? 0 : 1;
}

std::string timeOfDay() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localTime(now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

/// Splits again whenever a source changes, until Ctrl-C (or SIGTERM). Returns the exit status.
int watchSources(const Options& options, varnick::RomSplitter& splitter, varnick::SourceWatch& watch) {
  std::string sources;
  for (const auto& source : options.sources)
    if (source) sources += (sources.empty() ? "" : ", ") + *source;
  const std::string waiting = "watching " + sources + " for changes (Ctrl-C ends)\n";

  int status = 0;
  for (int run = 2;; ++run) {
    if (!options.quiet) std::cout << waiting << std::flush;
    std::vector<std::string> changed;
    switch (waitForChange(watch, &changed)) {
      case WaitResult::Changed:
        break;
      case WaitResult::Stopped:
        return status;
      case WaitResult::Failed:
        return 1;
    }
    std::set<std::string> seen;
    std::string names;
    for (const std::string& path : changed)
      if (seen.insert(path).second) names += (names.empty() ? "" : ", ") + path;
    if (!options.quiet)
      std::cout << "--- " << timeOfDay() << " run " << run << ": " << names << " changed\n";
    status = exitStatus(options, runSplits(options, splitter));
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
    return 0;
  }
  if (options->version) {
    std::cout << "varnick-split " << VARNICK_VERSION << "\n";
    return 0;
  }

  std::optional<varnick::SourceWatch> watch;
  if (options->watch) {
    // Ctrl-C is taken as a notification, between splits, never in the middle of one.
    holdStopSignals();
    std::vector<std::string> sources;
    for (const auto& source : options->sources)
      if (source) sources.push_back(*source);
    try {
      // Watching starts before the first run, so a change made during it is not missed.
      watch.emplace(sources);
    } catch (const std::exception& failure) {
      std::cerr << "varnick-split: " << failure.what() << "\n";
      return 1;
    }
  }

  varnick::RomSplitter splitter;
  if (watch && !options->quiet) std::cout << "--- " << timeOfDay() << " run 1\n";
  const int status = exitStatus(*options, runSplits(*options, splitter));
  if (!watch) return status;
  return watchSources(*options, splitter, *watch);
}
