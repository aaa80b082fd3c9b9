/*
 * Checks a compiled lexer table when its view is built, so that the state, class and rule numbers
 * in it stay inside the arrays they index. The constructor tests the DFA arrays, then factsInRange
 * tests the derived shortcuts against the same counts. Either failure records one error, after
 * which states() and starts() return nullptr.
 */
#include "lex_table.h"

// Only a reference to data is kept, so the table data must outlive this object.
SSLexTable::SSLexTable(const SSLexTableData& data) : data_(data) {
  const auto dfaState = [&](std::int32_t s) { return s >= 0 && s < data.dfaStateCount; };
  // Every loop below tests ok first, so a null array or a bad count found here is never used for
  // reading.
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
  // factsInRange runs only when ok holds, because it relies on the counts checked above.
  if (!ok || !factsInRange()) error_.raise("SSLex0103e: Invalid lexer table");
}

bool SSLexTable::factsInRange() const {
  const SSLexTableData& data = data_;
  if (!data.stateInfo || !data.startInfo) return false;
  const auto rule = [&](std::int32_t r) { return r >= -1 && r < data.ruleCount; };
  const auto ranges = [](const SSByteRanges& r) { return r.count <= SSByteRanges::kMax; };
  for (std::int32_t s = 0; s < data.dfaStateCount; ++s) {
    const SSLexStateInfo& info = data.stateInfo[s];
    if (!rule(info.accept) || !ranges(info.stayRanges)) return false;
  }
  for (std::int32_t s = 0; s < data.lexicalStateCount; ++s) {
    const SSLexStartInfo& info = data.startInfo[s];
    for (const std::int16_t r : info.oneByteRule) {
      if (!rule(r)) return false;
    }
    // A field must end in exactly one way: fixedRule 2 with runState -1 passes, both -1 or both
    // set fails. The range test on runState comes before it indexes stateInfo.
    if (info.fieldWidth < 0 || info.fieldWidth > 16 || !rule(info.fixedRule) || !ranges(info.fieldBytes) ||
        info.runState < -1 || info.runState >= data.dfaStateCount ||
        (info.fieldWidth > 0 && (info.fieldBytes.count == 0 || (info.fixedRule < 0) == (info.runState < 0))) ||
        (info.runState >= 0 && !data.stateInfo[info.runState].stay)) {
      return false;
    }
  }
  return true;
}
