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
  deriveStarts();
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
    states_[static_cast<std::size_t>(s)] = {nullptr, data_.accept[s], data_.accept[s] >= 0 && !moves, {}};
    if (!loops) continue;
    looping.push_back(s);
    for (int byte = 0; byte < 256; ++byte) selfLoopFlags_.push_back(next[data_.charClass[byte]] == s);
    states_[static_cast<std::size_t>(s)].stayRanges =
        SSByteRanges::of([&](int byte) { return next[data_.charClass[byte]] == s; });
  }
  // Pointers into the flags only once they are complete, since growing them moves them.
  for (std::size_t i = 0; i < looping.size(); ++i) {
    states_[static_cast<std::size_t>(looping[i])].stay = selfLoopFlags_.data() + i * 256;
  }
}

void SSLexTable::deriveStarts() {
  const auto move = [&](std::int32_t s, int byte) {
    return data_.next[static_cast<std::ptrdiff_t>(s) * data_.classCount + data_.charClass[byte]];
  };
  const auto endsMatch = [&](std::int32_t s) { return states_[static_cast<std::size_t>(s)].last; };
  starts_.resize(static_cast<std::size_t>(data_.lexicalStateCount));
  for (std::int32_t lexical = 0; lexical < data_.lexicalStateCount; ++lexical) {
    SSLexStartInfo& info = starts_[static_cast<std::size_t>(lexical)];
    const std::int32_t start = data_.startState[lexical];
    // The field starts with the bytes that move the start into the one state that does not end
    // the match at once; bytes that make one-byte tokens are taken before a field is tried.
    std::int32_t first = -1;
    bool oneTarget = true;
    for (int byte = 0; byte < 256; ++byte) {
      const std::int32_t to = move(start, byte);
      info.oneByteRule[byte] = to >= 0 && endsMatch(to) ? data_.accept[to] : std::int16_t{-1};
      if (to < 0 || endsMatch(to)) continue;
      if (first >= 0 && to != first) oneTarget = false;
      first = to;
    }
    info.fieldWidth = 0;
    info.fixedRule = -1;
    info.runState = -1;
    if (first < 0 || !oneTarget) continue;
    // Follow the path that the start's bytes take, as long as each of them moves every state
    // on it to one and the same next state.
    const auto fieldByte = [&](int byte) { return move(start, byte) == first; };
    const auto loopsOnField = [&](std::int32_t s) {
      const std::uint8_t* stay = states_[static_cast<std::size_t>(s)].stay;
      if (!stay) return false;
      for (int byte = 0; byte < 256; ++byte) {
        if ((stay[byte] != 0) != fieldByte(byte)) return false;
      }
      return true;
    };
    int someFieldByte = 0;
    while (!fieldByte(someFieldByte)) ++someFieldByte;
    std::int32_t at = first;
    std::int32_t width = 1;
    while (at >= 0 && !endsMatch(at) && !loopsOnField(at)) {
      std::int32_t to = width < 16 ? move(at, someFieldByte) : -1;
      for (int byte = 0; byte < 256 && to >= 0; ++byte) {
        if (fieldByte(byte) && move(at, byte) != to) to = -1;
      }
      at = to;
      ++width;
    }
    const SSByteRanges bytes = SSByteRanges::of(fieldByte);
    if (at < 0 || bytes.count == 0) continue;
    info.fieldWidth = width;
    if (endsMatch(at)) {
      info.fixedRule = data_.accept[at];
    } else {
      info.runState = at;
    }
    info.fieldBytes = bytes;
  }
}
