/*
 * Judges a finished split by looking at the image the last load left behind, reached through
 * ReadDataArray, and turns what it finds into warning texts. One pass tests each ROM window for
 * being entirely 0xFF; another sweeps the gaps between windows for bytes that are not. Both read
 * that shared image, so another load in between would make them describe a different file. The
 * overload that takes a source path also rereads the file through loadNotes, and puts those notes
 * ahead of the image findings.
 */
#include "split_warnings.h"

#include <algorithm>
#include <cstdio>

#include "quarnel.h"
#include "source_scan.h"

namespace varnick {
namespace {

// The image of the loader: addresses 0 to kImageEnd - 1.
constexpr unsigned long kImageEnd = QUARNEL_IMAGE_SIZE;
// A source byte that is itself 0xFF cannot be told from an address nothing was loaded to; both
// count as blank.
constexpr unsigned char kBlank = 0xFF;

const unsigned char* imageAt(unsigned long address) { return ReadDataArray(address); }

bool isBlank(unsigned long first, std::size_t size) {
  const unsigned char* bytes = imageAt(first);
  return std::all_of(bytes, bytes + size, [](unsigned char byte) { return byte == kBlank; });
}

/// Returns the run from the first to the last non-blank byte of [begin, end), if any.
std::vector<AddressRange> dataIn(unsigned long begin, unsigned long end) {
  // Adjacent or overlapping windows leave no gap; without this test the unsigned subtraction below
  // would wrap to a huge size.
  if (begin >= end) return {};
  const unsigned char* bytes = imageAt(begin);
  const std::size_t size = end - begin;
  const auto notBlank = [](unsigned char byte) { return byte != kBlank; };
  const unsigned char* first = std::find_if(bytes, bytes + size, notBlank);
  if (first == bytes + size) return {};
  // The backward search cannot come up empty, since it reaches down to `first`, which is not
  // blank; so `last` may be dereferenced below. Blank bytes between the two stay in the run: data
  // at offsets 2 and 5 from 0x6000 gives 0x6002-0x6005.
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

AddressRange romWindow(unsigned long imageAddress) {
  return {imageAddress, imageAddress + static_cast<unsigned long>(kWindowSize) - 1};
}

std::vector<AddressRange> dataOutsideWindows(SplitKind kind) {
  std::vector<unsigned long> starts;
  for (const RomRow& row : romRows(kind)) starts.push_back(row.imageAddress);
  // The sweep below moves upward only, so it needs the starts in address order, whatever order the
  // table has.
  std::sort(starts.begin(), starts.end());

  std::vector<AddressRange> ranges;
  unsigned long from = 0;
  for (unsigned long start : starts) {
    // Two rows with the same start are harmless: the second time `from` is already past `start`,
    // and dataIn returns nothing.
    for (const AddressRange& range : dataIn(from, start)) ranges.push_back(range);
    from = std::max<unsigned long>(from, start + kWindowSize);
  }
  // The stretch above the highest window, up to the end of the image.
  for (const AddressRange& range : dataIn(from, kImageEnd)) ranges.push_back(range);
  return ranges;
}

std::string emptyWindowsText(const std::string& sourceName, std::vector<AddressRange> windows) {
  std::sort(windows.begin(), windows.end(),
            [](const AddressRange& a, const AddressRange& b) { return a.first < b.first; });
  std::vector<AddressRange> runs;
  for (const AddressRange& window : windows) {
    // `last` is inclusive, hence the + 1: 0x8000-0x9FFF and 0xA000-0xBFFF join into 0x8000-0xBFFF,
    // while a window from 0xA001 would start a new run. Sorting first means comparing with the
    // latest run is enough.
    if (!runs.empty() && runs.back().last + 1 >= window.first)
      runs.back().last = std::max(runs.back().last, window.last);
    else
      runs.push_back(window);
  }
  std::string where;
  for (const AddressRange& run : runs) where += (where.empty() ? "" : ", ") + formatRange(run);
  return "no byte from " + sourceName + ": " + where + (runs.size() > 1 ? " are" : " is") + " empty (all 0xFF)";
}

// The pointers refer to elements of `warnings`, so they hold only while that vector lives and is
// not resized.
std::vector<const SplitWarning*> emptyWindowsToTellOnce(const std::vector<SplitWarning>& warnings) {
  std::vector<const SplitWarning*> empty;
  for (const SplitWarning& warning : warnings)
    if (warning.emptyWindow) empty.push_back(&warning);
  if (empty.size() < 2) empty.clear();
  return empty;
}

namespace {

/// The warnings of splitWarnings(); `where` follows the address ranges of data outside the
/// windows, saying how to read them.
std::vector<SplitWarning> windowWarnings(SplitKind kind, RomNames names, const std::string& sourceName,
                                         const std::string& actionName, const std::string& where) {
  std::vector<SplitWarning> warnings;
  for (const RomRow& row : romRows(kind)) {
    if (!isBlank(row.imageAddress, kWindowSize)) continue;
    const AddressRange window = romWindow(row.imageAddress);
    warnings.push_back({row.fileName(names), emptyWindowsText(sourceName, {window}), window});
  }
  const std::vector<AddressRange> outside = dataOutsideWindows(kind);
  if (!outside.empty()) {
    std::string ranges;
    for (const AddressRange& range : outside) ranges += (ranges.empty() ? "" : ", ") + formatRange(range);
    warnings.push_back({"",
                        sourceName + " has data at " + ranges + where + " that goes into no ROM file of " +
                            actionName + ": is this the right file for " + actionName + "?",
                        std::nullopt});
  }
  return warnings;
}

}  // namespace

std::vector<SplitWarning> splitWarnings(SplitKind kind, RomNames names, const std::string& sourceName,
                                        const std::string& actionName) {
  return windowWarnings(kind, names, sourceName, actionName, "");
}

std::vector<SplitWarning> splitWarnings(SplitKind kind, RomNames names, const std::string& sourceName,
                                        const std::string& actionName, const std::string& sourcePath) {
  std::vector<SplitWarning> warnings;
  std::string where;
  for (const LoadNote& note : loadNotes(sourcePath)) {
    warnings.push_back({"", sourceName + " " + note.text, std::nullopt});
    // Must be settled before windowWarnings runs below, which puts it after the ranges.
    if (note.kind == LoadNote::Kind::IgnoredSegment)
      where = " (where it loaded, the segment record of line " + std::to_string(note.line) + " ignored)";
  }
  for (SplitWarning& warning : windowWarnings(kind, names, sourceName, actionName, where))
    warnings.push_back(std::move(warning));
  return warnings;
}

}  // namespace varnick
