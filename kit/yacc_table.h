// The LALR(1) parser table: actions on terminals and gotos on nonterminals, state by state.
#pragma once

#include <cstdint>
#include <vector>

#include "exception.h"

/// Token numbers the parser itself gives: the end of input and the error token.
inline constexpr std::int32_t kSSYaccEofToken = -1;
inline constexpr std::int32_t kSSYaccErrorToken = -2;
/// Their names, as a parser's messages and the generated token names spell them.
inline constexpr const char* kSSYaccEofName = "eof";
inline constexpr const char* kSSYaccErrorName = "%error";

/// One parser action, packed as (value << 2) | kind.
enum class SSYaccActionKind : std::int32_t { Error = 0, Shift = 1, Reduce = 2, Accept = 3 };

/// The compiled table, as the table generator emits it.
struct SSYaccTableData {
  std::int32_t stateCount;
  std::int32_t terminalCount;
  const std::int32_t* terminalTokens;  ///< [terminalCount] token number of each terminal column
  std::int32_t nonterminalCount;
  const std::int32_t* action;     ///< [stateCount * terminalCount] packed actions
  const std::int32_t* gotoState;  ///< [stateCount * nonterminalCount] -1 for none
  std::int32_t productionCount;
  const std::int32_t* productionLhs;     ///< [productionCount] nonterminal index
  const std::int32_t* productionLength;  ///< [productionCount] right-hand-side length
  // Facts the generator derives from the table, so that no load computes them.
  std::int32_t minToken;   ///< the smallest token number of terminalTokens
  std::int32_t tokenSpan;  ///< largest token number - minToken + 1
  const std::int32_t* actionByToken;  ///< [stateCount * tokenSpan] packed actions by token number
  /// [stateCount * tokenSpan] where the state's repeat cycle on the token starts in
  /// cycleProductions, or -1 (see SSYaccTable::repeatCycle)
  const std::int32_t* repeatCycle;
  std::int32_t cycleProductionCount;
  const std::int32_t* cycleProductions;  ///< lists of productions, each ended by -1
};

/// A checked view of a compiled parser table that lives inside the program.
class SSYaccTable {
 public:
  /// Checks `data`; an inconsistent table is recorded in error() and accepts nothing.
  explicit SSYaccTable(const SSYaccTableData& data);

  bool valid() const { return !error_.failed(); }
  const SSYaccTableData& data() const { return data_; }
  const SSErrorRecord& error() const { return error_; }

  /// Returns the terminal column of `token`, or -1 when the grammar has no such terminal.
  std::int32_t column(std::int32_t token) const {
    const std::int64_t i = static_cast<std::int64_t>(token) - minToken_;
    return i >= 0 && i < static_cast<std::int64_t>(columnOf_.size()) ? columnOf_[i] : -1;
  }
  std::int32_t action(std::int32_t state, std::int32_t column) const {
    return data_.action[state * data_.terminalCount + column];
  }
  /// Returns the index of token number `token` in the rows that actionAt() reads; tokenSpan()
  /// or more for a token the grammar does not have.
  std::uint32_t tokenIndex(std::int32_t token) const { return static_cast<std::uint32_t>(token - minToken_); }
  std::uint32_t tokenSpan() const { return tokenSpan_; }
  /// Returns the actions by token: tokenSpan() per state, indexed by tokenIndex().
  const std::int32_t* actionRows() const { return data_.actionByToken; }
  /// Returns the action of `state` on the token of index `tokenIndex`, which must be below
  /// tokenSpan(): rows by token number, so the parser needs no column lookup per token.
  std::int32_t actionAt(std::int32_t state, std::uint32_t tokenIndex) const {
    return data_.actionByToken[state * tokenSpan_ + tokenIndex];
  }
  /// Returns the productions that a repeated token reduces in `state`, in order and ended by
  /// -1, or nullptr. With such a list, shifting the token of index `tokenIndex` in `state` and
  /// reading the same token again leads through exactly these reductions back to `state`, with
  /// the stack below as it was, whatever stack lies under `state`: so a run of that token
  /// repeats the same steps.
  const std::int32_t* repeatCycle(std::int32_t state, std::uint32_t tokenIndex) const {
    if (tokenIndex >= tokenSpan_) return nullptr;
    const std::int32_t start = data_.repeatCycle[state * tokenSpan_ + tokenIndex];
    return start < 0 ? nullptr : data_.cycleProductions + start;
  }
  std::int32_t gotoState(std::int32_t state, std::int32_t nonterminal) const {
    return data_.gotoState[state * data_.nonterminalCount + nonterminal];
  }

  /// Returns the packed action of `kind` with `value` (a state or a production), as tables hold it.
  static constexpr std::int32_t pack(std::int32_t value, SSYaccActionKind kind) {
    return value * 4 + static_cast<std::int32_t>(kind);
  }
  static constexpr SSYaccActionKind kind(std::int32_t action) { return static_cast<SSYaccActionKind>(action & 3); }
  static constexpr std::int32_t value(std::int32_t action) { return action >> 2; }

 private:
  bool factsAgree() const;

  const SSYaccTableData& data_;
  std::int32_t minToken_ = 0;
  std::vector<std::int32_t> columnOf_;
  std::uint32_t tokenSpan_ = 0;
  SSErrorRecord error_;
};
