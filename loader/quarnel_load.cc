// quarnel-load: loads one S-record or Intel HEX file through libquarnel and prints the result.
// It uses only the C library besides libquarnel, so that it starts as fast as the library allows.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "image_file.h"
#include "quarnel.h"
#include "version.h"

namespace {

int usage(std::FILE* out) {
  std::fputs("usage: quarnel-load FILE [--image OUT]\n"
             "       quarnel-load --version\n"
             "Loads FILE into the 2 MiB image and prints the loader message (\"OK\" on success).\n"
             "With --image, writes the whole image to OUT. Exit status 0 on \"OK\", 1 otherwise.\n",
             out);
  return out == stdout ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    return usage(stdout);
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("quarnel-load %s\n", VARNICK_VERSION);
    return 0;
  }
  if (argc != 2 && !(argc == 4 && std::strcmp(argv[2], "--image") == 0)) return usage(stderr);

  const char* message = ParseMotorolaFile(argv[1]);
  std::printf("%s\n", message);
  if (argc == 4) {
    const unsigned char* data = ReadDataArray(0);
    if (!data || !quarnel::writeImage(argv[3], data, QUARNEL_IMAGE_SIZE)) {
      std::fprintf(stderr, "quarnel-load: cannot write %s: %s\n", argv[3], std::strerror(data ? errno : ENOMEM));
      return 1;
    }
  }
  return std::strcmp(message, "OK") == 0 ? 0 : 1;
}
