/*
 * Checks a parser table's numbers up front, so that parse() can use its actions as state and
 * production indexes without range checks. The constructor validates the base arrays first and
 * then builds the map from token number to column. Last, factsAgree() compares the table's
 * precomputed per-token rows with that map.
 */
#include "yacc_table.h"

#include <algorithm>

SSYaccTable::SSYaccTable(const SSYaccTableData& data) : data_(data) {
  bool ok = data.stateCount > 0 && data.terminalCount > 0 && data.nonterminalCount > 0 &&
            data.productionCount > 0 && data.terminalTokens && data.action && data.gotoState &&
            data.productionLhs && data.productionLength;
  // Each loop also tests ok, so after a failed check no later array is read, null ones included.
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
  // A goto of -1 is allowed here; parse() stops with SSYacc0103e if it reaches one.
  for (std::int32_t i = 0; ok && i < data.stateCount * data.nonterminalCount; ++i) {
    ok = data.gotoState[i] >= -1 && data.gotoState[i] < data.stateCount;
  }
  if (!ok) {
    error_.raise("SSYacc0101e: Invalid parser table");
    return;
  }
  const auto [lo, hi] = std::minmax_element(data.terminalTokens, data.terminalTokens + data.terminalCount);
  minToken_ = *lo;
  // One slot per token number from lowest to highest, -1 where no terminal has it: tokens 3, 5, 6
  // give 0, -1, 1, 2.
  columnOf_.assign(static_cast<std::size_t>(*hi - *lo + 1), -1);
  for (std::int32_t c = 0; c < data.terminalCount; ++c) columnOf_[data.terminalTokens[c] - minToken_] = c;
  tokenSpan_ = static_cast<std::uint32_t>(columnOf_.size());
  // Must come after the map is built, since factsAgree() reads minToken_, columnOf_ and
  // tokenSpan_.
  if (!factsAgree()) {
    columnOf_.clear();
    tokenSpan_ = 0;
    error_.raise("SSYacc0101e: Invalid parser table");
  }
}

// The derived rows must say what the table says, and every cycle must name productions.
bool SSYaccTable::factsAgree() const {
  const SSYaccTableData& data = data_;
  // The closing -1 ends a walk from any start, such as the one in findSkippableRuns(), inside the
  // array.
  if (data.minToken != minToken_ || data.tokenSpan != static_cast<std::int32_t>(tokenSpan_) ||
      !data.actionByToken || !data.repeatCycle || !data.cycleProductions || data.cycleProductionCount <= 0 ||
      data.cycleProductions[data.cycleProductionCount - 1] != -1) {
    return false;
  }
  for (std::int32_t s = 0; s < data.stateCount; ++s) {
    for (std::uint32_t i = 0; i < tokenSpan_; ++i) {
      // A gap in the token numbers must hold action 0, the value parse() uses for tokens outside
      // the span.
      const std::int32_t want = columnOf_[i] < 0 ? 0 : action(s, columnOf_[i]);
      const std::int32_t start = data.repeatCycle[s * tokenSpan_ + i];
      if (data.actionByToken[s * tokenSpan_ + i] != want || start < -1 || start >= data.cycleProductionCount) {
        return false;
      }
    }
  }
  for (std::int32_t i = 0; i < data.cycleProductionCount; ++i) {
    if (data.cycleProductions[i] < -1 || data.cycleProductions[i] >= data.productionCount) return false;
  }
  return true;
}
