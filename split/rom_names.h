// The two names of each ROM file (today's MAME names and the design's), telling them apart, and
// choosing between them from what a ROM folder already holds.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "rom_split.h"

namespace varnick {

/// Returns `text` with its ASCII letters in lower case, as ROM file names are compared.
std::string lowerCase(std::string text);

/// What a ROM file's name says: its part number and whether a place on the board follows it.
struct PartName {
  std::string partNumber;  ///< "136021.102", however the name writes it ("136021-102.1hj")
  RomNames names = RomNames::Design;  ///< Mame when a place follows ("136021.102.1hj")
  /// Returns true when a split writes this part (it is a row of the split table).
  bool splitWritten() const;
};

/// Returns what `fileName` says as a ROM file of the board ("136021.102", "136021-105.1l",
/// any letter case), or nothing for another name.
std::optional<PartName> partNameOf(const std::string& fileName);

/// Returns the row of the split table whose part number `fileName` carries, under either
/// names and any place ("136021.214", "136021.214.1f" and "136021-214.1f" are one part), or
/// nullptr.
const RomRow* romRowOfPart(const std::string& fileName);

/// Returns "auto", "mame" or "design", as the settings file and the command line write it.
const char* namesChoiceWord(NamesChoice choice);
/// Returns the choice `word` names (any letter case), or nothing.
std::optional<NamesChoice> namesChoiceFromWord(const std::string& word);
/// Returns the names `choice` stands for, or nothing for Auto.
std::optional<RomNames> namesOf(NamesChoice choice);

/// Returns "today's MAME names" or "the classic names" (the design's, which older MAME versions
/// load), as a person reads them.
std::string namesTitle(RomNames names);

/// What a ROM folder shows of the two names.
struct NamesFound {
  RomNames names = RomNames::Design;  ///< The names the folder asks for.
  bool anySplitFile = false;          ///< It holds a ROM file a split writes, under either names.
  std::string basis;                  ///< Why these names, in words, for a note.
  std::vector<PartName> splitFiles;   ///< The ROM files a split writes that the folder holds.

  /// Returns the names, in table order, of the ROM files a split writes that the folder holds
  /// under `names`.
  std::vector<std::string> splitFilesUnder(RomNames names) const;
};

/// Returns the names the ROM folder `targetDirectory` asks for: today's MAME names when it, or
/// the zip beside it named as the folder ("DIR.zip", as MAME keeps a set), holds ROM files named
/// as today's MAME names them; the design's names when it holds only files under those, or
/// neither. Where both show, the board's other ROM files (those no split writes, and whatever
/// the zip holds) decide; among split files alone, the newest.
NamesFound chooseRomNames(const std::string& targetDirectory);

/// Returns the names that are not `names`.
RomNames otherNames(RomNames names);

/// Returns the notes a person should read about the names of `names` (a split's report): which
/// names a split chose for `target` the first time and why, and which files under the other
/// names it left. `howToChoose(names)` says how to choose those names: "give --names mame".
std::vector<std::string> namesNotes(const NamesReport& names, const std::string& target,
                                    const std::function<std::string(RomNames)>& howToChoose);

/// Returns the last names of the entries of the zip archive at `path`; none when it is missing,
/// cannot be read, or this build reads no zip archives.
std::vector<std::string> zipEntryNames(const std::string& path);

}  // namespace varnick
