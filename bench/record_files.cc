/*
 * Builds the benchmark inputs as text in memory, so the same arguments give the same bytes on
 * every run. The text builder fetches a pseudo-random image, then hands it to the S-record or
 * Intel HEX writer once per repetition, between one optional header and one end record. Each
 * repetition covers the same addresses with the same data, so the loaded image does not depend on
 * the repeat count.
 */
#include "record_files.h"

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>

#include "records.h"

namespace bench {
namespace {

/// The line end of `file`.
std::string_view lineEnd(const RecordFile& file) { return file.crlf ? "\r\n" : "\n"; }

/// The 32 data bytes of the record at `at`.
std::span<const std::uint8_t> recordData(const std::vector<unsigned char>& image, std::size_t at) {
  return std::span<const std::uint8_t>(image).subspan(at, kBytesPerRecord);
}

void writeHeader(std::string& out, std::string_view eol) {
  static constexpr std::uint8_t kText[] = {'b', 'e', 'n', 'c', 'h'};
  test_support::appendSRecord(out, '0', 0, kText, eol);
}

/// Writes the image as data records of `type` ('1' or '3').
void writeSRecords(std::string& out, char type, const std::vector<unsigned char>& image, std::string_view eol) {
  // An S1 address has 16 bits: a 64 KiB image just fits, its last record starting at 0xFFE0.
  for (std::size_t at = 0; at < image.size(); at += kBytesPerRecord) {
    test_support::appendSRecord(out, type, static_cast<std::uint32_t>(at), recordData(image, at), eol);
  }
}

void writeIntel(std::string& out, const std::vector<unsigned char>& image, std::string_view eol) {
  for (std::size_t at = 0; at < image.size(); at += kBytesPerRecord) {
    // True at 0 as well, so each repetition sets the upper address back to 0 after the last one
    // left it at, say, 0x001F for a 2 MiB image.
    if (at % 0x10000 == 0) {  // a new 64 KiB segment: set the upper linear address
      const std::uint8_t upper[] = {static_cast<std::uint8_t>(at >> 24), static_cast<std::uint8_t>(at >> 16)};
      test_support::appendIntelRecord(out, 4, 0, upper, eol);
    }
    // The cast keeps the low 16 bits: 0x1F0020 becomes 0x0020 under upper address 0x001F.
    test_support::appendIntelRecord(out, 0, static_cast<std::uint16_t>(at), recordData(image, at), eol);
  }
}

}  // namespace

const std::vector<RecordFile>& benchmarkFiles() {
  // The load benchmark takes entry 2 by index to size its blank-line file, so keep the order.
  static const std::vector<RecordFile> files = {
      {"s1-64k.s19", RecordKind::S1, 0x10000, false},
      {"s3-512k.s37", RecordKind::S3, 0x80000, false},
      {"ihex-2m.hex", RecordKind::IntelHex, 0x200000, false},
      {"s1-64k-crlf.s19", RecordKind::S1, 0x10000, true},
  };
  return files;
}

std::vector<unsigned char> benchmarkImage(std::size_t size) {
  std::vector<unsigned char> bytes(size);
  // The seed must not be zero, or every later state would be zero too.
  std::uint32_t state = 0x2545F491u;  // xorshift32: fixed seed, so every machine agrees
  for (auto& b : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    b = static_cast<unsigned char>(state >> 24);
  }
  return bytes;
}

std::string recordText(const RecordFile& file, int repeat) {
  if (repeat < 1) throw std::invalid_argument("repeat must be at least 1");
  // A partial last record would make the subspan in recordData run past the image.
  if (file.imageBytes % kBytesPerRecord != 0) {
    throw std::invalid_argument("image size must be a multiple of the record size");
  }
  const auto image = benchmarkImage(file.imageBytes);
  std::string text;
  // Reserves 80 characters per 32-byte record; the longest, S3 with a line feed, takes 79.
  text.reserve(static_cast<std::size_t>(repeat) * file.imageBytes * 5 / 2 + 64);
  const std::string_view eol = lineEnd(file);
  if (file.kind != RecordKind::IntelHex) writeHeader(text, eol);
  for (int r = 0; r < repeat; ++r) {
    switch (file.kind) {
      case RecordKind::S1: writeSRecords(text, '1', image, eol); break;
      case RecordKind::S3: writeSRecords(text, '3', image, eol); break;
      case RecordKind::IntelHex: writeIntel(text, image, eol); break;
    }
  }
  switch (file.kind) {
    case RecordKind::S1: test_support::appendSRecord(text, '9', 0, {}, eol); break;
    case RecordKind::S3: test_support::appendSRecord(text, '7', 0, {}, eol); break;
    case RecordKind::IntelHex: test_support::appendIntelRecord(text, 1, 0, {}, eol); break;
  }
  return text;
}

std::string repeatedName(const RecordFile& file, int repeat) {
  if (repeat == 1) return file.name;
  // The name needs a dot: without one, the second substr throws std::out_of_range.
  const auto dot = file.name.rfind('.');
  return file.name.substr(0, dot) + "-x" + std::to_string(repeat) + file.name.substr(dot);
}

}  // namespace bench
