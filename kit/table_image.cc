/*
 * Packs lexer and parser tables into one block of bytes each and reads such blocks back. Writing
 * gathers the arrays as sections, and Writer puts a header of counts, offsets and lengths before
 * them. Reading goes through Reader, which checks the header and each section's bounds before
 * handing out a pointer. The arrays of the resulting table point into the caller's bytes, which
 * therefore must stay in place and unchanged as long as the table is used; only the name pointers
 * and state records are rebuilt in memory. A failed read leaves an empty table and a raised error.
 */
#include "table_image.h"

#include <bit>
#include <cstring>
#include <map>
#include <type_traits>

// Views point into the image, so its arrays must be laid out as this machine lays them out.
static_assert(std::endian::native == std::endian::little, "table images are little-endian");
static_assert(std::is_trivially_copyable_v<SSLexRule> && std::is_standard_layout_v<SSLexRule>);
static_assert(std::is_trivially_copyable_v<SSLexStartInfo> && std::is_standard_layout_v<SSLexStartInfo>);
static_assert(sizeof(bool) == 1);

namespace {

constexpr std::uint8_t kMagic[4] = {'S', 'S', 'T', 'B'};
/// No image is larger: every count times its element size then fits an int32 index.
constexpr std::uint64_t kMaxImageSize = 64u << 20;
// With two counts of at most 2^24 each, a product such as states times classes stays within 2^48,
// so the section sizes worked out from them cannot wrap in 64 bits.
constexpr std::uint64_t kMaxCount = 1u << 24;
constexpr std::size_t kSectionAlignment = 8;

// Header words before the counts: magic, kind, version, image size.
constexpr std::size_t kFixedWords = 4;

// The position in these enums is the position in the header: the counts passed to Writer and the
// section() calls must follow the same order, and the last enumerator gives the number of entries.
// A new entry therefore shifts the layout that a reader expects.
enum LexCount : std::size_t { kLexicalStates, kDfaStates, kClasses, kRules, kStayRows, kLexCounts };
enum LexSection : std::size_t {
  kNames, kStartState, kCharClass, kNext, kAccept, kRuleList, kStay, kStateInfo, kStartInfo, kLexSections
};
enum YaccCount : std::size_t {
  kStates, kTerminals, kNonterminals, kProductions, kMinToken, kTokenSpan, kCycleProductions, kYaccCounts
};
enum YaccSection : std::size_t {
  kTerminalTokens, kAction, kGoto, kLhs, kLength, kActionByToken, kRepeatCycle, kCycleList, kYaccSections
};

/// A DFA state's facts in the image: its `stay` flags as a row of the stay section.
struct StateRecord {
  std::int32_t stayRow;  ///< -1 for none
  std::int16_t accept;
  std::uint8_t last;
  // These seven single bytes start right after `last`, at byte 7, so the fields end at 14 and the
  // record is padded to 16.
  SSByteRanges stayRanges;
};
static_assert(std::is_trivially_copyable_v<StateRecord> && std::is_standard_layout_v<StateRecord>);

/// Builds an image: header words, then sections, each at a multiple of kSectionAlignment.
class Writer {
 public:
  // Reserves two zero words per section behind the counts; image() fills them in. Since the
  // header's size is fixed here, section() has to be called exactly `sections` times.
  Writer(SSTableKind kind, std::initializer_list<std::uint32_t> counts, std::size_t sections)
      : header_{0, static_cast<std::uint32_t>(kind), kSSTableImageVersion, 0} {
    std::memcpy(&header_[0], kMagic, sizeof kMagic);
    header_.insert(header_.end(), counts);
    sectionsAt_ = header_.size();
    header_.resize(header_.size() + 2 * sections);
  }

  template <typename T>
  void section(const T* items, std::size_t count) {
    section(reinterpret_cast<const std::uint8_t*>(items), count * sizeof(T));
  }
  void section(const std::uint8_t* bytes, std::size_t length) {
    // Padding goes before a section, as zeros, and is not part of any recorded length: a body of
    // 13 bytes grows to 16 and the next section starts there. Empty sections still record an
    // offset, so that the numbering holds.
    body_.resize((body_.size() + kSectionAlignment - 1) / kSectionAlignment * kSectionAlignment);
    offsets_.push_back(body_.size());
    lengths_.push_back(length);
    if (length > 0) body_.insert(body_.end(), bytes, bytes + length);
  }

  std::vector<std::uint8_t> image() {
    // Section offsets were counted from the body's start and only now become offsets into the
    // image. For a lexer the header is 4 + 5 + 2 * 9 = 27 words, or 108 bytes, rounded up to 112,
    // so that the body's alignment carries over to the image.
    const std::size_t headerBytes =
        (header_.size() * 4 + kSectionAlignment - 1) / kSectionAlignment * kSectionAlignment;
    for (std::size_t i = 0; i < offsets_.size(); ++i) {
      header_[sectionsAt_ + 2 * i] = static_cast<std::uint32_t>(headerBytes + offsets_[i]);
      header_[sectionsAt_ + 2 * i + 1] = static_cast<std::uint32_t>(lengths_[i]);
    }
    header_[3] = static_cast<std::uint32_t>(headerBytes + body_.size());
    std::vector<std::uint8_t> out(headerBytes + body_.size(), 0);
    std::memcpy(out.data(), header_.data(), header_.size() * 4);
    if (!body_.empty()) std::memcpy(out.data() + headerBytes, body_.data(), body_.size());
    return out;
  }

 private:
  std::vector<std::uint32_t> header_;
  std::size_t sectionsAt_;
  std::vector<std::uint8_t> body_;
  std::vector<std::size_t> offsets_;
  std::vector<std::size_t> lengths_;
};

/// Reads an image's header and hands out its sections as arrays, each only when it lies
/// inside the image, is aligned for its type and holds exactly the expected number of items.
class Reader {
 public:
  Reader(std::span<const std::uint8_t> bytes, SSTableKind kind, std::size_t counts, std::size_t sections)
      : bytes_(bytes), counts_(counts) {
    const std::size_t words = kFixedWords + counts + 2 * sections;
    // The order matters: the size test comes first because word() reads without a bounds check.
    // The start must be aligned for 32-bit words, as sections are used in place, and the stored
    // size must equal the given one, so a cut or lengthened image is refused.
    ok_ = bytes.size() >= words * 4 && bytes.size() <= kMaxImageSize &&
          reinterpret_cast<std::uintptr_t>(bytes.data()) % alignof(std::uint32_t) == 0 &&
          std::memcmp(bytes.data(), kMagic, sizeof kMagic) == 0 && word(1) == static_cast<std::uint32_t>(kind) &&
          word(2) == kSSTableImageVersion && word(3) == bytes.size();
  }

  bool ok() const { return ok_; }
  void fail() { ok_ = false; }

  /// Returns count `i`, or -1 (and the image fails) when it is negative or implausibly large.
  std::int32_t count(std::size_t i) {
    // Failure sticks: once ok_ is false, counts give -1 and sections nullptr, so a caller can
    // fetch a whole group and test ok() once afterwards.
    const std::int32_t value = signedCount(i);
    if (value < 0 || static_cast<std::uint64_t>(value) > kMaxCount) ok_ = false;
    return ok_ ? value : -1;
  }
  /// Returns count `i` as the signed number it is (a token number may be negative).
  std::int32_t signedCount(std::size_t i) const {
    return ok_ ? static_cast<std::int32_t>(word(kFixedWords + i)) : 0;
  }

  /// Returns the length in bytes that the header gives section `i`.
  std::uint32_t sectionLength(std::size_t i) const { return ok_ ? word(kFixedWords + counts_ + 2 * i + 1) : 0; }

  /// Returns section `i` as `items` items of T, or nullptr (and the image fails) when it is not that.
  template <typename T>
  const T* section(std::size_t i, std::uint64_t items) {
    if (!ok_) return nullptr;
    const std::size_t at = kFixedWords + counts_ + 2 * i;
    const std::uint64_t offset = word(at);
    const std::uint64_t length = word(at + 1);
    // An offset past the end is replaced by 0 so that no pointer outside the image is formed; the
    // bounds test below still refuses it.
    const std::uint8_t* begin = bytes_.data() + (offset <= bytes_.size() ? offset : 0);
    // `items` is bounded before it is multiplied, so the product cannot wrap. Offset and length
    // come from 32-bit words, so their 64-bit sum cannot either.
    ok_ = items <= kMaxImageSize && length == items * sizeof(T) && offset + length <= bytes_.size() &&
          reinterpret_cast<std::uintptr_t>(begin) % alignof(T) == 0;
    return ok_ ? reinterpret_cast<const T*>(begin) : nullptr;
  }

 private:
  std::uint32_t word(std::size_t i) const {
    std::uint32_t value;
    std::memcpy(&value, bytes_.data() + 4 * i, sizeof value);
    return value;
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t counts_;
  bool ok_;
};

std::uint32_t asCount(std::int32_t n) { return static_cast<std::uint32_t>(n); }

}  // namespace

std::vector<std::uint8_t> ssLexTableImage(const SSLexTableData& table) {
  const std::size_t states = static_cast<std::size_t>(table.dfaStateCount);
  // Each distinct stay row once, in the order the states first name it. Records with padding
  // are written field by field over zeros, so that equal tables give equal images.
  std::map<const std::uint8_t*, std::int32_t> rowOf;
  std::vector<std::uint8_t> stay;
  std::vector<std::uint8_t> records(states * sizeof(StateRecord), 0);
  for (std::size_t s = 0; s < states; ++s) {
    const SSLexStateInfo& info = table.stateInfo[s];
    std::int32_t row = -1;
    if (info.stay) {
      // Rows are told apart by address, so equal rows at two addresses are stored twice. The size
      // passed is the one before the insertion: the first new row gets 0, the next 1, which is
      // also its place in `stay`, as 256 bytes are appended only for a new row.
      const auto [at, added] = rowOf.try_emplace(info.stay, static_cast<std::int32_t>(rowOf.size()));
      if (added) stay.insert(stay.end(), info.stay, info.stay + 256);
      row = at->second;
    }
    const std::uint8_t last = info.last ? 1 : 0;
    std::uint8_t* record = records.data() + s * sizeof(StateRecord);
    std::memcpy(record + offsetof(StateRecord, stayRow), &row, sizeof row);
    std::memcpy(record + offsetof(StateRecord, accept), &info.accept, sizeof info.accept);
    std::memcpy(record + offsetof(StateRecord, last), &last, sizeof last);
    std::memcpy(record + offsetof(StateRecord, stayRanges), &info.stayRanges, sizeof info.stayRanges);
  }
  std::vector<std::uint8_t> names;
  for (std::int32_t i = 0; i < table.lexicalStateCount; ++i) {
    const char* name = table.lexicalStateNames[i];
    names.insert(names.end(), name, name + std::strlen(name) + 1);
  }
  std::vector<std::uint8_t> rules(static_cast<std::size_t>(table.ruleCount) * sizeof(SSLexRule), 0);
  for (std::size_t r = 0; r < static_cast<std::size_t>(table.ruleCount); ++r) {
    const SSLexRule& from = table.rules[r];
    std::uint8_t* rule = rules.data() + r * sizeof(SSLexRule);
    std::memcpy(rule + offsetof(SSLexRule, token), &from.token, sizeof from.token);
    std::memcpy(rule + offsetof(SSLexRule, nextState), &from.nextState, sizeof from.nextState);
    std::memcpy(rule + offsetof(SSLexRule, discard), &from.discard, sizeof from.discard);
  }
  std::vector<std::uint8_t> starts(static_cast<std::size_t>(table.lexicalStateCount) * sizeof(SSLexStartInfo), 0);
  for (std::size_t s = 0; s < static_cast<std::size_t>(table.lexicalStateCount); ++s) {
    const SSLexStartInfo& from = table.startInfo[s];
    std::uint8_t* start = starts.data() + s * sizeof(SSLexStartInfo);
    std::memcpy(start + offsetof(SSLexStartInfo, oneByteRule), from.oneByteRule, sizeof from.oneByteRule);
    std::memcpy(start + offsetof(SSLexStartInfo, fieldWidth), &from.fieldWidth, sizeof from.fieldWidth);
    std::memcpy(start + offsetof(SSLexStartInfo, fixedRule), &from.fixedRule, sizeof from.fixedRule);
    std::memcpy(start + offsetof(SSLexStartInfo, runState), &from.runState, sizeof from.runState);
    std::memcpy(start + offsetof(SSLexStartInfo, fieldBytes), &from.fieldBytes, sizeof from.fieldBytes);
  }

  Writer out(SSTableKind::Lexer,
             {asCount(table.lexicalStateCount), asCount(table.dfaStateCount), asCount(table.classCount),
              asCount(table.ruleCount), static_cast<std::uint32_t>(rowOf.size())},
             kLexSections);
  // These calls follow the order of LexSection; rules, records and starts go in as bytes already
  // laid out above, so their item count is a byte count.
  out.section(names.data(), names.size());
  out.section(table.startState, static_cast<std::size_t>(table.lexicalStateCount));
  out.section(table.charClass, 256);
  out.section(table.next, states * static_cast<std::size_t>(table.classCount));
  out.section(table.accept, states);
  out.section(rules.data(), rules.size());
  out.section(stay.data(), stay.size());
  out.section(records.data(), records.size());
  out.section(starts.data(), starts.size());
  return out.image();
}

std::vector<std::uint8_t> ssYaccTableImage(const SSYaccTableData& table) {
  const std::size_t states = static_cast<std::size_t>(table.stateCount);
  const std::size_t span = static_cast<std::size_t>(table.tokenSpan);
  // The parser arrays hold plain 32-bit integers without padding, so they are copied whole.
  // actionByToken and repeatCycle have one column per token number in the span instead of one per
  // terminal.
  Writer out(SSTableKind::Parser,
             {asCount(table.stateCount), asCount(table.terminalCount), asCount(table.nonterminalCount),
              asCount(table.productionCount), asCount(table.minToken), asCount(table.tokenSpan),
              asCount(table.cycleProductionCount)},
             kYaccSections);
  out.section(table.terminalTokens, static_cast<std::size_t>(table.terminalCount));
  out.section(table.action, states * static_cast<std::size_t>(table.terminalCount));
  out.section(table.gotoState, states * static_cast<std::size_t>(table.nonterminalCount));
  out.section(table.productionLhs, static_cast<std::size_t>(table.productionCount));
  out.section(table.productionLength, static_cast<std::size_t>(table.productionCount));
  out.section(table.actionByToken, states * span);
  out.section(table.repeatCycle, states * span);
  out.section(table.cycleProductions, static_cast<std::size_t>(table.cycleProductionCount));
  return out.image();
}

SSLexTableImage::SSLexTableImage(std::span<const std::uint8_t> bytes, const char* name) {
  if (read(bytes)) return;
  // read() sets pointers before its last checks, so a failure there would leave a half-filled
  // table; everything is reset before the error is raised.
  data_ = SSLexTableData{};
  names_.clear();
  states_.clear();
  error_.raise("SSLex0103e: Invalid lexer table, resource %s", name);
}

// The counts fix every section's size; what the arrays hold is checked by SSLexTable, but for
// what only the image has: the names, the stay rows and the flags stored as bytes.
bool SSLexTableImage::read(std::span<const std::uint8_t> bytes) {
  Reader in(bytes, SSTableKind::Lexer, kLexCounts, kLexSections);
  const std::int32_t lexicalStates = in.count(kLexicalStates);
  const std::int32_t dfaStates = in.count(kDfaStates);
  const std::int32_t classes = in.count(kClasses);
  const std::int32_t rules = in.count(kRules);
  const std::int32_t stayRows = in.count(kStayRows);
  if (!in.ok()) return false;
  const std::uint64_t states = static_cast<std::uint64_t>(dfaStates);

  // The names section: exactly one NUL-terminated name per lexical state.
  const std::uint64_t namesLength = in.sectionLength(kNames);
  // The counts say nothing of the names' total length, so the header's own length is passed as the
  // item count; this checks the bounds, and the split below checks the contents.
  const char* names = in.section<char>(kNames, namesLength);
  data_.startState = in.section<std::int32_t>(kStartState, static_cast<std::uint64_t>(lexicalStates));
  data_.charClass = in.section<std::uint8_t>(kCharClass, 256);
  data_.next = in.section<std::int16_t>(kNext, states * static_cast<std::uint64_t>(classes));
  data_.accept = in.section<std::int16_t>(kAccept, states);
  data_.rules = in.section<SSLexRule>(kRuleList, static_cast<std::uint64_t>(rules));
  const std::uint8_t* stay = in.section<std::uint8_t>(kStay, static_cast<std::uint64_t>(stayRows) * 256);
  const std::uint8_t* records = in.section<std::uint8_t>(kStateInfo, states * sizeof(StateRecord));
  data_.startInfo = in.section<SSLexStartInfo>(kStartInfo, static_cast<std::uint64_t>(lexicalStates));
  // ok() must be tested first, since `names` is null after a failure. The final NUL keeps strlen()
  // inside the section below; an empty section is refused, and with it a table without lexical
  // states.
  if (!in.ok() || namesLength == 0 || names[namesLength - 1] != '\0') return false;

  // Each step skips a name and its NUL: for the 5 bytes of "A", NUL, "BC", NUL, i goes 0, 2, 5 and
  // two names are found.
  for (std::uint64_t i = 0; i < namesLength; i += std::strlen(names + i) + 1) names_.push_back(names + i);
  if (names_.size() != static_cast<std::size_t>(lexicalStates)) return false;
  // A bool must hold 0 or 1 before it is read as one.
  const auto* ruleBytes = reinterpret_cast<const std::uint8_t*>(data_.rules);
  for (std::int32_t r = 0; r < rules; ++r) {
    if (ruleBytes[static_cast<std::size_t>(r) * sizeof(SSLexRule) + offsetof(SSLexRule, discard)] > 1) return false;
  }
  states_.reserve(static_cast<std::size_t>(dfaStates));
  for (std::int32_t s = 0; s < dfaStates; ++s) {
    StateRecord record;
    // The records were fetched as bytes, with no alignment asked for, so each is copied into a
    // proper StateRecord before use.
    std::memcpy(&record, records + static_cast<std::size_t>(s) * sizeof record, sizeof record);
    if (record.stayRow < -1 || record.stayRow >= stayRows || record.last > 1) return false;
    // Row numbers become pointers into the stay section: row 2 starts at byte 512, and -1 becomes
    // nullptr.
    states_.push_back(SSLexStateInfo{record.stayRow < 0 ? nullptr : stay + static_cast<std::size_t>(record.stayRow) * 256,
                                     record.accept, record.last == 1, record.stayRanges});
  }
  data_.lexicalStateCount = lexicalStates;
  // names_ and states_ are complete by now, so the addresses taken here stay valid; a later
  // push_back could move the elements.
  data_.lexicalStateNames = names_.data();
  data_.dfaStateCount = dfaStates;
  data_.classCount = classes;
  data_.ruleCount = rules;
  data_.stateInfo = states_.data();
  return true;
}

SSYaccTableImage::SSYaccTableImage(std::span<const std::uint8_t> bytes, const char* name) {
  if (read(bytes)) return;
  data_ = SSYaccTableData{};
  error_.raise("SSYacc0101e: Invalid parser table, resource %s", name);
}

// The counts fix every section's size, and every terminal's token number must lie in the
// token span the rows by token cover; SSYaccTable checks the rest.
bool SSYaccTableImage::read(std::span<const std::uint8_t> bytes) {
  Reader in(bytes, SSTableKind::Parser, kYaccCounts, kYaccSections);
  const std::int32_t states = in.count(kStates);
  const std::int32_t terminals = in.count(kTerminals);
  const std::int32_t nonterminals = in.count(kNonterminals);
  const std::int32_t productions = in.count(kProductions);
  const std::int32_t minToken = in.signedCount(kMinToken);
  const std::int32_t span = in.count(kTokenSpan);
  const std::int32_t cycleProductions = in.count(kCycleProductions);
  if (!in.ok()) return false;
  // Widens before multiplying: 70000 states times 70000 terminals would not fit 32 bits.
  const auto n = [](std::int32_t count) { return static_cast<std::uint64_t>(count); };
  data_.terminalTokens = in.section<std::int32_t>(kTerminalTokens, n(terminals));
  data_.action = in.section<std::int32_t>(kAction, n(states) * n(terminals));
  data_.gotoState = in.section<std::int32_t>(kGoto, n(states) * n(nonterminals));
  data_.productionLhs = in.section<std::int32_t>(kLhs, n(productions));
  data_.productionLength = in.section<std::int32_t>(kLength, n(productions));
  data_.actionByToken = in.section<std::int32_t>(kActionByToken, n(states) * n(span));
  data_.repeatCycle = in.section<std::int32_t>(kRepeatCycle, n(states) * n(span));
  data_.cycleProductions = in.section<std::int32_t>(kCycleList, n(cycleProductions));
  if (!in.ok()) return false;
  for (std::int32_t t = 0; t < terminals; ++t) {
    // The column of a terminal's token in the rows by token. With minToken -1 and a span of 5,
    // tokens -1 to 3 pass and 4 gives column 5, which is refused. The subtraction is done in 64
    // bits because two int32 values can differ by more than an int32 holds.
    const std::int64_t at = static_cast<std::int64_t>(data_.terminalTokens[t]) - minToken;
    if (at < 0 || at >= span) return false;
  }
  data_.stateCount = states;
  data_.terminalCount = terminals;
  data_.nonterminalCount = nonterminals;
  data_.productionCount = productions;
  data_.minToken = minToken;
  data_.tokenSpan = span;
  data_.cycleProductionCount = cycleProductions;
  return true;
}
