// Writes the benchmark record files into a directory:
//   make_records OUTDIR [REPEAT...]
// Always writes the four files once over; each REPEAT also writes them with their data
// records repeated that many times ("s1-64k-x4.s19"). Prints each path written.
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <system_error>

#include "record_files.h"

namespace {

/// Returns false, after saying why, when `path` could not be written in full.
bool writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_records: cannot write %s: %s\n", path.c_str(),
                 std::generic_category().message(errno).c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_records OUTDIR [REPEAT...]\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::set<int> repeats = {1};
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    int repeat = 0;
    const auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), repeat);
    if (ec != std::errc() || end != arg.data() + arg.size() || repeat < 1 || repeat > 1000) {
      std::fprintf(stderr, "make_records: REPEAT must be a whole number from 1 to 1000, not \"%s\"\n",
                   arg.c_str());
      return 2;
    }
    repeats.insert(repeat);
  }
  for (int repeat : repeats) {
    for (const auto& file : bench::benchmarkFiles()) {
      const std::string path = dir + "/" + bench::repeatedName(file, repeat);
      if (!writeFile(path, bench::recordText(file, repeat))) return 1;
      std::printf("%s\n", path.c_str());
    }
  }
  return 0;
}
