// libFuzzer target: writes each input to a file and loads it through the exported function.
// Any input must end in a non-empty loader message of at most 127 characters, with the whole
// image still readable through ReadDataArray; the sanitizers catch every access outside it.
// Each input is loaded twice: with the fast lane along one of the vector paths, and without
// it along the portable code; both loads must give the same message, beeps and image.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "beep.h"
#include "quarnel.h"
#include "record_lane.h"
#include "simd.h"

namespace {

char inputPathBuffer[4096];

void removeInput() { unlink(inputPathBuffer); }

/// Returns the path of this process's input file, made on first use and removed at exit.
const char* inputPath() {
  if (inputPathBuffer[0] == '\0') {
    const char* dir = std::getenv("TMPDIR");
    const int n = std::snprintf(inputPathBuffer, sizeof inputPathBuffer, "%s/quarnel-fuzz-XXXXXX",
                                dir && *dir ? dir : "/tmp");
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof inputPathBuffer) std::abort();
    const int fd = mkstemp(inputPathBuffer);
    if (fd < 0) std::abort();
    close(fd);
    std::atexit(removeInput);
  }
  return inputPathBuffer;
}

void writeInput(const std::uint8_t* data, std::size_t size) {
  const int fd = open(inputPath(), O_WRONLY | O_TRUNC);
  if (fd < 0) std::abort();
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n <= 0) std::abort();
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  close(fd);
}

/// Loads the input file with the lane on or off along `path`: returns the message, and the
/// number of beeps in `beeps`.
const char* load(bool lane, SSVectorPath path, unsigned long& beeps) {
  quarnel::RecordLane::setEnabled(lane);
  SSVectorMode::setPath(path);
  const unsigned long before = quarnel::beepCount();
  const char* message = ParseMotorolaFile(inputPath());
  beeps = quarnel::beepCount() - before;
  if (message == nullptr) std::abort();
  const std::size_t length = std::strlen(message);
  if (length == 0 || length > 127) std::abort();
  return message;
}

unsigned char laneImage[0x200000];
char laneMessage[128];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quarnel::setBeepAudible(false);
  writeInput(data, size);
  // The vector path is chosen by the input's length, so that every path the processor has runs.
  const auto path = static_cast<SSVectorPath>(size % (static_cast<std::size_t>(SSVectorMode::best()) + 1));
  unsigned long laneBeeps = 0;
  unsigned long parserBeeps = 0;
  std::strcpy(laneMessage, load(true, path, laneBeeps));
  if (ReadDataArray(0) == nullptr) std::abort();
  std::memcpy(laneImage, ReadDataArray(0), sizeof laneImage);
  const char* message = load(false, SSVectorPath::Portable, parserBeeps);
  if (std::strcmp(message, laneMessage) != 0 || laneBeeps != parserBeeps ||
      std::memcmp(laneImage, ReadDataArray(0), sizeof laneImage) != 0) {
    std::fprintf(stderr, "lane and parser differ: \"%s\" (%lu beeps) against \"%s\" (%lu beeps)\n", laneMessage,
                 laneBeeps, message, parserBeeps);
    std::abort();
  }

  const unsigned char* first = ReadDataArray(0);
  const unsigned char* last = ReadDataArray(0x1FFFFF);
  if (first == nullptr || last != first + 0x1FFFFF || ReadDataArray(0x200000) != nullptr) std::abort();
  volatile unsigned char touch = static_cast<unsigned char>(*first ^ *last);
  (void)touch;
  return 0;
}
