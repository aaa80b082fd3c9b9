// Helpers useful for tests: runs the lexer along each of its paths (the plain DFA walk, the
// shortcuts in portable code, the SSE2 shortcuts) so that the shortcuts can be compared with the
// walk, in kit's tests and in those of every language built on it; lists the vector paths.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lex.h"
#include "lex_file_consumer.h"
#include "simd.h"

/// Returns the vector paths the build and this processor run, the portable code first.
inline std::vector<SSVectorPath> ssVectorPaths() {
  std::vector<SSVectorPath> available;
  for (const SSVectorPath path : {SSVectorPath::Portable, SSVectorPath::Sse2, SSVectorPath::Avx2}) {
    if (static_cast<int>(path) <= static_cast<int>(SSVectorMode::best())) available.push_back(path);
  }
  return available;
}

/// Returns the name of `path` for test messages.
inline const char* ssVectorPathName(SSVectorPath path) {
  return path == SSVectorPath::Portable ? "portable" : path == SSVectorPath::Sse2 ? "SSE2" : "AVX2";
}

/// How the lexer takes its tokens.
enum class SSLexPath { Walk, Portable, Vector };
inline constexpr SSLexPath kSSLexPaths[] = {SSLexPath::Walk, SSLexPath::Portable, SSLexPath::Vector};

/// Lexes `input` with `data` along `path`, calling `onToken` with each token. Returns the lexer's
/// error text, or an empty string when it read the whole input.
template <typename OnToken>
std::string ssLexEach(const SSLexTableData& data, const std::string& input, SSLexPath path, OnToken onToken) {
  SSExceptionInfo::instance().setThrow(false);
  const SSLexTable table(data);
  const auto consumer = SSLexFileConsumer::fromBytes(input);
  SSVectorMode::setEnabled(path == SSLexPath::Vector);
  SSLex lex(consumer, table);
  SSVectorMode::setEnabled(true);
  if (path == SSLexPath::Walk) lex.walkOnly();
  for (SSLexLexeme lexeme; lex.next(lexeme);) onToken(lexeme);
  return lex.error().failed() ? lex.error().text() : std::string();
}

/// Expects that `tokens(input, path)` gives along each shortcut path what it gives along the
/// walk, for every input.
template <typename Tokens>
void ssExpectShortcutsAgreeWithTheWalk(const std::vector<std::string>& inputs, Tokens tokens) {
  for (const std::string& input : inputs) {
    const std::string walked = tokens(input, SSLexPath::Walk);
    EXPECT_EQ(tokens(input, SSLexPath::Portable), walked) << testing::PrintToString(input);
    EXPECT_EQ(tokens(input, SSLexPath::Vector), walked) << testing::PrintToString(input);
  }
}
