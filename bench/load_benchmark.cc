// Load speed through the exported function, in bytes of input text per second, for each
// benchmark file at 1, 4 and 16 times its records, and for a file of blank lines as large:
// the times should grow as the sizes do, which the fitted O(N) line and its RMS at the end of
// each family show. Beside each, the source scan a split runs after a good load (its notes on
// what the load passed over): "scan/FILE" against "load/FILE" is the scan's cost against the
// load's own.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "quarnel.h"
#include "record_files.h"
#include "source_scan.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRepeats[] = {1, 4, 16};

/// Returns why the image differs from what `file` carries, or an empty text when it agrees.
std::string checkImage(const bench::RecordFile& file) {
  const auto expected = bench::benchmarkImage(file.imageBytes);
  const unsigned char* image = ReadDataArray(0);
  if (std::memcmp(image, expected.data(), expected.size()) != 0) return "image differs from the file";
  for (std::size_t a = file.imageBytes; a < QUARNEL_IMAGE_SIZE; ++a) {
    if (image[a] != 0xFF) return "byte outside the file's range is not 0xFF";
  }
  return {};
}

void loadFile(benchmark::State& state, const bench::RecordFile& file, const fs::path& dir) {
  const auto repeat = static_cast<int>(state.range(0));
  const std::string path = (dir / bench::repeatedName(file, repeat)).string();
  const auto size = static_cast<std::int64_t>(fs::file_size(path));
  const std::string first = ParseMotorolaFile(path.c_str());
  if (first != "OK") {
    state.SkipWithError(("load answered \"" + first + "\"").c_str());
    return;
  }
  if (const auto wrong = checkImage(file); !wrong.empty()) {
    state.SkipWithError(wrong.c_str());
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(ParseMotorolaFile(path.c_str()));
  }
  state.SetBytesProcessed(state.iterations() * size);
  state.SetComplexityN(size);
  state.counters["file_bytes"] = static_cast<double>(size);
}

void scanFile(benchmark::State& state, const bench::RecordFile& file, const fs::path& dir) {
  const std::string path = (dir / bench::repeatedName(file, static_cast<int>(state.range(0)))).string();
  const auto size = static_cast<std::int64_t>(fs::file_size(path));
  for (auto _ : state) {
    benchmark::DoNotOptimize(varnick::loadNotes(path));
  }
  state.SetBytesProcessed(state.iterations() * size);
  state.SetComplexityN(size);
}

/// A file of line feeds alone, as large as the Intel HEX file: blank lines must load at least
/// as fast per byte as records.
const bench::RecordFile kBlankLines{"blank-lines.txt", bench::RecordKind::S1, 0, false};

std::size_t blankLineCount(int repeat) {
  static const std::size_t size = bench::recordText(bench::benchmarkFiles()[2]).size();
  return size * static_cast<std::size_t>(repeat);
}

/// Writes every benchmark file at every repeat count into `dir`.
void writeFiles(const fs::path& dir) {
  for (int repeat : kRepeats) {
    std::ofstream(dir / bench::repeatedName(kBlankLines, repeat), std::ios::binary)
        << std::string(blankLineCount(repeat), '\n');
    for (const auto& file : bench::benchmarkFiles()) {
      std::ofstream out(dir / bench::repeatedName(file, repeat), std::ios::binary);
      out << bench::recordText(file, repeat);
      if (!out) {
        std::fprintf(stderr, "load_benchmark: cannot write into %s\n", dir.c_str());
        std::exit(1);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const test_support::TempDir temp;
  const fs::path dir = temp.path();
  writeFiles(dir);
  std::vector<bench::RecordFile> files = bench::benchmarkFiles();
  files.push_back(kBlankLines);
  for (const auto& file : files) {
    for (auto* family : {benchmark::RegisterBenchmark(("load/" + file.name).c_str(), loadFile, file, dir),
                         benchmark::RegisterBenchmark(("scan/" + file.name).c_str(), scanFile, file, dir)}) {
      for (int repeat : kRepeats) family->Arg(repeat);
      family->ArgName("x")->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
