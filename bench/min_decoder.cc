// The least work that turns one S-record or Intel HEX file into a 2 MiB image: one read of the
// file, a hex lookup table, every checksum verified, the bytes stored into an image blanked to
// 0xFF, the image written out. The loader's speed is held against this yardstick.
//   min_decoder FILE OUT
// Exit 0 when the file decoded and OUT was written, 1 otherwise.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "quarnel.h"

namespace {

constexpr std::size_t kImageSize = QUARNEL_IMAGE_SIZE;

/// Digit values 0 to 15 for the hex digits of either case, -1 for every other byte.
constexpr std::array<std::int8_t, 256> makeHexTable() {
  std::array<std::int8_t, 256> table{};
  for (auto& v : table) v = -1;
  for (int c = 0; c < 10; ++c) table['0' + c] = static_cast<std::int8_t>(c);
  for (int c = 0; c < 6; ++c) {
    table['A' + c] = static_cast<std::int8_t>(10 + c);
    table['a' + c] = static_cast<std::int8_t>(10 + c);
  }
  return table;
}
constexpr auto kHex = makeHexTable();

/// Decodes the line's digit pairs from `from` on into `bytes`; returns their count, or -1
/// when a character is no hex digit or the digit count is odd.
int decodePairs(const char* from, const char* end, std::uint8_t* bytes) {
  if ((end - from) % 2 != 0) return -1;
  int n = 0;
  for (; from < end; from += 2) {
    const int hi = kHex[static_cast<unsigned char>(from[0])];
    const int lo = kHex[static_cast<unsigned char>(from[1])];
    if ((hi | lo) < 0) return -1;
    bytes[n++] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return n;
}

struct Decoder {
  std::vector<std::uint8_t> image = std::vector<std::uint8_t>(kImageSize, 0xFF);
  std::uint32_t upper = 0;  // Intel HEX upper linear address

  void store(std::uint32_t address, const std::uint8_t* data, int n) {
    for (int k = 0; k < n; ++k) {
      if (address + static_cast<std::uint32_t>(k) < kImageSize) image[address + k] = data[k];
    }
  }

  /// Returns false when the line is not a well-formed record with a right checksum.
  bool line(const char* p, const char* end) {
    std::uint8_t b[256];
    if (p == end) return true;
    if (*p == ':') {
      const int n = decodePairs(p + 1, end, b);
      if (n < 5 || n != b[0] + 5) return false;
      std::uint8_t sum = 0;
      for (int k = 0; k < n; ++k) sum = static_cast<std::uint8_t>(sum + b[k]);
      if (sum != 0) return false;
      const std::uint32_t address = static_cast<std::uint32_t>(b[1] << 8 | b[2]);
      if (b[3] == 0) store(upper + address, b + 4, b[0]);
      if (b[3] == 4 && b[0] == 2) upper = static_cast<std::uint32_t>(b[4] << 24 | b[5] << 16);
      return true;
    }
    if (*p != 'S' || end - p < 2) return false;
    const char type = p[1];
    const int n = decodePairs(p + 2, end, b);
    if (n < 1 || n != b[0] + 1) return false;
    std::uint8_t sum = 0;
    for (int k = 0; k < n; ++k) sum = static_cast<std::uint8_t>(sum + b[k]);
    if (sum != 0xFF) return false;
    if (type == '1' && n >= 4) store(static_cast<std::uint32_t>(b[1] << 8 | b[2]), b + 3, n - 4);
    if (type == '3' && n >= 6) {
      store(static_cast<std::uint32_t>(b[1] << 24 | b[2] << 16 | b[3] << 8 | b[4]), b + 5, n - 6);
    }
    return true;
  }
};

/// Reads the whole file with one read; returns false after saying why when it cannot.
bool readFile(const char* path, std::vector<char>& text) {
  const int fd = open(path, O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    std::fprintf(stderr, "min_decoder: %s: %s\n", path, std::strerror(errno));
    return false;
  }
  text.resize(static_cast<std::size_t>(st.st_size));
  const ssize_t got = read(fd, text.data(), text.size());
  close(fd);
  if (got != st.st_size) {
    std::fprintf(stderr, "min_decoder: %s: short read\n", path);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: min_decoder FILE OUT\n");
    return 2;
  }
  std::vector<char> text;
  if (!readFile(argv[1], text)) return 1;
  Decoder decoder;
  const char* p = text.data();
  const char* const end = p + text.size();
  for (long lineNo = 1; p < end; ++lineNo) {
    const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (!eol) eol = end;
    const char* last = eol;
    if (last > p && last[-1] == '\r') --last;
    if (!decoder.line(p, last)) {
      std::fprintf(stderr, "min_decoder: %s: bad record on line %ld\n", argv[1], lineNo);
      return 1;
    }
    p = eol + 1;
  }
  FILE* out = std::fopen(argv[2], "wb");
  if (!out || std::fwrite(decoder.image.data(), 1, kImageSize, out) != kImageSize ||
      std::fclose(out) != 0) {
    std::fprintf(stderr, "min_decoder: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
