#include "record_actions.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>

#include "record_grammar_table.h"
#include "record_tokens_table.h"
#include "simd.h"

// The record language's numbers, kept as they have always been; a grammar change that moves one
// fails here. The actions below select on the names, not on these numbers.
namespace record_grammar {
static_assert(accept_hexfile_end == 0 && hexfile_hexlines == 1 && hexlines_hexlines_hexline == 2 &&
              hexlines_hexline == 3 && hexline_header_linelength_hexaddress_hexdata_endOfLine == 4 &&
              hexline_dataline_linelength_hexaddress_hexdata_endOfLine == 5 &&
              hexline_longdataline_linelength_longhexaddress_hexdata_endOfLine == 6 &&
              hexline_inteldataline_linelength_intelhexaddress_recordtype_hexdata_endOfLine == 7 &&
              hexline_enddata_linelength_hexdata_endOfLine == 8 && hexline_error_endOfLine == 9 &&
              hexline_endOfLine == 10, "the record productions keep their numbers 0 to 10");
static_assert(endOfLine == 2 && header == 3 && dataline == 4 && longdataline == 5 && enddata == 6 &&
              inteldataline == 7 && linelength == 8 && hexaddress == 9 && longhexaddress == 10 &&
              intelhexaddress == 11 && recordtype == 12 && hexdata == 13,
              "the record tokens keep their numbers 2 to 13");
static_assert(tokenName(-1) == std::string_view("eof") && tokenName(-2) == std::string_view("%error"),
              "the parser's own tokens are -1 (eof) and -2 (%error)");
}  // namespace record_grammar

namespace {

using quarnel::LoadFailure;

/// Value of each hex digit character; the lexer lets nothing else into a field.
constexpr std::array<std::uint8_t, 256> kHexValue = [] {
  std::array<std::uint8_t, 256> value{};
  for (int c = '0'; c <= '9'; ++c) value[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) value[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'A' + 10);
  for (int c = 'a'; c <= 'f'; ++c) value[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'a' + 10);
  return value;
}();

/// Value of each pair of hex digit characters, indexed by the two characters as they lie in
/// memory read as one 16-bit number; every data byte of a load is decoded through it. Only
/// pairs of hex digits are filled in: the lexer lets nothing else into a field.
constexpr std::array<std::uint8_t, 65536> kPairValue = [] {
  constexpr std::string_view kDigits = "0123456789ABCDEFabcdef";
  std::array<std::uint8_t, 65536> value{};
  for (const char firstChar : kDigits) {
    for (const char secondChar : kDigits) {
      const auto first = static_cast<unsigned char>(firstChar);
      const auto second = static_cast<unsigned char>(secondChar);
      const auto index = static_cast<std::uint16_t>(std::endian::native == std::endian::little
                                                        ? first | second << 8
                                                        : first << 8 | second);
      value[index] = static_cast<std::uint8_t>(kHexValue[first] << 4 | kHexValue[second]);
    }
  }
  return value;
}();

/// Returns the byte that the two hex digits at `d` stand for.
std::uint32_t pairAt(const unsigned char* d) {
  std::uint16_t index;
  std::memcpy(&index, d, sizeof index);
  return kPairValue[index];
}

/// Returns the value of a field of hex digits (at most eight); the fixed widths of the
/// record fields go by pairs.
inline std::uint32_t hexValue(std::string_view digits) {
  const auto* d = reinterpret_cast<const unsigned char*>(digits.data());
  switch (digits.size()) {
    case 2: return pairAt(d);
    case 4: return pairAt(d) << 8 | pairAt(d + 2);
    case 8: return pairAt(d) << 24 | pairAt(d + 2) << 16 | pairAt(d + 4) << 8 | pairAt(d + 6);
    default: break;
  }
  std::uint32_t value = 0;
  for (const char c : digits) value = value << 4 | kHexValue[static_cast<unsigned char>(c)];
  return value;
}

/// Returns the sum of the `count` bytes whose digit pairs start at `d`; with `out`, also
/// stores them there. The digits must be hex digits.
std::uint32_t sumPairs(const unsigned char* d, std::size_t count, unsigned char* out) {
  std::uint32_t total = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const std::uint32_t byte = pairAt(d + 2 * k);
    if (out) out[k] = static_cast<unsigned char>(byte);
    total += byte;
  }
  return total;
}

#if SS_HAVE_SSE2
/// sumPairs() 16 bytes per step: each digit becomes its value (the low four bits, plus 9 for
/// a letter), each pair one byte, and the bytes are summed in one instruction.
std::uint32_t sumPairsSse2(const unsigned char* d, std::size_t count, unsigned char* out) {
  const __m128i low4 = _mm_set1_epi8(0x0F);
  const __m128i aboveDigits = _mm_set1_epi8(0x40);
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i lowByte = _mm_set1_epi16(0x00FF);
  const auto values = [&](const unsigned char* at) {
    const __m128i digits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(digits, aboveDigits), nine);
    const __m128i nibbles = _mm_add_epi8(_mm_and_si128(digits, low4), letter);
    // Little-endian pairs: the first digit is the low byte of each 16-bit lane.
    return _mm_and_si128(_mm_or_si128(_mm_slli_epi16(nibbles, 4), _mm_srli_epi16(nibbles, 8)), lowByte);
  };
  __m128i sums = _mm_setzero_si128();
  std::size_t k = 0;
  for (; k + 16 <= count; k += 16) {
    const __m128i bytes = _mm_packus_epi16(values(d + 2 * k), values(d + 2 * k + 16));
    if (out) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), bytes);
    sums = _mm_add_epi64(sums, _mm_sad_epu8(bytes, _mm_setzero_si128()));
  }
  const auto total = static_cast<std::uint32_t>(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
  return total + sumPairs(d + 2 * k, count - k, out ? out + k : nullptr);
}
#endif

/// The data and checksum digits of a record, read two digits at a time.
class Pairs {
 public:
  Pairs(std::string_view digits, bool vector) : digits_(digits), vector_(vector) {}

  /// Returns true when the digits hold at least `count` whole pairs.
  bool has(std::size_t count) const { return digits_.size() / 2 >= count; }
  /// Returns pair `k`; has(k + 1) must hold.
  std::uint8_t operator[](std::size_t k) const {
    return static_cast<std::uint8_t>(pairAt(reinterpret_cast<const unsigned char*>(digits_.data()) + 2 * k));
  }

  /// Returns the sum of pairs `from` to `to` - 1; with `out`, also stores pair k at out[k - from].
  /// has(to) must hold. This is the loop every data byte of a load goes through.
  std::uint32_t sum(std::size_t from, std::size_t to, unsigned char* out = nullptr) const {
    const auto* d = reinterpret_cast<const unsigned char*>(digits_.data()) + 2 * from;
#if SS_HAVE_SSE2
    if (vector_) return sumPairsSse2(d, to - from, out);
#endif
    return sumPairs(d, to - from, out);
  }

 private:
  std::string_view digits_;
  bool vector_;
};

constexpr std::uint32_t kLongDataLimit = 0x80000;

// How many beeps announce each failure, decided here and nowhere else. A wrong checksum in an
// S0, S1 or S3 record beeps twice, every other failure once: the second beep lets a user tell
// a damaged S-record from any other failed load by ear.
constexpr unsigned kSRecordChecksumBeeps = 2;
constexpr unsigned kOtherFailureBeeps = 1;

[[noreturn]] void failSRecordChecksum(const char* text) { throw LoadFailure{text, kSRecordChecksumBeeps}; }

[[noreturn]] void fail(const char* text) { throw LoadFailure{text, kOtherFailureBeeps}; }

}  // namespace

// The record actions, as in the grammar: each line's production beside what it does.
const AYaccClass::Rule AYaccClass::kRules[] = {
    {record_grammar::hexline_header_linelength_hexaddress_hexdata_endOfLine, &AYaccClass::headerRecord},
    {record_grammar::hexline_dataline_linelength_hexaddress_hexdata_endOfLine, &AYaccClass::dataRecord},
    {record_grammar::hexline_longdataline_linelength_longhexaddress_hexdata_endOfLine, &AYaccClass::longDataRecord},
    {record_grammar::hexline_inteldataline_linelength_intelhexaddress_recordtype_hexdata_endOfLine,
     &AYaccClass::intelRecord},
    {record_grammar::hexline_error_endOfLine, &AYaccClass::parseError},
};

std::vector<std::int32_t> AYaccClass::productionsWithoutAction(std::int32_t productionCount) {
  std::vector<std::int32_t> without;
  for (std::int32_t production = 0; production < productionCount; ++production) {
    const bool named = std::any_of(std::begin(kRules), std::end(kRules),
                                   [&](const Rule& rule) { return rule.production == production; });
    if (!named) without.push_back(production);
  }
  return without;
}

AYaccClass::AYaccClass(SSLex& lex, const SSYaccTable& table, unsigned char* image)
    : SSYacc(lex, table), image_(image) {
  actionOf_.assign(static_cast<std::size_t>(std::max(table.data().productionCount, 0)), nullptr);
  for (const Rule& rule : kRules) {
    if (static_cast<std::size_t>(rule.production) < actionOf_.size())
      actionOf_[static_cast<std::size_t>(rule.production)] = rule.action;
  }
  // Joining lines, end and count records, empty lines: a run of blank lines is passed over.
  for (const std::int32_t production : productionsWithoutAction(table.data().productionCount)) {
    setWithoutAction(production);
  }
  vector_ = SSVectorMode::enabled();
  // Once a line is reduced into the lines before it, every earlier record has done its part:
  // the lane may take the lines that follow.
  path_ = SSVectorMode::path();
  if (quarnel::RecordLane::enabled()) {
    setShortcutAfter(record_grammar::hexlines_hexline);
    setShortcutAfter(record_grammar::hexlines_hexlines_hexline);
  }
}

SSYaccStackElement* AYaccClass::reduce(std::int32_t production, std::int32_t) {
  if (static_cast<std::size_t>(production) < actionOf_.size()) {
    if (const Action action = actionOf_[static_cast<std::size_t>(production)]) (this->*action)();
  }
  return stackElement();
}

// A line the lane reads is one the parser would have reduced without a failure, doing no more
// than storing its data: so the lane takes the lines it can from the lookahead's line on, stores
// them as the actions would, and hands the line it declines back to the lexer, in the lexical
// state every line starts in.
bool AYaccClass::shortcut(const SSLexLexeme& lookahead) {
  if (lookahead.token != record_grammar::dataline && lookahead.token != record_grammar::longdataline &&
      lookahead.token != record_grammar::inteldataline) {
    return false;
  }
  const std::string_view text = lexer().text();
  const char* const end = text.data() + text.size();
  const char* line = lookahead.text.data();
  quarnel::DataLine record;
  while (quarnel::readDataLine(line, end, bytes_, record, path_)) {
    switch (record.kind) {
      case quarnel::DataLine::Kind::S1:
        storeSRecordData(record.address, record.data, record.count);
        break;
      case quarnel::DataLine::Kind::S3:
        if (!longDataIgnored(record.address)) storeSRecordData(record.address, record.data, record.count);
        break;
      case quarnel::DataLine::Kind::IntelData:
        storeIntelData(record.address, record.data, record.count);
        break;
    }
    line = record.next;
  }
  return line != lookahead.text.data() &&
         lexer().resume(static_cast<std::size_t>(line - text.data()), record_tokens::lineStart);
}

void AYaccClass::headerRecord() { sRecord(2, false, quarnel::kBadHeaderChecksum); }

void AYaccClass::dataRecord() { sRecord(2, true, quarnel::kBadDataChecksum); }

void AYaccClass::longDataRecord() {
  if (!longDataIgnored(hexValue(field(2)))) sRecord(4, true, quarnel::kBad32BitDataChecksum);
}

// An S1 record reaches at most 0xFFFF + 251, an S3 record below 0x80000 at most 0x800F8, both
// inside the image.
void AYaccClass::storeSRecordData(std::uint32_t address, const unsigned char* bytes, std::uint32_t count) {
  std::memcpy(image_ + address, bytes, count);
}

// S3 records from 0x80000 up are ignored whole, checksum and all.
bool AYaccClass::longDataIgnored(std::uint32_t address) { return address >= kLongDataLimit; }

// The bytes of an Intel HEX data record that land inside the image are stored, the rest
// dropped. Computed wide so that data near the top of the 32-bit space is dropped, never wrapped.
void AYaccClass::storeIntelData(std::uint32_t address, const unsigned char* bytes, std::uint32_t count) {
  const std::uint64_t linear = std::uint64_t{upperLinearAddress_} * 0x10000 + address;
  if (linear >= quarnel::kImageSize) return;
  std::memcpy(image_ + linear, bytes, static_cast<std::size_t>(std::min<std::uint64_t>(count, quarnel::kImageSize - linear)));
}

void AYaccClass::parseError() { fail(quarnel::kParseError); }

std::string_view AYaccClass::field(std::int32_t index) {
  const SSYaccStackElement* element = elementFromProduction(index);
  return element ? element->lexeme.text : std::string_view();
}

// S0, S1 and S3: count (covering address, bytes and checksum), address, bytes, checksum; the
// sum of them all is 0xFF. Only S1 and S3 store their bytes.
void AYaccClass::sRecord(std::uint32_t addressBytes, bool store, const char* failure) {
  const std::uint32_t count = hexValue(field(1));
  const std::uint32_t address = hexValue(field(2));
  const Pairs pairs(field(3), vector_);
  const std::uint32_t dataStart = addressBytes + 1;  // count of everything but the data bytes
  if (count < dataStart || !pairs.has(count - addressBytes)) failSRecordChecksum(failure);
  const std::uint32_t dataBytes = count - dataStart;
  const auto sum = static_cast<std::uint8_t>(count + (address >> 24) + (address >> 16) + (address >> 8) + address +
                                             pairs.sum(0, dataBytes, bytes_));
  // The bytes are stored before the checksum is judged: a failing record leaves them in the image.
  if (store) storeSRecordData(address, bytes_, dataBytes);
  if ((sum ^ 0xFF) != pairs[dataBytes]) failSRecordChecksum(failure);
}

// Intel HEX: count, 16-bit address, type, data bytes, checksum; the sum with the checksum is 0.
void AYaccClass::intelRecord() {
  constexpr std::uint32_t kData = 0, kExtendedLinearAddress = 4;
  const std::uint32_t count = hexValue(field(1));
  const std::uint32_t address = hexValue(field(2));
  const std::uint32_t type = hexValue(field(3));
  const std::string_view digits = field(4);
  const Pairs pairs(digits, vector_);
  std::uint8_t sum = static_cast<std::uint8_t>(count + (address >> 8) + address + type);
  std::uint32_t checksumPair = count;

  if (type == kExtendedLinearAddress) {
    if (!pairs.has(3)) fail(quarnel::kBadDataChecksum);
    upperLinearAddress_ = hexValue(digits.substr(0, 4));
    sum = static_cast<std::uint8_t>(sum + (upperLinearAddress_ >> 8) + upperLinearAddress_);
    checksumPair = 2;
  } else {
    if (!pairs.has(count + 1)) fail(quarnel::kBadDataChecksum);
    sum = static_cast<std::uint8_t>(sum + pairs.sum(0, count, bytes_));
    if (type == kData) storeIntelData(address, bytes_, count);
  }
  if (static_cast<std::uint8_t>(-sum) != pairs[checksumPair]) fail(quarnel::kBadDataChecksum);
}
