// The longest-match lexer with lexical states.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "exception.h"
#include "lex_file_consumer.h"
#include "lex_table.h"
#include "simd.h"

/// One token: its number and the characters it matched.
struct SSLexLexeme {
  std::int32_t token = 0;
  /// The matched characters. They stay valid as long as the file consumer that holds the input.
  std::string_view text;
  std::size_t offset = 0;  ///< Position of the first character in the prepared text.
};

/// Cuts the consumer's text into tokens on demand, by the table's rules.
class SSLex {
 public:
  /// Starts in lexical state 0 at the first character of the consumer's text.
  SSLex(const SSLexFileConsumer& consumer, const SSLexTable& table);

  /// Returns true and fills `lexeme` with the next token; returns false at the end of the token
  /// stream: the input is exhausted, or a character starts no token of the current state (then
  /// error() holds an "Invalid token" text). After the stream has ended it stays ended.
  inline bool next(SSLexLexeme& lexeme);

  /// Skips the tokens that directly follow as long as each is the same single byte as
  /// `lexeme`, gives the same token and leaves the lexical state as it is; `lexeme` becomes
  /// the last token skipped. Returns how many were skipped. The stream goes on as if next()
  /// had returned each of them.
  std::size_t skipRepeats(SSLexLexeme& lexeme);

  /// Returns the current lexical state.
  std::int32_t state() const { return state_; }

  /// Returns the whole prepared text the tokens are cut from.
  std::string_view text() const {
    return {reinterpret_cast<const char*>(text_), static_cast<std::size_t>(end_ - text_)};
  }

  /// For a parser shortcut that reads some of the text itself: the stream goes on at position
  /// `offset` of the text (at most its end) in lexical state `state`, as if next() had returned
  /// the tokens up to there. Returns false, changing nothing, once the stream has failed or when
  /// `state` is no lexical state of the table.
  bool resume(std::size_t offset, std::int32_t state);

  const SSErrorRecord& error() const { return error_; }

  /// Returns the line and column, both counted from 1, of position `offset` of the text.
  struct Position {
    long line;
    long column;
  };
  Position position(std::size_t offset) const;

  /// Helper useful for tests: takes every token from here on through the plain DFA walk, one
  /// byte per step, so that the shortcuts can be compared with it.
  void walkOnly();

 private:
  /// What next() looks at first in each lexical state: the table's shortcuts as this lexer
  /// uses them (none when walking only; no fixed fields without SSE2).
  struct Start {
    const std::int16_t* oneByteRule;  ///< [256]
    std::int32_t fixedWidth;          ///< 0 when the state has no fixed field to test
    std::int32_t fixedRule;
    std::uint32_t fixedMask;  ///< the bits above the field's width, set
    std::int32_t runWidth;    ///< 0 when the state starts no run to measure
    std::int32_t runState;
#if SS_HAVE_SSE2
    SSByteRangesSse2 fieldBytes;
#endif
  };

  void prepareStarts();
  bool walk(const unsigned char* start, std::int32_t& rule, const unsigned char*& matchEnd);
  const unsigned char* runThrough(const unsigned char* p, std::int32_t dfa, const std::uint8_t* stay) const;
  void fail(const unsigned char* tokenStart, const unsigned char* stop);

  const SSLexTableData& table_;
  const SSLexStateInfo* states_;
  const SSLexStartInfo* startInfo_;
  const SSLexRule* rules_;
  const unsigned char* text_;
  const unsigned char* cursor_;  ///< at end_ once the stream has ended
  const unsigned char* end_;
  const Start* start_ = nullptr;  ///< [lexical state]
  std::int32_t state_ = 0;
  bool shortcuts_ = true;  ///< one-byte tokens, and with vector_ fixed fields and runs
  bool vector_ = false;
  std::vector<Start> starts_;
#if SS_HAVE_SSE2
  std::vector<SSByteRangesSse2> stayBytes_;  ///< [DFA state]
#endif
  SSErrorRecord error_;
};

// Defined here so that the parse loop, which asks for every token, gets it inlined.
[[gnu::always_inline]] inline bool SSLex::next(SSLexLexeme& lexeme) {
  while (cursor_ != end_) {
    const unsigned char* const start = cursor_;
    const Start& first = start_[state_];
    std::int32_t rule = first.oneByteRule[*start];
    const unsigned char* matchEnd = start + 1;
#if SS_HAVE_SSE2
    if (rule < 0 && first.fixedWidth > 0 && end_ - start >= 16 &&
        (first.fieldBytes.match16(start) | first.fixedMask) == ~0u) {
      rule = first.fixedRule;
      matchEnd = start + first.fixedWidth;
    }
#endif
    if (rule < 0 && !walk(start, rule, matchEnd)) break;
    cursor_ = matchEnd;
    const SSLexRule& matched = rules_[rule];
    if (matched.nextState >= 0) state_ = matched.nextState;
    if (matched.discard) continue;
    lexeme.token = matched.token;
    lexeme.text = std::string_view(reinterpret_cast<const char*>(start), static_cast<std::size_t>(matchEnd - start));
    lexeme.offset = static_cast<std::size_t>(start - text_);
    return true;
  }
  return false;
}
