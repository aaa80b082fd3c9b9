#include "lex_table.h"

SSLexTable::SSLexTable(const SSLexTableData& data) : data_(data) {
  const auto dfaState = [&](std::int32_t s) { return s >= 0 && s < data.dfaStateCount; };
  bool ok = data.lexicalStateCount > 0 && data.dfaStateCount > 0 && data.classCount > 0 &&
            data.ruleCount >= 0 && data.startState && data.charClass && data.next &&
            data.accept && (data.ruleCount == 0 || data.rules);
  for (std::int32_t i = 0; ok && i < data.lexicalStateCount; ++i) ok = dfaState(data.startState[i]);
  for (int c = 0; ok && c < 256; ++c) ok = data.charClass[c] < data.classCount;
  for (std::int32_t i = 0; ok && i < data.dfaStateCount * data.classCount; ++i) {
    ok = data.next[i] == -1 || dfaState(data.next[i]);
  }
  for (std::int32_t i = 0; ok && i < data.dfaStateCount; ++i) {
    ok = data.accept[i] >= -1 && data.accept[i] < data.ruleCount;
  }
  for (std::int32_t i = 0; ok && i < data.ruleCount; ++i) {
    ok = data.rules[i].nextState >= -1 && data.rules[i].nextState < data.lexicalStateCount;
  }
  if (!ok) error_.raise("SSLex0103e: Invalid lexer table");
}
