// quarnel-load: loads one S-record or Intel HEX file through libquarnel and prints the result.
// It uses only the C library besides libquarnel, so that it starts as fast as the library allows.
#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "image_file.h"
#include "quarnel.h"
#include "standard_output.h"
#include "version.h"

namespace {

constexpr const char* kUsage =
    "Usage: quarnel-load [--image OUT] FILE\n"
    "       quarnel-load --version\n";

constexpr const char* kHelp =
    "Loads FILE into the 2 MiB image and prints the loader message (\"OK\" on success).\n"
    "\n"
    "  --image OUT    also writes the whole image to OUT, after a failed load too\n"
    "  -h, --help     shows this text\n"
    "      --version  shows the version\n"
    "\n"
    "Exit status: 0 on \"OK\", 1 when the load failed or OUT could not be written, 2 for a\n"
    "usage error.\n";

/// Why --image OUT was refused, for the message after "cannot write OUT: ".
const char* refusalText(quarnel::ImageRefusal refusal) {
  switch (refusal) {
    case quarnel::ImageRefusal::kNoReader:
      return "it is a FIFO that no process reads";
    case quarnel::ImageRefusal::kDanglingLink:
      return "it is a link to a missing file";
    case quarnel::ImageRefusal::kSourceFile:
      return "it is the file being loaded";
    case quarnel::ImageRefusal::kNone:
      break;
  }
  return "refused";
}

/// What the command line asks for.
struct Options {
  const char* file = nullptr;
  const char* image = nullptr;  ///< --image OUT, or null
  bool help = false;
  bool version = false;
};

/// Returns false after telling why on standard error when the command line is not one
/// quarnel-load takes.
bool parseOptions(int argc, char** argv, Options* options) {
  enum { kImage = 1, kHelp, kVersion };
  static const option kLongOptions[] = {
      {"image", required_argument, nullptr, kImage},
      {"help", no_argument, nullptr, kHelp},
      {"version", no_argument, nullptr, kVersion},
      {nullptr, 0, nullptr, 0},
  };
  opterr = 0;
  const char* problem = nullptr;
  const char* word = nullptr;
  char shortOption[3] = "-?";
  // Options may stand before or after FILE (`FILE --image OUT` as well as `--image OUT FILE`);
  // "--" ends them, for a FILE that starts with '-'.
  for (int c; !problem && (c = getopt_long(argc, argv, ":h", kLongOptions, nullptr)) != -1;) {
    switch (c) {
      case kImage:
        if (options->image) {
          problem = "given twice";
          word = "--image";
        } else if (*optarg == '\0') {
          problem = "needs a value";
          word = "--image";
        }
        options->image = optarg;
        break;
      case 'h':
      case kHelp:
        options->help = true;
        break;
      case kVersion:
        options->version = true;
        break;
      case ':':
        // Some getopt_long (mingw's) answer ':' for a value given to an option that takes none.
        problem = optopt == kHelp || optopt == kVersion ? "takes no value" : "needs a value";
        word = argv[optind - 1];
        break;
      default:
        // optopt is the letter of an unknown short option, the value of a long option given a
        // value it does not take (`--version=1`), or 0 for an unknown long option; for a long
        // option the word just read is what the user typed.
        if (optopt == kHelp || optopt == kVersion) {
          problem = "takes no value";
          word = argv[optind - 1];
        } else {
          shortOption[1] = static_cast<char>(optopt);
          problem = "is unknown";
          word = optopt != 0 ? shortOption : argv[optind - 1];
        }
        break;
    }
  }
  if (!problem && !options->help && !options->version) {
    if (optind == argc) {
      std::fputs("quarnel-load: no FILE to load\n", stderr);
      return false;
    }
    if (argc - optind > 1) {
      std::fprintf(stderr, "quarnel-load: unexpected argument '%s': one FILE at a time\n", argv[optind + 1]);
      return false;
    }
    options->file = argv[optind];
  }
  if (problem) {
    std::fprintf(stderr, "quarnel-load: option '%s' %s\n", word, problem);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parseOptions(argc, argv, &options)) {
    std::fprintf(stderr, "%sTry 'quarnel-load --help'.\n", kUsage);
    return 2;
  }
  if (options.help) {
    std::printf("%s\n%s", kUsage, kHelp);
    return quarnel::finishStandardOutput("quarnel-load") ? 0 : 1;
  }
  if (options.version) {
    std::printf("quarnel-load %s\n%s\nLicense: MIT\n", VARNICK_VERSION, QUARNEL_COPYRIGHT);
    return quarnel::finishStandardOutput("quarnel-load") ? 0 : 1;
  }

  const char* message = ParseMotorolaFile(options.file);
  std::printf("%s\n", message);
  bool done = quarnel::finishStandardOutput("quarnel-load");
  if (options.image) {
    const unsigned char* data = ReadDataArray(0);
    quarnel::ImageRefusal refusal = quarnel::ImageRefusal::kNone;
    if (!data || !quarnel::writeImage(options.image, options.file, data, QUARNEL_IMAGE_SIZE, &refusal)) {
      std::fprintf(stderr, "quarnel-load: cannot write %s: %s\n", options.image,
                   !data ? std::strerror(ENOMEM) : refusal != quarnel::ImageRefusal::kNone ? refusalText(refusal)
                                                                                          : std::strerror(errno));
      done = false;
    }
  }
  return done && std::strcmp(message, QUARNEL_OK) == 0 ? 0 : 1;
}
