// varnick-split: the split actions of the Varnick window, for makefiles and scripts.
#include <getopt.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "rom_split.h"
#include "version.h"

namespace {

// Goes to standard error after a usage error, and to standard output ahead of kHelp, which
// therefore has no usage line of its own.
constexpr const char* kUsage =
    "Usage: varnick-split [--main FILE] [--page-hi FILE] [--sound FILE] --target DIR\n";

// The file names and addresses are plain text here, not taken from romRows(), so a change to the
// split table has to be repeated by hand.
constexpr const char* kHelp =
    "Loads S-record or Intel HEX source files and cuts them into the board's 8 KiB ROM files\n"
    "in DIR, as the Varnick window's split buttons do.\n"
    "\n"
    "  --main FILE     main code: writes 136021.214 (low page), 136021.102, 136021.203,\n"
    "                  136021.104 and 136021.206 from 0x6000, 0x8000, 0xA000, 0xC000, 0xE000\n"
    "  --page-hi FILE  page Hi: writes the high page of 136021.214 from 0x6000\n"
    "  --sound FILE    sound code: writes 136021.107 and 136021.208 from 0x4000, 0x6000\n"
    "  --target DIR    the directory that receives the ROM files (it must exist)\n"
    "  --help          shows this text\n"
    "  --version       shows the version\n"
    "\n"
    "The given splits run in the order main, page Hi, sound. 136021.214 keeps the page that is\n"
    "not split, and any bytes beyond its first 16 KiB. A ROM file is replaced whole or not at\n"
    "all. Settings of the window are neither read nor written.\n"
    "\n"
    "Prints the loader's answer for each source and one line per ROM file.\n"
    "Exit status: 0 when every source loaded and every ROM file was written, 1 when not,\n"
    "2 for a usage error.\n";

// An unset optional means the option was not given, which differs from one given with an empty
// value. When ParseOptions returns an Options without help or version, target and at least one
// source are set.
struct Options {
  std::optional<std::string> main;
  std::optional<std::string> pageHi;
  std::optional<std::string> sound;
  std::optional<std::string> target;
  bool help = false;
  bool version = false;
};

/// Returns the options, or an error text for a usage error.
std::optional<Options> ParseOptions(int argc, char** argv, std::string* error) {
  // The values start at 1 and follow the order of kLongOptions, because the "given twice" message
  // finds the option's name at index c - 1. They also stay clear of ':' and '?', which getopt_long
  // returns for errors.
  enum { kMain = 1, kPageHi, kSound, kTarget, kHelpOption, kVersionOption };
  static const option kLongOptions[] = {
      {"main", required_argument, nullptr, kMain},   {"page-hi", required_argument, nullptr, kPageHi},
      {"sound", required_argument, nullptr, kSound}, {"target", required_argument, nullptr, kTarget},
      {"help", no_argument, nullptr, kHelpOption},   {"version", no_argument, nullptr, kVersionOption},
      {nullptr, 0, nullptr, 0},
  };
  Options options;
  // Stops getopt_long from printing messages of its own; the caller prints the text left in
  // *error.
  opterr = 0;
  optind = 1;
  // "+" stops at the first operand, so a stray operand is reported instead of moved aside.
  for (int c; (c = getopt_long(argc, argv, "+:", kLongOptions, nullptr)) != -1;) {
    std::optional<std::string>* slot = nullptr;
    switch (c) {
      case kMain:
        slot = &options.main;
        break;
      case kPageHi:
        slot = &options.pageHi;
        break;
      case kSound:
        slot = &options.sound;
        break;
      case kTarget:
        slot = &options.target;
        break;
      case kHelpOption:
        options.help = true;
        // Goes straight to the next option, past the slot handling below, so repeating a flag is
        // no error.
        continue;
      case kVersionOption:
        options.version = true;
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
    // A second "--main" arrives with c equal to 1 and is reported through kLongOptions[0]; the
    // first value is not silently overridden.
    if (slot->has_value()) {
      *error = std::string("option '--") + kLongOptions[c - 1].name + "' given twice";
      return std::nullopt;
    }
    *slot = optarg;
  }
  // Help and version need neither a source nor a target, so they return before those checks. An
  // option error met in the loop has already ended the parse, even after "--help".
  if (options.help || options.version) return options;
  // Checked before the missing options, since parsing ended at the operand: in "--main a.s19 stray
  // --target out" the target was never read, and the message should name "stray".
  if (optind < argc) {
    *error = std::string("unexpected argument '") + argv[optind] + "'";
    return std::nullopt;
  }
  if (!options.main && !options.pageHi && !options.sound) {
    *error = "nothing to split: give --main, --page-hi or --sound";
    return std::nullopt;
  }
  if (!options.target) {
    *error = "no target directory: give --target DIR";
    return std::nullopt;
  }
  return options;
}

// Pads to at least four upper-case digits, so 0x200 prints as "0x0200".
std::string Hex(unsigned long value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04lX", value);
  return text;
}

// Each name is ten characters wide, so the column after it lines up. The switch has no default,
// which lets a compiler warn when a new Placement is not handled.
const char* PlaceName(varnick::Placement placement) {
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

/// Prints what one action did; returns true when its load was "OK" and every row was written.
bool Report(const char* what, const std::string& source, const varnick::SplitResult& result) {
  std::cout << what << " " << source << ": " << result.loaderMessage << "\n";
  // The end address is inclusive: a row at 0x6000 prints as "0x6000-0x7FFF". A failed load leaves
  // no rows, so only the loader's line appears.
  for (const varnick::RowOutcome& row : result.rows) {
    std::cout << "  " << row.fileName << "  " << Hex(row.imageAddress) << "-"
              << Hex(row.imageAddress + varnick::kWindowSize - 1) << "  " << PlaceName(row.placement) << "  "
              << (row.written ? "written" : "not written: " + row.error) << "\n";
  }
  // Standard output is buffered; flushing it first keeps the report ahead of the error lines when
  // both streams go to the same place.
  std::cout.flush();
  if (!result.loaded()) std::cerr << "varnick-split: " << source << ": " << result.loaderMessage << "\n";
  // Failures are repeated on standard error, so a script that discards standard output still sees
  // them.
  for (const varnick::RowOutcome& row : result.rows) {
    if (!row.written) std::cerr << "varnick-split: " << row.fileName << " not written: " << row.error << "\n";
  }
  return result.complete();
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  std::optional<Options> options = ParseOptions(argc, argv, &error);
  if (!options) {
    std::cerr << "varnick-split: " << error << "\n" << kUsage << "Try 'varnick-split --help'.\n";
    return 2;
  }
  if (options->help) {
    std::cout << kUsage << "\n" << kHelp;
    return 0;
  }
  if (options->version) {
    std::cout << "varnick-split " << VARNICK_VERSION << "\n";
    return 0;
  }

  // One instance serves all the splits because main code and page Hi fill the two halves of the
  // same paged ROM buffer.
  varnick::RomSplitter splitter;
  // Set by now: ParseOptions lets a missing target through only with help or version, and both
  // have returned above.
  const std::string& target = *options->target;
  // Combined with &= and not &&, so a failed split lowers the exit status but does not keep the
  // later ones from running.
  bool ok = true;
  if (options->main)
    ok &= Report("main code", *options->main, splitter.SplitMainCode(*options->main, target));
  if (options->pageHi)
    ok &= Report("page Hi", *options->pageHi, splitter.SplitMPageHi(*options->pageHi, target));
  if (options->sound)
    ok &= Report("sound code", *options->sound, splitter.SplitSound(*options->sound, target));
  return ok ? 0 : 1;
}
