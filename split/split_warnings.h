// Warnings about a split that worked but probably used the wrong file: a ROM file that got no
// byte of the source, or source data that no ROM file of the action receives.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "rom_split.h"

namespace varnick {

/// A run of image addresses, both ends included.
struct AddressRange {
  unsigned long first;
  unsigned long last;
};

/// One warning. `fileName` names the ROM file it is about, or is empty when it is about the
/// source as a whole.
struct SplitWarning {
  std::string fileName;
  std::string text;
  /// For a ROM file that got no byte of the source: its window, every byte 0xFF.
  std::optional<AddressRange> emptyWindow;
};

/// Returns "0x4000-0x5FFF" (at least four hex digits each).
std::string formatRange(const AddressRange& range);

/// Returns the image addresses of the ROM window that starts at `imageAddress`.
AddressRange romWindow(unsigned long imageAddress);

/// Returns the runs of image addresses outside every window of `kind` that hold a byte other
/// than 0xFF, one run per stretch between windows, from its first such byte to its last.
/// Reads the image of the last load through ReadDataArray.
std::vector<AddressRange> dataOutsideWindows(SplitKind kind);

/// Returns "no byte from SOURCE: 0x8000-0xDFFF is empty (all 0xFF)" for the ROM windows
/// `windows` of one split of `sourceName`; windows that follow each other are told as one run,
/// and several runs "are empty".
std::string emptyWindowsText(const std::string& sourceName, std::vector<AddressRange> windows);

/// Returns the warnings of `warnings` about empty windows when there are two or more, which a
/// report then tells once (with emptyWindowsText); none otherwise.
std::vector<const SplitWarning*> emptyWindowsToTellOnce(const std::vector<SplitWarning>& warnings);

/// Returns the warnings for the image of the last load as a split by `kind` of `sourceName`,
/// its ROM files named with `names`: one per ROM window in which every byte is 0xFF, in table
/// order, then one for data outside
/// every window. `actionName` is how the user named the action ("Split Sound", "--sound"), to
/// ask whether the file was meant for it. Call it right after a split whose load was "OK",
/// before anything else loads.
std::vector<SplitWarning> splitWarnings(SplitKind kind, RomNames names, const std::string& sourceName,
                                        const std::string& actionName);

/// Returns the warnings above, led by what the load of the file at `sourcePath` passed over
/// without a word (see loadNotes), each about the source as a whole. When a segment address
/// record was ignored, the address ranges of data outside the windows say that they are where
/// the data loaded. Call it as the other, right after the split.
std::vector<SplitWarning> splitWarnings(SplitKind kind, RomNames names, const std::string& sourceName,
                                        const std::string& actionName, const std::string& sourcePath);

}  // namespace varnick
