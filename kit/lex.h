// The longest-match lexer with lexical states.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "exception.h"
#include "lex_file_consumer.h"
#include "lex_table.h"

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
  bool next(SSLexLexeme& lexeme);

  /// Returns the current lexical state.
  std::int32_t state() const { return state_; }
  const SSErrorRecord& error() const { return error_; }

  /// Returns the line and column, both counted from 1, of position `offset` of the text.
  struct Position {
    long line;
    long column;
  };
  Position position(std::size_t offset) const;

 private:
  void fail(const unsigned char* tokenStart, const unsigned char* stop);

  const SSLexTableData& table_;
  const SSLexStateInfo* states_;
  std::string_view text_;
  const unsigned char* cursor_;
  const unsigned char* end_;
  std::int32_t state_ = 0;
  bool ended_ = false;
  SSErrorRecord error_;
};
