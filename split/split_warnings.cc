#include "split_warnings.h"

#include <algorithm>
#include <cstdio>

#include "quarnel.h"

namespace varnick {
namespace {

// The image of the loader: addresses 0 to kImageEnd - 1.
constexpr unsigned long kImageEnd = 0x200000;
constexpr unsigned char kBlank = 0xFF;

const unsigned char* imageAt(unsigned long address) { return ReadDataArray(address); }

bool isBlank(unsigned long first, std::size_t size) {
  const unsigned char* bytes = imageAt(first);
  return std::all_of(bytes, bytes + size, [](unsigned char byte) { return byte == kBlank; });
}

/// Returns the run from the first to the last non-blank byte of [begin, end), if any.
std::vector<AddressRange> dataIn(unsigned long begin, unsigned long end) {
  if (begin >= end) return {};
  const unsigned char* bytes = imageAt(begin);
  const std::size_t size = end - begin;
  const auto notBlank = [](unsigned char byte) { return byte != kBlank; };
  const unsigned char* first = std::find_if(bytes, bytes + size, notBlank);
  if (first == bytes + size) return {};
  const auto last =
      std::find_if(std::make_reverse_iterator(bytes + size), std::make_reverse_iterator(first), notBlank);
  return {{begin + static_cast<unsigned long>(first - bytes),
           begin + static_cast<unsigned long>(&*last - bytes)}};
}

}  // namespace

std::string formatRange(const AddressRange& range) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%04lX-0x%04lX", range.first, range.last);
  return text;
}

std::vector<AddressRange> dataOutsideWindows(SplitKind kind) {
  std::vector<unsigned long> starts;
  for (const RomRow& row : romRows(kind)) starts.push_back(row.imageAddress);
  std::sort(starts.begin(), starts.end());

  std::vector<AddressRange> ranges;
  unsigned long from = 0;
  for (unsigned long start : starts) {
    for (const AddressRange& range : dataIn(from, start)) ranges.push_back(range);
    from = std::max<unsigned long>(from, start + kWindowSize);
  }
  for (const AddressRange& range : dataIn(from, kImageEnd)) ranges.push_back(range);
  return ranges;
}

std::vector<SplitWarning> splitWarnings(SplitKind kind, const std::string& sourceName,
                                        const std::string& actionName) {
  std::vector<SplitWarning> warnings;
  for (const RomRow& row : romRows(kind)) {
    if (!isBlank(row.imageAddress, kWindowSize)) continue;
    const AddressRange window{row.imageAddress, static_cast<unsigned long>(row.imageAddress + kWindowSize - 1)};
    warnings.push_back({row.fileName, std::string("no byte from ") + sourceName + ": " + formatRange(window) +
                                          " is empty (all 0xFF)"});
  }
  const std::vector<AddressRange> outside = dataOutsideWindows(kind);
  if (!outside.empty()) {
    std::string where;
    for (const AddressRange& range : outside) where += (where.empty() ? "" : ", ") + formatRange(range);
    warnings.push_back({"", sourceName + " has data at " + where + " that goes into no ROM file of " +
                                actionName + ": is this the right file for " + actionName + "?"});
  }
  return warnings;
}

}  // namespace varnick
