// The LALR(1) parser driver with yacc-style error recovery through the error token.
#pragma once

#include <cstdint>
#include <vector>

#include "exception.h"
#include "lex.h"
#include "yacc_table.h"

/// One parse stack entry: an automaton state and, for a terminal, its token.
struct SSYaccStackElement {
  std::int32_t state = 0;
  bool hasLexeme = false;
  SSLexLexeme lexeme;
};

/// Runs a parser table over the tokens of a lexer. Subclasses give the grammar its meaning by
/// overriding reduce().
class SSYacc {
 public:
  SSYacc(SSLex& lex, const SSYaccTable& table);
  virtual ~SSYacc() = default;
  SSYacc(const SSYacc&) = delete;
  SSYacc& operator=(const SSYacc&) = delete;

  /// Parses the whole input. Returns 0 when it was accepted without a syntax error; returns 1
  /// when the parser stopped on a failure of its own (recorded in error()), when reduce()
  /// returned none, or when the input was accepted after a syntax error.
  int parse();

  const SSErrorRecord& error() const { return error_; }

 protected:
  /// Called once for every reduction, before the right-hand side is popped. Returns the element
  /// for the left-hand side (stackElement() makes one), or nullptr to stop the parse with 1.
  virtual SSYaccStackElement* reduce(std::int32_t production, std::int32_t size) = 0;

  /// Inside reduce(): returns the entry of right-hand-side element `index`, counted from 0 at the
  /// left end of the production. Returns nullptr and records an error when `index` is out of range.
  SSYaccStackElement* elementFromProduction(std::int32_t index) {
    if (index < 0 || index >= reducingLength_) return invalidElement(index);
    return &stack_[depth_ - static_cast<std::size_t>(reducingLength_ - index)];
  }

  /// Returns a fresh element with no lexeme, owned by the parser, for reduce() to return.
  SSYaccStackElement* stackElement() {
    result_.hasLexeme = false;
    result_.lexeme = SSLexLexeme{};
    return &result_;
  }

  /// Declares that reduce() does nothing for `production` but return stackElement(). A run of
  /// tokens whose steps only reduce such productions (blank lines, say) is then passed over at
  /// once instead of token by token.
  void setWithoutAction(std::int32_t production);

  /// Declares that after each reduction of `production` the parser offers its lookahead to
  /// shortcut() before acting on it.
  void setShortcutAfter(std::int32_t production);

  /// Called after a reduction declared with setShortcutAfter(), with the lookahead not yet acted
  /// on. May read the input from the lookahead's first character on itself (lexer().text())
  /// as far as parsing it would lead back to the current state through reductions whose effects
  /// it applies itself; it then moves the lexer past it (SSLex::resume()) and returns true, and
  /// the parser reads its next lookahead there. Returns false to go on with the lookahead.
  virtual bool shortcut(const SSLexLexeme& lookahead);

  /// Returns the lexer the parser reads from.
  SSLex& lexer() { return lex_; }

 private:
  SSYaccStackElement* invalidElement(std::int32_t index);
  void readLookahead();
  void reserveAbove();
  bool recover();
  void findSkippableRuns();

  SSLex& lex_;
  const SSYaccTable& table_;
  SSYaccStackElement& top() { return stack_[depth_ - 1]; }
  /// The lookahead lives in the entry above the top, so shifting it copies nothing.
  SSLexLexeme& lookahead() { return stack_[depth_].lexeme; }

  std::vector<SSYaccStackElement> stack_;  ///< entries 0 to depth_ - 1 are the parse stack
  std::size_t depth_ = 0;
  SSYaccStackElement result_;
  std::vector<bool> withoutAction_;  ///< [production]
  std::vector<std::uint8_t> shortcutAfter_;  ///< [production] 1 where shortcut() is offered
  /// [state * token span] 1 where a run of the token in the state may be passed over
  std::vector<std::uint8_t> skippableRun_;
  bool inputEnded_ = false;
  bool syntaxError_ = false;
  std::int32_t reducingLength_ = -1;
  SSErrorRecord error_;
};
