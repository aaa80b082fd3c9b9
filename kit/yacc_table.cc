#include "yacc_table.h"

#include <algorithm>

SSYaccTable::SSYaccTable(const SSYaccTableData& data) : data_(data) {
  bool ok = data.stateCount > 0 && data.terminalCount > 0 && data.nonterminalCount > 0 &&
            data.productionCount > 0 && data.terminalTokens && data.action && data.gotoState &&
            data.productionLhs && data.productionLength;
  for (std::int32_t p = 0; ok && p < data.productionCount; ++p) {
    ok = data.productionLhs[p] >= 0 && data.productionLhs[p] < data.nonterminalCount &&
         data.productionLength[p] >= 0;
  }
  for (std::int32_t i = 0; ok && i < data.stateCount * data.terminalCount; ++i) {
    const std::int32_t v = value(data.action[i]);
    switch (kind(data.action[i])) {
      case SSYaccActionKind::Shift: ok = v >= 0 && v < data.stateCount; break;
      case SSYaccActionKind::Reduce: ok = v >= 0 && v < data.productionCount; break;
      case SSYaccActionKind::Error:
      case SSYaccActionKind::Accept: break;
    }
  }
  for (std::int32_t i = 0; ok && i < data.stateCount * data.nonterminalCount; ++i) {
    ok = data.gotoState[i] >= -1 && data.gotoState[i] < data.stateCount;
  }
  if (!ok) {
    error_.raise("SSYacc0101e: Invalid parser table");
    return;
  }
  const auto [lo, hi] = std::minmax_element(data.terminalTokens, data.terminalTokens + data.terminalCount);
  minToken_ = *lo;
  columnOf_.assign(static_cast<std::size_t>(*hi - *lo + 1), -1);
  for (std::int32_t c = 0; c < data.terminalCount; ++c) columnOf_[data.terminalTokens[c] - minToken_] = c;
  tokenSpan_ = static_cast<std::uint32_t>(columnOf_.size());
  actionByToken_.assign(static_cast<std::size_t>(data.stateCount) * tokenSpan_, 0);
  for (std::int32_t s = 0; s < data.stateCount; ++s) {
    for (std::uint32_t i = 0; i < tokenSpan_; ++i) {
      if (columnOf_[i] >= 0) actionByToken_[s * tokenSpan_ + i] = action(s, columnOf_[i]);
    }
  }
  deriveRepeatCycles();
}

const std::vector<std::int32_t>* SSYaccTable::repeatCycle(std::int32_t state, std::uint32_t tokenIndex) const {
  if (tokenIndex >= tokenSpan_ || cycleOf_.empty()) return nullptr;
  const std::int32_t cycle = cycleOf_[state * tokenSpan_ + tokenIndex];
  return cycle < 0 ? nullptr : &cycles_[static_cast<std::size_t>(cycle)];
}

// Follows, for each state and token, the shift of the token and the reductions the same token
// causes next, on a stack whose entries below the state are unknown. A reduction that pops the
// state itself comes back to it only when its left side is the symbol the state was entered
// on: the entry below went to this state on that symbol before.
void SSYaccTable::deriveRepeatCycles() {
  std::vector<std::int32_t> enteredOn(static_cast<std::size_t>(data_.stateCount), -1);  // nonterminal
  for (std::int32_t s = 0; s < data_.stateCount; ++s) {
    for (std::int32_t n = 0; n < data_.nonterminalCount; ++n) {
      if (const std::int32_t to = gotoState(s, n); to >= 0) enteredOn[static_cast<std::size_t>(to)] = n;
    }
  }
  cycleOf_.assign(actionByToken_.size(), -1);
  for (std::int32_t s = 0; s < data_.stateCount; ++s) {
    for (std::int32_t c = 0; c < data_.terminalCount; ++c) {
      if (kind(action(s, c)) != SSYaccActionKind::Shift) continue;
      std::vector<std::int32_t> known{s, value(action(s, c))};  // the stack above the unknown part
      std::vector<std::int32_t> productions;
      bool closed = false;
      for (std::int32_t step = 0; step < data_.stateCount && !known.empty(); ++step) {
        const std::int32_t next = action(known.back(), c);
        if (kind(next) == SSYaccActionKind::Shift) {
          closed = known.size() == 1 && !productions.empty();
          break;
        }
        if (kind(next) != SSYaccActionKind::Reduce) break;
        const std::int32_t p = value(next);
        const auto length = static_cast<std::size_t>(data_.productionLength[p]);
        const std::int32_t lhs = data_.productionLhs[p];
        productions.push_back(p);
        if (length > known.size()) break;
        if (length == known.size()) {
          if (enteredOn[static_cast<std::size_t>(s)] != lhs) break;
          known.assign(1, s);
          continue;
        }
        known.resize(known.size() - length);
        const std::int32_t to = gotoState(known.back(), lhs);
        if (to < 0) break;
        known.push_back(to);
      }
      if (!closed) continue;
      cycleOf_[s * tokenSpan_ + static_cast<std::uint32_t>(data_.terminalTokens[c] - minToken_)] =
          static_cast<std::int32_t>(cycles_.size());
      cycles_.push_back(std::move(productions));
    }
  }
}
