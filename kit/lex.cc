#include "lex.h"

#include <algorithm>
#include <array>
#include <string>

namespace {

/// Returns the bytes with every character a person cannot see written as an escape (a blank too,
/// which would vanish at the end of a message).
std::string printable(const unsigned char* begin, const unsigned char* end) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char* p = begin; p != end && out.size() < SSErrorRecord::kMaxLength; ++p) {
    if (*p == '\n') {
      out += "\\n";
    } else if (*p == '\t') {
      out += "\\t";
    } else if (*p > 0x20 && *p < 0x7F && *p != '\\') {
      out += static_cast<char>(*p);
    } else {
      out += {'\\', 'x', kHex[*p >> 4], kHex[*p & 0xF]};
    }
  }
  return out;
}

/// The one-byte rules of a lexer that takes no shortcut: none.
constexpr auto kNoOneByteRules = [] {
  std::array<std::int16_t, 256> rules{};
  rules.fill(-1);
  return rules;
}();

}  // namespace

SSLex::SSLex(const SSLexFileConsumer& consumer, const SSLexTable& table)
    : table_(table.data()),
      states_(table.states()),
      startInfo_(table.starts()),
      rules_(table_.rules),
      text_(reinterpret_cast<const unsigned char*>(consumer.text().data())),
      cursor_(text_),
      end_(text_ + consumer.text().size()),
      vector_(SSVectorMode::enabled()) {
  if (!table.valid() || !states_ || !startInfo_) {
    cursor_ = end_;
    return;
  }
#if SS_HAVE_SSE2
  // Sets without ranges are never tested with these.
  for (std::int32_t s = 0; s < table_.dfaStateCount; ++s) {
    stayBytes_.push_back(states_[s].stayRanges.count > 0 ? SSByteRangesSse2(states_[s].stayRanges) : SSByteRangesSse2());
  }
#endif
  prepareStarts();
}

void SSLex::prepareStarts() {
  starts_.clear();
  for (std::int32_t s = 0; s < table_.lexicalStateCount; ++s) {
    const SSLexStartInfo& info = startInfo_[s];
    Start start{};
    start.oneByteRule = shortcuts_ ? info.oneByteRule : kNoOneByteRules.data();
    const bool field = vector_ && info.fieldWidth > 0;
    start.fixedWidth = field && info.fixedRule >= 0 ? info.fieldWidth : 0;
    start.fixedRule = info.fixedRule;
    start.fixedMask = start.fixedWidth > 0 ? ~((1u << start.fixedWidth) - 1) : ~0u;
    start.runWidth = field && info.runState >= 0 ? info.fieldWidth : 0;
    start.runState = info.runState;
#if SS_HAVE_SSE2
    if (field) start.fieldBytes = SSByteRangesSse2(info.fieldBytes);
#endif
    starts_.push_back(start);
  }
  start_ = starts_.data();
}

void SSLex::walkOnly() {
  shortcuts_ = false;
  vector_ = false;
  if (start_) prepareStarts();
}

// The general step: the DFA moves byte by byte from the state's start, remembering the longest
// match; a state that loops to itself is run through in bulk.
bool SSLex::walk(const unsigned char* start, std::int32_t& rule, const unsigned char*& matchEnd) {
  const std::uint8_t* const charClass = table_.charClass;
  const std::int16_t* const nextState = table_.next;
  const std::int32_t classCount = table_.classCount;
  const unsigned char* p = start;
  std::int32_t dfa = table_.startState[state_];
  rule = -1;
#if SS_HAVE_SSE2
  // A run that starts here: its first 16 bytes tested at once, the rest measured in bulk.
  if (const Start& first = start_[state_]; first.runWidth > 0 && end_ - start >= 16) {
    const std::uint32_t in = first.fieldBytes.match16(start);
    const auto length = in == 0xFFFF ? 16 : __builtin_ctz(~in);
    if (length >= first.runWidth) {
      dfa = first.runState;
      p = start + length;
      // The run state loops on exactly the field's bytes, so the same test measures the rest.
      if (length == 16) {
        for (p = start + 16; end_ - p >= 16; p += 16) {
          if (const std::uint32_t more = first.fieldBytes.match16(p); more != 0xFFFF) {
            p += __builtin_ctz(~more);
            break;
          }
        }
        if (end_ - p < 16) p = runThrough(p, dfa, states_[dfa].stay);
      }
      if (states_[dfa].accept >= 0) {
        rule = states_[dfa].accept;
        matchEnd = p;
      }
    }
  }
#endif
  while (p != end_) {
    const std::int16_t to = nextState[dfa * classCount + charClass[*p]];
    if (to < 0) break;
    dfa = to;
    ++p;
    const SSLexStateInfo& reached = states_[dfa];
    // A state that loops to itself keeps its accept for the whole run of such bytes.
    if (const std::uint8_t* stay = reached.stay) p = runThrough(p, dfa, stay);
    if (reached.accept >= 0) {
      rule = reached.accept;
      matchEnd = p;
    }
    if (reached.last) break;  // fixed-width fields end here, without a failed step
  }
  if (rule < 0) {
    fail(start, p);
    return false;
  }
  return true;
}

// Returns the end of the run of bytes from `p` on which DFA state `dfa` loops to itself.
const unsigned char* SSLex::runThrough(const unsigned char* p, std::int32_t dfa, const std::uint8_t* stay) const {
#if SS_HAVE_SSE2
  if (vector_ && states_[dfa].stayRanges.count > 0) {
    const SSByteRangesSse2& bytes = stayBytes_[static_cast<std::size_t>(dfa)];
    for (; end_ - p >= 16; p += 16) {
      if (const std::uint32_t in = bytes.match16(p); in != 0xFFFF) return p + __builtin_ctz(~in);
    }
  }
#endif
  while (end_ - p >= 4 && (stay[p[0]] & stay[p[1]] & stay[p[2]] & stay[p[3]])) p += 4;
  while (p != end_ && stay[*p]) ++p;
  return p;
}

std::size_t SSLex::skipRepeats(SSLexLexeme& lexeme) {
  if (cursor_ == end_ || !shortcuts_ || lexeme.text.size() != 1) return 0;
  const auto byte = static_cast<unsigned char>(lexeme.text[0]);
  const std::int16_t rule = start_[state_].oneByteRule[byte];
  if (rule < 0) return 0;
  const SSLexRule& matched = rules_[rule];
  if (matched.discard || matched.token != lexeme.token || (matched.nextState >= 0 && matched.nextState != state_)) {
    return 0;
  }
  const unsigned char* p = cursor_;
#if SS_HAVE_SSE2
  if (vector_) {
    const __m128i same = _mm_set1_epi8(static_cast<char>(byte));
    while (end_ - p >= 16) {
      const auto in = static_cast<std::uint32_t>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), same)));
      if (in != 0xFFFF) {
        p += __builtin_ctz(~in);
        break;
      }
      p += 16;
    }
  }
#endif
  while (p != end_ && *p == byte) ++p;
  const auto skipped = static_cast<std::size_t>(p - cursor_);
  if (skipped > 0) {
    cursor_ = p;
    lexeme.text = std::string_view(reinterpret_cast<const char*>(p - 1), 1);
    lexeme.offset = static_cast<std::size_t>(p - 1 - text_);
  }
  return skipped;
}

bool SSLex::resume(std::size_t offset, std::int32_t state) {
  if (!start_ || error_.failed() || state < 0 || state >= table_.lexicalStateCount) return false;
  cursor_ = text_ + std::min(offset, static_cast<std::size_t>(end_ - text_));
  state_ = state;
  return true;
}

void SSLex::fail(const unsigned char* tokenStart, const unsigned char* stop) {
  // The character that stopped the automaton was read for the token too.
  const unsigned char* readEnd = stop == end_ ? stop : stop + 1;
  cursor_ = end_;
  const auto where = position(static_cast<std::size_t>(tokenStart - text_));
  error_.raise("SSLex0105e: Invalid token, Line %ld, Offset %ld, %s", where.line, where.column,
               printable(tokenStart, readEnd).c_str());
}

SSLex::Position SSLex::position(std::size_t offset) const {
  const std::string_view text(reinterpret_cast<const char*>(text_), static_cast<std::size_t>(end_ - text_));
  const std::string_view before = text.substr(0, std::min(offset, text.size()));
  const long line = 1 + static_cast<long>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t lineStart = before.rfind('\n');
  const long column =
      static_cast<long>(lineStart == std::string_view::npos ? before.size() + 1 : before.size() - lineStart);
  return {line, column};
}
