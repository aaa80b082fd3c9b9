#include "yacc.h"

namespace {

constexpr std::string_view kEofText = "eof";
constexpr std::string_view kErrorText = "%error";

}  // namespace

SSYacc::SSYacc(SSLex& lex, const SSYaccTable& table) : lex_(lex), table_(table) {}

// The parse loop runs these once or more per token: defined here so they are inlined there.
inline void SSYacc::readLookahead() {
  if (inputEnded_ || !lex_.next(lookahead_)) {
    inputEnded_ = true;
    lookahead_ = SSLexLexeme{kSSYaccEofToken, kEofText, 0};
  }
}

inline void SSYacc::push(std::int32_t state, const SSLexLexeme* lexeme) {
  // The stack only grows; entries above depth_ are kept for reuse.
  if (depth_ == stack_.size()) stack_.resize(2 * depth_ + 16);
  SSYaccStackElement& entry = stack_[depth_++];
  entry.state = state;
  entry.hasLexeme = lexeme != nullptr;
  entry.lexeme = lexeme ? *lexeme : SSLexLexeme{};
}

inline std::int32_t SSYacc::actionOn(std::int32_t state, std::int32_t token) const {
  const std::int32_t column = table_.column(token);
  return column < 0 ? 0 : table_.action(state, column);
}

int SSYacc::parse() {
  if (!table_.valid()) {
    error_.raise("SSYacc0101e: Invalid parser table");
    return 1;
  }
  const SSYaccTableData& data = table_.data();
  depth_ = 0;
  push(0, nullptr);
  inputEnded_ = false;
  syntaxError_ = false;
  readLookahead();

  for (;;) {
    const std::int32_t action = actionOn(top().state, lookahead_.token);
    switch (SSYaccTable::kind(action)) {
      case SSYaccActionKind::Shift:
        push(SSYaccTable::value(action), &lookahead_);
        readLookahead();
        break;

      case SSYaccActionKind::Reduce: {
        const std::int32_t production = SSYaccTable::value(action);
        const std::int32_t length = data.productionLength[production];
        if (static_cast<std::size_t>(length) >= depth_) {
          error_.raise("SSYacc0104e: Stack underflow, production %ld", static_cast<long>(production));
          return 1;
        }
        reducingLength_ = length;
        const SSYaccStackElement* made = reduce(production, length);
        reducingLength_ = -1;
        if (!made) return 1;
        const SSYaccStackElement left = *made;
        depth_ -= static_cast<std::size_t>(length);
        const std::int32_t to = table_.gotoState(top().state, data.productionLhs[production]);
        if (to < 0) {
          error_.raise("SSYacc0103e: Invalid goto, state %ld", static_cast<long>(top().state));
          return 1;
        }
        push(to, left.hasLexeme ? &left.lexeme : nullptr);
        break;
      }

      case SSYaccActionKind::Accept:
        return syntaxError_ ? 1 : 0;

      case SSYaccActionKind::Error:
        if (!recover()) return 1;
        break;
    }
  }
}

SSYaccStackElement* SSYacc::invalidElement(std::int32_t index) {
  error_.raise("SSYacc0108e: Invalid index on elementFromProduction, %ld", static_cast<long>(index));
  return nullptr;
}

// Resynchronises on the error token: discard lookaheads until one that some state reached by
// shifting the error token can act on, pop back to a state that shifts the error token into
// such a state, and shift the error token there.
bool SSYacc::recover() {
  syntaxError_ = true;
  const SSYaccTableData& data = table_.data();
  const std::int32_t errorColumn = table_.column(kSSYaccErrorToken);

  std::vector<bool> sync(static_cast<std::size_t>(data.terminalCount), false);
  bool anySync = false;
  if (errorColumn >= 0) {
    for (std::size_t i = 0; i < depth_; ++i) {
      const std::int32_t action = table_.action(stack_[i].state, errorColumn);
      if (SSYaccTable::kind(action) != SSYaccActionKind::Shift) continue;
      const std::int32_t after = SSYaccTable::value(action);
      for (std::int32_t c = 0; c < data.terminalCount; ++c) {
        if (table_.action(after, c) != 0) sync[static_cast<std::size_t>(c)] = anySync = true;
      }
    }
  }
  if (!anySync) {
    error_.raise("SSYacc0105e: Error token failed, no valid token");
    return false;
  }

  for (;;) {
    if (inputEnded_) {
      error_.raise("SSYacc0106e: Error token failed, eof");
      return false;
    }
    const std::int32_t column = table_.column(lookahead_.token);
    if (column >= 0 && sync[static_cast<std::size_t>(column)]) break;
    readLookahead();
  }

  while (depth_ > 0) {
    const std::int32_t action = table_.action(top().state, errorColumn);
    if (SSYaccTable::kind(action) == SSYaccActionKind::Shift &&
        actionOn(SSYaccTable::value(action), lookahead_.token) != 0) {
      const SSLexLexeme errorLexeme{kSSYaccErrorToken, kErrorText, lookahead_.offset};
      push(SSYaccTable::value(action), &errorLexeme);
      return true;
    }
    --depth_;
  }
  error_.raise("SSYacc0105e: Error token failed, no valid token");
  return false;
}
