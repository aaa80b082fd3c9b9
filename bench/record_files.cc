#include "record_files.h"

#include <cstdint>
#include <stdexcept>

namespace bench {
namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

/// Builds one record line: the marker, then each byte as two digits, then the checksum.
class LineWriter {
 public:
  LineWriter(std::string& out, bool crlf) : out_(out), crlf_(crlf) {}

  /// Starts a line with `marker` ("S1", ":") and clears the running sum.
  void begin(const char* marker) {
    out_ += marker;
    sum_ = 0;
  }

  void byte(unsigned value) {
    value &= 0xFFu;
    out_ += kDigits[value >> 4];
    out_ += kDigits[value & 0xFu];
    sum_ += value;
  }

  /// Ends an S-record: the ones' complement of the sum.
  void endSRecord() { endWith(~sum_); }

  /// Ends an Intel HEX line: the two's complement of the sum.
  void endIntel() { endWith(0u - sum_); }

 private:
  void endWith(unsigned checksum) {
    byte(checksum);
    out_ += crlf_ ? "\r\n" : "\n";
  }

  std::string& out_;
  bool crlf_;
  unsigned sum_ = 0;
};

void writeHeader(LineWriter& line) {
  static constexpr char kText[] = "bench";
  line.begin("S0");
  line.byte(2 + sizeof kText - 1 + 1);
  line.byte(0);
  line.byte(0);
  for (const char* c = kText; *c; ++c) line.byte(static_cast<unsigned char>(*c));
  line.endSRecord();
}

void writeS1(LineWriter& line, const std::vector<unsigned char>& image) {
  for (std::size_t at = 0; at < image.size(); at += kBytesPerRecord) {
    line.begin("S1");
    line.byte(2 + kBytesPerRecord + 1);
    line.byte(static_cast<unsigned>(at >> 8));
    line.byte(static_cast<unsigned>(at));
    for (std::size_t k = 0; k < kBytesPerRecord; ++k) line.byte(image[at + k]);
    line.endSRecord();
  }
}

void writeS3(LineWriter& line, const std::vector<unsigned char>& image) {
  for (std::size_t at = 0; at < image.size(); at += kBytesPerRecord) {
    line.begin("S3");
    line.byte(4 + kBytesPerRecord + 1);
    for (int shift = 24; shift >= 0; shift -= 8) line.byte(static_cast<unsigned>(at >> shift));
    for (std::size_t k = 0; k < kBytesPerRecord; ++k) line.byte(image[at + k]);
    line.endSRecord();
  }
}

void writeIntel(LineWriter& line, const std::vector<unsigned char>& image) {
  for (std::size_t at = 0; at < image.size(); at += kBytesPerRecord) {
    if (at % 0x10000 == 0) {  // a new 64 KiB segment: set the upper linear address
      line.begin(":");
      line.byte(2);
      line.byte(0);
      line.byte(0);
      line.byte(4);
      line.byte(static_cast<unsigned>(at >> 24));
      line.byte(static_cast<unsigned>(at >> 16));
      line.endIntel();
    }
    line.begin(":");
    line.byte(kBytesPerRecord);
    line.byte(static_cast<unsigned>(at >> 8));
    line.byte(static_cast<unsigned>(at));
    line.byte(0);
    for (std::size_t k = 0; k < kBytesPerRecord; ++k) line.byte(image[at + k]);
    line.endIntel();
  }
}

}  // namespace

const std::vector<RecordFile>& benchmarkFiles() {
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
  if (file.imageBytes % kBytesPerRecord != 0) {
    throw std::invalid_argument("image size must be a multiple of the record size");
  }
  const auto image = benchmarkImage(file.imageBytes);
  std::string text;
  text.reserve(static_cast<std::size_t>(repeat) * file.imageBytes * 5 / 2 + 64);
  LineWriter line(text, file.crlf);
  if (file.kind != RecordKind::IntelHex) writeHeader(line);
  for (int r = 0; r < repeat; ++r) {
    switch (file.kind) {
      case RecordKind::S1: writeS1(line, image); break;
      case RecordKind::S3: writeS3(line, image); break;
      case RecordKind::IntelHex: writeIntel(line, image); break;
    }
  }
  switch (file.kind) {
    case RecordKind::S1:
      line.begin("S9");
      line.byte(3);
      line.byte(0);
      line.byte(0);
      line.endSRecord();
      break;
    case RecordKind::S3:
      line.begin("S7");
      line.byte(5);
      for (int k = 0; k < 4; ++k) line.byte(0);
      line.endSRecord();
      break;
    case RecordKind::IntelHex:
      line.begin(":");
      for (int k = 0; k < 3; ++k) line.byte(0);
      line.byte(1);
      line.endIntel();
      break;
  }
  return text;
}

std::string repeatedName(const RecordFile& file, int repeat) {
  if (repeat == 1) return file.name;
  const auto dot = file.name.rfind('.');
  return file.name.substr(0, dot) + "-x" + std::to_string(repeat) + file.name.substr(dot);
}

}  // namespace bench
