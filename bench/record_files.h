// The generated record files that the load benchmarks and the peer comparison read.
#ifndef BENCH_RECORD_FILES_H
#define BENCH_RECORD_FILES_H

#include <cstddef>
#include <string>
#include <vector>

namespace bench {

enum class RecordKind { S1, S3, IntelHex };

/// One benchmark input: which records, how much image they fill, which line ends.
struct RecordFile {
  std::string name;  ///< file name for one repetition, e.g. "s1-64k.s19"
  RecordKind kind;
  std::size_t imageBytes;  ///< the data fills image addresses 0 to imageBytes - 1
  bool crlf;
};

/// Data bytes in every data record of the generated files.
constexpr std::size_t kBytesPerRecord = 32;

/// Returns the four benchmark files: a 64 KiB image as S1 records, 512 KiB as S3 records,
/// 2 MiB as Intel HEX with type-04 records, and the 64 KiB S1 file with CRLF line ends.
const std::vector<RecordFile>& benchmarkFiles();

/// Returns the bytes the generated files put at image addresses 0 to size - 1: a fixed
/// pseudo-random sequence, the same on every machine.
std::vector<unsigned char> benchmarkImage(std::size_t size);

/// Returns the text of `file` with its data records written `repeat` times over (a header
/// first and an end record last), so `repeat` scales the input and not the image.
std::string recordText(const RecordFile& file, int repeat = 1);

/// Returns the file name of `file` at `repeat` repetitions: the plain name for 1, else the
/// name with "-x<repeat>" before its extension ("s1-64k-x4.s19").
std::string repeatedName(const RecordFile& file, int repeat);

}  // namespace bench

#endif
