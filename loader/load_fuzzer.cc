// libFuzzer target: writes each input to a file and loads it through the exported function.
// Any input must end in a non-empty loader message of at most 127 characters, with the whole
// image still readable through ReadDataArray; the sanitizers catch every access outside it.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quarnel.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  writeInput(data, size);
  const char* message = ParseMotorolaFile(inputPath());
  if (message == nullptr) std::abort();
  const std::size_t length = std::strlen(message);
  if (length == 0 || length > 127) std::abort();

  const unsigned char* first = ReadDataArray(0);
  const unsigned char* last = ReadDataArray(0x1FFFFF);
  if (first == nullptr || last != first + 0x1FFFFF || ReadDataArray(0x200000) != nullptr) std::abort();
  volatile unsigned char touch = static_cast<unsigned char>(*first ^ *last);
  (void)touch;
  return 0;
}
