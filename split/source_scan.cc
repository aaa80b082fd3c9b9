#include "source_scan.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "atomic_file.h"

namespace varnick {
namespace {

constexpr std::uint64_t kImageEnd = 0x200000;      // the loader's image: 2 MiB
constexpr std::uint32_t kLongDataLimit = 0x80000;  // S3 records from here up are skipped
constexpr char kEndOfText = 0x1A;

const char kBadHeaderChecksum[] = "Bad Header checksum.";
const char kBadDataChecksum[] = "Bad Data checksum.";
const char kBad32BitDataChecksum[] = "Bad 32 bit Data checksum.";
const char kParseError[] = "Parse error.";

/// Each byte's value as a hex digit, or kNotHex: one look per character, without branches, so
/// a long record's digits are checked at the speed of the load itself.
constexpr std::uint8_t kNotHex = 0x10;
constexpr std::array<std::uint8_t, 256> kHexValues = [] {
  std::array<std::uint8_t, 256> values{};
  values.fill(kNotHex);
  for (int c = '0'; c <= '9'; ++c) values[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) values[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'A' + 10);
  for (int c = 'a'; c <= 'f'; ++c) values[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'a' + 10);
  return values;
}();

std::uint8_t hexDigit(char c) { return kHexValues[static_cast<unsigned char>(c)]; }

/// Returns true when every character of `text` is a hex digit.
bool allHex(std::string_view text) {
  std::uint8_t seen = 0;
  for (const char c : text) seen |= hexDigit(c);
  return (seen & kNotHex) == 0;
}

std::uint32_t hexValue(std::string_view digits) {
  std::uint32_t value = 0;
  for (const char c : digits) value = value << 4 | hexDigit(c);
  return value;
}

/// One line cut into the fields the loader's lexer gives it.
struct Record {
  char marker = 0;  ///< '0', '1', '3', '5' to '9' for S-records, ':' for Intel HEX; 0: blank line
  std::uint32_t count = 0;
  std::uint32_t address = 0;
  std::uint32_t type = 0;   ///< Intel HEX record type
  std::string_view digits;  ///< data and checksum; empty when the line ends after its fixed fields

  /// Returns data and checksum pair `k`; the digits must hold it.
  std::uint32_t pair(std::size_t k) const { return hexValue(digits.substr(2 * k, 2)); }
  /// Returns true when the digits hold `n` whole pairs.
  bool has(std::size_t n) const { return digits.size() / 2 >= n; }
};

/// How much of a line cut() looks at.
enum class Digits {
  Checked,  ///< every character, as the loader's lexer does
  Trusted   ///< the fixed fields only: the text loaded, so its lexer took every character
};

/// Cuts `line` (without its line feed) by the loader's token rules. Returns nothing when a
/// character cannot stand where it does: the loader's lexer ends the text there.
std::optional<Record> cut(std::string_view line, Digits digits = Digits::Checked) {
  Record record;
  std::size_t at = line.find_first_not_of(" \t");
  if (at == std::string_view::npos) return record;
  // Takes `width` hex digits as the next field.
  const auto field = [&](std::size_t width, std::uint32_t* value) {
    if (line.size() - at < width || !allHex(line.substr(at, width))) return false;
    *value = hexValue(line.substr(at, width));
    at += width;
    return true;
  };
  std::size_t addressWidth = 0;
  if (line[at] == ':') {
    record.marker = ':';
    at += 1;
    addressWidth = 4;
  } else if (line[at] == 'S' && at + 1 < line.size()) {
    record.marker = line[at + 1];
    at += 2;
    switch (record.marker) {
      case '0':
      case '1':
        addressWidth = 4;
        break;
      case '3':
        addressWidth = 8;
        break;
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        break;
      default:
        return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  if (!field(2, &record.count)) return std::nullopt;
  if (addressWidth != 0 && !field(addressWidth, &record.address)) return std::nullopt;
  if (record.marker == ':' && !field(2, &record.type)) return std::nullopt;
  record.digits = line.substr(at);
  if (digits == Digits::Checked && !allHex(record.digits)) return std::nullopt;
  if (record.digits.size() == 1) return std::nullopt;
  return record;
}

/// Reads a source as the loader's reader does up to its end: the text ends at a 0x1A byte.
/// Carriage returns are still in it (see cutLine). Returns nothing when it cannot be read.
std::optional<std::string> readText(const std::string& path) {
  std::string raw;
  std::string err;
  if (readWholeFile(path, &raw, &err) != ReadStatus::Okay) return std::nullopt;
  if (const std::size_t stop = raw.find(kEndOfText); stop != std::string::npos) raw.resize(stop);
  return raw;
}

/// Cuts `line` of a text as the loader sees it, whose reader drops every carriage return: a
/// CR LF line end costs nothing, and only a line with a carriage return elsewhere is copied
/// without them into *scratch, which the record then points into.
std::optional<Record> cutLine(std::string_view line, std::string* scratch, Digits digits = Digits::Checked) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // No record holds a carriage return, so a checked cut fails on one; trusted digits are not
  // looked at one by one, so the line is searched for one first.
  const bool searched = digits == Digits::Trusted;
  const bool returns = searched && line.find('\r') != std::string_view::npos;
  std::optional<Record> record;
  if (!returns) record = cut(line, digits);
  if (returns || (!record && !searched && line.find('\r') != std::string_view::npos)) {
    scratch->assign(line);
    std::erase(*scratch, '\r');
    record = cut(*scratch, digits);
  }
  return record;
}

/// Calls `each(line number, record)` for every line of `text` in order that is not empty, until
/// it returns false or a line stops the loader's lexer.
template <typename Each>
void forEachRecord(std::string_view text, Each each, Digits digits = Digits::Checked) {
  long number = 0;
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] == '\n') {
      // A run of empty lines holds no record: counted, not looked at, 32 bytes at a time.
      std::size_t stop = at;
      constexpr std::uint64_t kLineFeeds = 0x0A0A0A0A0A0A0A0AULL;
      for (std::uint64_t words[4]; stop + sizeof words <= text.size(); stop += sizeof words) {
        std::memcpy(words, text.data() + stop, sizeof words);
        if (((words[0] ^ kLineFeeds) | (words[1] ^ kLineFeeds) | (words[2] ^ kLineFeeds) | (words[3] ^ kLineFeeds)) != 0)
          break;
      }
      while (stop < text.size() && text[stop] == '\n') ++stop;
      number += static_cast<long>(stop - at);
      at = stop;
      continue;
    }
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    ++number;
    std::string scratch;
    const std::optional<Record> record = cutLine(text.substr(at, end - at), &scratch, digits);
    if (!record || !each(number, *record)) return;
    at = end + 1;
  }
}

/// Returns the failure text the loader gives `record`, or nullptr when it passes;
/// `upperLinear` is the Intel HEX upper address, which a type-4 record sets.
const char* failureOf(const Record& record, std::uint32_t* upperLinear) {
  if (record.marker == 0) return nullptr;
  if (record.digits.empty()) return kParseError;
  std::uint32_t sum = record.count;
  switch (record.marker) {
    case '0':
    case '1':
    case '3': {
      const std::uint32_t addressBytes = record.marker == '3' ? 4 : 2;
      const char* failure = record.marker == '0'   ? kBadHeaderChecksum
                            : record.marker == '1' ? kBadDataChecksum
                                                   : kBad32BitDataChecksum;
      if (record.marker == '3' && record.address >= kLongDataLimit) return nullptr;
      if (record.count < addressBytes + 1 || !record.has(record.count - addressBytes)) return failure;
      for (std::uint32_t i = 0; i < addressBytes; ++i) sum += record.address >> (8 * i);
      const std::uint32_t dataBytes = record.count - addressBytes - 1;
      for (std::uint32_t k = 0; k < dataBytes; ++k) sum += record.pair(k);
      return ((sum & 0xFF) ^ 0xFF) == record.pair(dataBytes) ? nullptr : failure;
    }
    case ':': {
      sum += (record.address >> 8) + record.address + record.type;
      std::uint32_t checksumPair = record.count;
      if (record.type == 4) {
        if (!record.has(3)) return kBadDataChecksum;
        *upperLinear = hexValue(record.digits.substr(0, 4));
        sum += (*upperLinear >> 8) + *upperLinear;
        checksumPair = 2;
      } else {
        if (!record.has(record.count + 1)) return kBadDataChecksum;
        for (std::uint32_t k = 0; k < record.count; ++k) sum += record.pair(k);
      }
      return ((0x100 - (sum & 0xFF)) & 0xFF) == record.pair(checksumPair) ? nullptr : kBadDataChecksum;
    }
    default:
      return nullptr;  // count and end records are not examined
  }
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

std::string hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%04llX", static_cast<unsigned long long>(value));
  return text;
}

/// A run of addresses and the first line that gave one of them.
struct Span {
  long line = 0;
  std::uint64_t first = 0;
  std::uint64_t last = 0;

  void add(long number, std::uint64_t from, std::uint64_t to) {
    if (line == 0) {
      *this = {number, from, to};
      return;
    }
    first = std::min(first, from);
    last = std::max(last, to);
  }
};

}  // namespace

long failingLine(const std::string& path, const std::string& loaderMessage) {
  if (startsWith(loaderMessage, "SSLex0105e:")) {
    const std::size_t at = loaderMessage.find("Line ");
    return at == std::string::npos ? 0 : std::strtol(loaderMessage.c_str() + at + 5, nullptr, 10);
  }
  const bool endsInsideRecord = startsWith(loaderMessage, "SSYacc0106e:");
  const bool recordFailure = loaderMessage == kBadHeaderChecksum || loaderMessage == kBadDataChecksum ||
                             loaderMessage == kBad32BitDataChecksum || loaderMessage == kParseError;
  if (!endsInsideRecord && !recordFailure) return 0;
  const std::optional<std::string> text = readText(path);
  if (!text) return 0;
  long found = 0;
  std::uint32_t upperLinear = 0;
  forEachRecord(*text, [&](long number, const Record& record) {
    if (endsInsideRecord) {
      if (record.marker != 0) found = number;
      return true;
    }
    // The first line that fails ends the load; it is the one only if it fails the same way.
    const char* failure = failureOf(record, &upperLinear);
    if (failure == nullptr) return true;
    if (loaderMessage == failure) found = number;
    return false;
  });
  return found;
}

bool endsWithEndRecord(const std::string& path) {
  const std::optional<std::string> text = readText(path);
  if (!text) return false;
  // From the end back to the last line that holds anything.
  std::string_view rest(*text);
  while (!rest.empty()) {
    const std::size_t start = rest.find_last_of('\n', rest.size() - 1);
    const std::string_view line = start == std::string_view::npos ? rest : rest.substr(start + 1);
    rest = start == std::string_view::npos ? std::string_view() : rest.substr(0, start);
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    // An end record that is there whole: its count's bytes (an S-record's address and
    // checksum; an Intel HEX record's data, then its checksum).
    std::string scratch;
    const std::optional<Record> record = cutLine(line, &scratch);
    if (!record) return false;
    if (record->marker >= '7' && record->marker <= '9') return record->count > 0 && record->has(record->count);
    return record->marker == ':' && record->type == 1 && record->has(record->count + 1);
  }
  return false;
}

std::vector<LoadNote> loadNotes(const std::string& path) {
  const std::optional<std::string> text = readText(path);
  if (!text) return {};
  std::uint32_t upperLinear = 0;
  long segmentLine = 0;
  std::uint32_t segment = 0;
  bool dataAfterSegment = false;
  Span dropped;
  Span skipped;
  // Only ever asked after the text loaded: its checksums and digits are known good, and are
  // not looked at again.
  const auto note = [&](long number, const Record& record) {
    if (record.marker == '3' && record.address >= kLongDataLimit && record.count >= 5)
      skipped.add(number, record.address, std::uint64_t{record.address} + record.count - 6);
    if (record.marker != ':') return true;
    if (record.type == 4) {
      if (!record.has(3)) return false;  // the load would have stopped here
      upperLinear = hexValue(record.digits.substr(0, 4));
    }
    if (record.type == 2 && record.count >= 2) {
      const std::uint32_t value = hexValue(record.digits.substr(0, 4));
      if (value != 0 && segmentLine == 0) {
        segmentLine = number;
        segment = value;
      }
    }
    if (record.type == 0 && record.count > 0) {
      dataAfterSegment |= segmentLine != 0;
      const std::uint64_t first = std::uint64_t{upperLinear} * 0x10000 + record.address;
      const std::uint64_t last = first + record.count - 1;
      if (last >= kImageEnd) dropped.add(number, std::max(first, kImageEnd), last);
    }
    return true;
  };
  forEachRecord(*text, note, Digits::Trusted);

  std::vector<LoadNote> notes;
  if (dataAfterSegment) {
    notes.push_back({LoadNote::Kind::IgnoredSegment, segmentLine,
                     "line " + std::to_string(segmentLine) +
                         ": an Intel HEX segment address record (type 02, segment " + hex(segment) +
                         ") is ignored, so the data after it lies at the addresses its lines "
                         "give, not " +
                         hex(std::uint64_t{segment} * 16) +
                         " higher: have the file written with linear address records (type 04)"});
  }
  if (dropped.line != 0) {
    notes.push_back({LoadNote::Kind::DroppedAboveImage, dropped.line,
                     "line " + std::to_string(dropped.line) + ": data at " + hex(dropped.first) + "-" +
                         hex(dropped.last) +
                         " lies above the 2 MiB image (0x000000-0x1FFFFF) and was dropped"});
  }
  if (skipped.line != 0) {
    notes.push_back({LoadNote::Kind::SkippedS3, skipped.line,
                     "line " + std::to_string(skipped.line) + ": S3 records at " + hex(skipped.first) + "-" +
                         hex(skipped.last) + " were skipped: S3 data from 0x80000 up is not read"});
  }
  return notes;
}

}  // namespace varnick
