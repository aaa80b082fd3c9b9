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
  if (!ok) {
    error_.raise("SSLex0103e: Invalid lexer table");
    return;
  }
  deriveStates();
}

void SSLexTable::deriveStates() {
  std::vector<std::int32_t> looping;
  states_.resize(static_cast<std::size_t>(data_.dfaStateCount));
  for (std::int32_t s = 0; s < data_.dfaStateCount; ++s) {
    const std::int16_t* next = data_.next + static_cast<std::ptrdiff_t>(s) * data_.classCount;
    bool loops = false;
    bool moves = false;
    for (int byte = 0; byte < 256; ++byte) {
      loops = loops || next[data_.charClass[byte]] == s;
      moves = moves || next[data_.charClass[byte]] >= 0;
    }
    states_[static_cast<std::size_t>(s)] = {nullptr, data_.accept[s], data_.accept[s] >= 0 && !moves};
    if (!loops) continue;
    looping.push_back(s);
    for (int byte = 0; byte < 256; ++byte) selfLoopFlags_.push_back(next[data_.charClass[byte]] == s);
  }
  // Pointers into the flags only once they are complete, since growing them moves them.
  for (std::size_t i = 0; i < looping.size(); ++i) {
    states_[static_cast<std::size_t>(looping[i])].stay = selfLoopFlags_.data() + i * 256;
  }
}
