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
}
