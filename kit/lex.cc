#include "lex.h"

#include <algorithm>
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

}  // namespace

SSLex::SSLex(const SSLexFileConsumer& consumer, const SSLexTable& table)
    : table_(table.data()),
      states_(table.states()),
      text_(consumer.text()),
      cursor_(reinterpret_cast<const unsigned char*>(text_.data())),
      end_(cursor_ + text_.size()),
      ended_(!table.valid() || !states_) {}

bool SSLex::next(SSLexLexeme& lexeme) {
  const std::uint8_t* const charClass = table_.charClass;
  const std::int16_t* const nextState = table_.next;
  const std::int32_t classCount = table_.classCount;
  const SSLexStateInfo* const states = states_;

  while (!ended_) {
    if (cursor_ == end_) {
      ended_ = true;
      break;
    }
    const unsigned char* const start = cursor_;
    const unsigned char* p = start;
    const unsigned char* matchEnd = nullptr;
    std::int32_t rule = -1;
    std::int32_t dfa = table_.startState[state_];
    while (p != end_) {
      const std::int16_t to = nextState[dfa * classCount + charClass[*p]];
      if (to < 0) break;
      dfa = to;
      ++p;
      const SSLexStateInfo& reached = states[dfa];
      // A state that loops to itself keeps its accept for the whole run of such bytes.
      if (const std::uint8_t* stay = reached.stay) {
        while (end_ - p >= 4 && (stay[p[0]] & stay[p[1]] & stay[p[2]] & stay[p[3]])) p += 4;
        while (p != end_ && stay[*p]) ++p;
      }
      if (reached.accept >= 0) {
        rule = reached.accept;
        matchEnd = p;
      }
      if (reached.last) break;  // fixed-width fields end here, without a failed step
    }
    if (rule < 0) {
      fail(start, p);
      break;
    }
    cursor_ = matchEnd;
    const SSLexRule& matched = table_.rules[rule];
    if (matched.nextState >= 0) state_ = matched.nextState;
    if (matched.discard) continue;
    lexeme.token = matched.token;
    lexeme.offset = static_cast<std::size_t>(start - reinterpret_cast<const unsigned char*>(text_.data()));
    lexeme.text = std::string_view(reinterpret_cast<const char*>(start),
                                   static_cast<std::size_t>(matchEnd - start));
    return true;
  }
  return false;
}

void SSLex::fail(const unsigned char* tokenStart, const unsigned char* stop) {
  ended_ = true;
  // The character that stopped the automaton was read for the token too.
  const unsigned char* readEnd = stop == end_ ? stop : stop + 1;
  const auto where = position(
      static_cast<std::size_t>(tokenStart - reinterpret_cast<const unsigned char*>(text_.data())));
  error_.raise("SSLex0105e: Invalid token, Line %ld, Offset %ld, %s", where.line, where.column,
               printable(tokenStart, readEnd).c_str());
}

SSLex::Position SSLex::position(std::size_t offset) const {
  const std::string_view before = text_.substr(0, std::min(offset, text_.size()));
  const long line = 1 + static_cast<long>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t lineStart = before.rfind('\n');
  const long column =
      static_cast<long>(lineStart == std::string_view::npos ? before.size() + 1 : before.size() - lineStart);
  return {line, column};
}
