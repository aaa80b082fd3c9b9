#include "yacc.h"

namespace {

constexpr std::string_view kEofText = kSSYaccEofName;
constexpr std::string_view kErrorText = kSSYaccErrorName;

}  // namespace

SSYacc::SSYacc(SSLex& lex, const SSYaccTable& table) : lex_(lex), table_(table) {}

void SSYacc::setWithoutAction(std::int32_t production) {
  if (production < 0) return;
  if (static_cast<std::size_t>(production) >= withoutAction_.size()) {
    withoutAction_.resize(static_cast<std::size_t>(production) + 1, false);
  }
  withoutAction_[static_cast<std::size_t>(production)] = true;
}

void SSYacc::setShortcutAfter(std::int32_t production) {
  if (production < 0) return;
  if (static_cast<std::size_t>(production) >= shortcutAfter_.size()) {
    shortcutAfter_.resize(static_cast<std::size_t>(production) + 1, 0);
  }
  shortcutAfter_[static_cast<std::size_t>(production)] = 1;
}

bool SSYacc::shortcut(const SSLexLexeme&) { return false; }

// Marks the runs the parse may pass over: those whose every reduction has no action.
void SSYacc::findSkippableRuns() {
  const SSYaccTableData& data = table_.data();
  const std::uint32_t span = table_.tokenSpan();
  skippableRun_.assign(static_cast<std::size_t>(data.stateCount) * span, 0);
  for (std::int32_t s = 0; s < data.stateCount; ++s) {
    for (std::uint32_t t = 0; t < span; ++t) {
      const std::int32_t* cycle = table_.repeatCycle(s, t);
      if (!cycle) continue;
      bool skippable = true;
      for (; *cycle >= 0; ++cycle) {
        skippable = skippable && static_cast<std::size_t>(*cycle) < withoutAction_.size() &&
                    withoutAction_[static_cast<std::size_t>(*cycle)];
      }
      skippableRun_[s * span + t] = skippable;
    }
  }
}

// Reads the next token into the entry above the top, or the end of input once there is none.
void SSYacc::readLookahead() {
  SSYaccStackElement& slot = stack_[depth_];
  if (inputEnded_ || !lex_.next(slot.lexeme)) {
    inputEnded_ = true;
    slot.lexeme = SSLexLexeme{kSSYaccEofToken, kEofText, 0};
  }
}

// Keeps room for the lookahead above the top entry and for one more entry above that.
void SSYacc::reserveAbove() {
  if (depth_ + 2 > stack_.size()) stack_.resize(2 * depth_ + 16);
}

// The loop keeps the stack, its depth, the top state and the tables in locals; the members are
// brought up to date only before a call that reads them (reduce(), recovery).
int SSYacc::parse() {
  if (!table_.valid()) {
    error_.raise("SSYacc0101e: Invalid parser table");
    return 1;
  }
  const SSYaccTableData& data = table_.data();
  findSkippableRuns();
  depth_ = 0;
  reserveAbove();
  stack_[0] = SSYaccStackElement{};
  depth_ = 1;
  inputEnded_ = false;
  syntaxError_ = false;
  readLookahead();

  const std::uint32_t span = table_.tokenSpan();
  const std::int32_t* const actions = table_.actionRows();
  const std::uint8_t* const skippable = skippableRun_.data();
  const std::int32_t* const productionLength = data.productionLength;
  const std::int32_t* const productionLhs = data.productionLhs;
  if (shortcutAfter_.size() < static_cast<std::size_t>(data.productionCount)) {
    shortcutAfter_.resize(static_cast<std::size_t>(data.productionCount), 0);
  }
  const std::uint8_t* const shortcutAfter = shortcutAfter_.data();
  SSLex& lex = lex_;
  SSYaccStackElement* stack = stack_.data();
  std::size_t capacity = stack_.size();
  std::size_t depth = depth_;
  bool ended = inputEnded_;
  std::int32_t state = 0;  // the top entry's state
  for (;;) {
    const std::uint32_t token = table_.tokenIndex(stack[depth].lexeme.token);
    const std::int32_t action = token < span ? actions[state * span + token] : 0;
    const std::int32_t value = SSYaccTable::value(action);
    switch (SSYaccTable::kind(action)) {
      case SSYaccActionKind::Shift: {
        if (skippable[state * span + token]) lex.skipRepeats(stack[depth].lexeme);
        state = value;
        stack[depth].state = state;
        stack[depth].hasLexeme = true;
        ++depth;
        if (depth + 2 > capacity) {
          depth_ = depth;
          reserveAbove();
          stack = stack_.data();
          capacity = stack_.size();
        }
        SSLexLexeme& next = stack[depth].lexeme;
        if (ended || !lex.next(next)) {
          ended = true;
          next = SSLexLexeme{kSSYaccEofToken, kEofText, 0};
        }
        break;
      }

      case SSYaccActionKind::Reduce: {
        const std::int32_t length = productionLength[value];
        if (static_cast<std::size_t>(length) >= depth) {
          error_.raise("SSYacc0104e: Stack underflow, production %ld", static_cast<long>(value));
          return 1;
        }
        depth_ = depth;
        reducingLength_ = length;
        const SSYaccStackElement* made = reduce(value, length);
        reducingLength_ = -1;
        if (!made) return 1;
        const std::size_t at = depth - static_cast<std::size_t>(length);  // the left side's entry
        state = table_.gotoState(stack[at - 1].state, productionLhs[value]);
        if (state < 0) {
          error_.raise("SSYacc0103e: Invalid goto, state %ld", static_cast<long>(stack[at - 1].state));
          return 1;
        }
        // An element that reduce() took from the stack is copied before the lookahead moves.
        SSYaccStackElement kept;
        if (made != &result_) {
          kept = *made;
          made = &kept;
        }
        if (length != 1) {
          if (at + 3 > capacity) {
            reserveAbove();
            stack = stack_.data();
            capacity = stack_.size();
          }
          stack[at + 1].lexeme = stack[depth].lexeme;
        }
        SSYaccStackElement& left = stack[at];
        left.state = state;
        left.hasLexeme = made->hasLexeme;
        left.lexeme = made->lexeme;
        depth = at + 1;
        if (!ended && shortcutAfter[value]) {
          depth_ = depth;
          if (shortcut(stack[depth].lexeme)) {
            SSLexLexeme& next = stack[depth].lexeme;
            if (!lex.next(next)) {
              ended = true;
              next = SSLexLexeme{kSSYaccEofToken, kEofText, 0};
            }
          }
        }
        break;
      }

      case SSYaccActionKind::Accept:
        depth_ = depth;
        return syntaxError_ ? 1 : 0;

      case SSYaccActionKind::Error:
        depth_ = depth;
        inputEnded_ = ended;
        if (!recover()) return 1;
        stack = stack_.data();
        capacity = stack_.size();
        depth = depth_;
        ended = inputEnded_;
        state = top().state;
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
      error_.raise("SSYacc0106e: Error token failed, %s", kSSYaccEofName);
      return false;
    }
    const std::int32_t column = table_.column(lookahead().token);
    if (column >= 0 && sync[static_cast<std::size_t>(column)]) break;
    readLookahead();
  }

  while (depth_ > 0) {
    const std::int32_t action = table_.action(top().state, errorColumn);
    const std::int32_t column = table_.column(lookahead().token);
    if (SSYaccTable::kind(action) == SSYaccActionKind::Shift &&
        table_.action(SSYaccTable::value(action), column) != 0) {
      // The error token goes where the lookahead was; the lookahead moves up above it.
      stack_[depth_ + 1].lexeme = lookahead();
      SSYaccStackElement& error = stack_[depth_++];
      error.state = SSYaccTable::value(action);
      error.hasLexeme = true;
      error.lexeme = SSLexLexeme{kSSYaccErrorToken, kErrorText, stack_[depth_].lexeme.offset};
      reserveAbove();
      return true;
    }
    // The lookahead moves down with the popped entry.
    stack_[depth_ - 1].lexeme = lookahead();
    --depth_;
  }
  error_.raise("SSYacc0105e: Error token failed, no valid token");
  return false;
}
