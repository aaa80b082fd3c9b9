// The lexer table: one DFA with a start state per lexical state, and the rule each DFA state accepts.
#pragma once

#include <cstdint>

#include "exception.h"
#include "simd.h"

/// What a lexer rule does when it matches.
struct SSLexRule {
  std::int32_t token;      ///< Token number delivered to the parser.
  std::int32_t nextState;  ///< Lexical state after the match; -1 stays in the current one.
  bool discard;            ///< The match is skipped and never reaches the parser.
};

/// What the lexer looks at after each move into a DFA state, derived from the DFA.
struct SSLexStateInfo {
  /// 256 flags, 1 for exactly the bytes on which the state moves to itself, or nullptr when it
  /// has none: the lexer runs through such loops (the digits of a long field) several bytes at
  /// a time, without a table step per byte.
  const std::uint8_t* stay;
  std::int16_t accept;  ///< rule accepted in the state, or -1
  bool last;            ///< the state accepts and moves on no byte, so the match cannot grow
  /// The bytes of `stay` as a few ranges, so a run is measured 16 bytes at a time; count 0
  /// when the state has no loop or its bytes need more ranges.
  SSByteRanges stayRanges;
};

/// Shortcuts for the first move of each lexical state, derived from the DFA. Each gives the
/// token the DFA walk gives whenever it applies; the lexer walks the DFA when none applies.
struct SSLexStartInfo {
  /// For each byte, the rule of a token of exactly that byte: the start state moves on it into
  /// a state that accepts and moves no further. -1 for the other bytes.
  std::int16_t oneByteRule[256];
  /// The field the state reads when the start moves on every byte of `fieldBytes` into one
  /// state, and on through states that do the same, `fieldWidth` steps (at most 16) in all:
  /// either a fixed field, ending in a state that accepts `fixedRule` and moves no further, or
  /// the start of a run, ending in `runState`, which loops on exactly `fieldBytes`.
  /// fieldWidth is 0 when the state reads no such field.
  std::int32_t fieldWidth;
  std::int32_t fixedRule;  ///< -1 for a run
  std::int32_t runState;   ///< -1 for a fixed field
  SSByteRanges fieldBytes;
};

/// The compiled table, as a table generator emits it.
struct SSLexTableData {
  std::int32_t lexicalStateCount;
  const char* const* lexicalStateNames;  ///< [lexicalStateCount]
  const std::int32_t* startState;        ///< [lexicalStateCount] DFA state each lexical state starts in
  std::int32_t dfaStateCount;
  std::int32_t classCount;
  const std::uint8_t* charClass;  ///< [256] equivalence class of each byte
  const std::int16_t* next;       ///< [dfaStateCount * classCount] next DFA state, -1 for none
  const std::int16_t* accept;     ///< [dfaStateCount] rule accepted in the state, -1 for none
  std::int32_t ruleCount;
  const SSLexRule* rules;         ///< [ruleCount]
  // Facts the generator derives from the DFA, so that no load computes them.
  const SSLexStateInfo* stateInfo;  ///< [dfaStateCount]
  const SSLexStartInfo* startInfo;  ///< [lexicalStateCount]
};

/// A checked view of a compiled lexer table that lives inside the program.
class SSLexTable {
 public:
  /// Checks `data`; an inconsistent table is recorded in error() and matches nothing.
  explicit SSLexTable(const SSLexTableData& data);

  /// Returns true when the table passed its checks.
  bool valid() const { return !error_.failed(); }
  const SSLexTableData& data() const { return data_; }
  const SSErrorRecord& error() const { return error_; }

  /// Returns the derived facts of each DFA state, or nullptr for an invalid table.
  const SSLexStateInfo* states() const { return valid() ? data_.stateInfo : nullptr; }
  /// Returns the shortcuts of each lexical state, or nullptr for an invalid table.
  const SSLexStartInfo* starts() const { return valid() ? data_.startInfo : nullptr; }

 private:
  bool factsInRange() const;

  const SSLexTableData& data_;
  SSErrorRecord error_;
};
