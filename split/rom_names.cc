/*
 * Recognises the board's ROM file names in their two forms and decides which form a target folder
 * uses. partNameOf is the one parser: it reduces either form to a common part number, which
 * romRowOfPart and splitWritten look up among the table's design names. chooseRomNames gathers
 * names through boardFiles, from the folder and from the zip beside it, and returns a form
 * together with the reason for it. namesNotes puts the outcome into sentences for the user.
 */
#include "rom_names.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "atomic_file.h"

namespace varnick {

namespace {

constexpr std::string_view kBoardPrefix = "136021";

/// One name found in the folder or its zip.
struct FoundName {
  PartName part;
  bool inZip = false;
  // Stays at its default for zip entries; chooseRomNames compares times of split files in the
  // folder only.
  std::filesystem::file_time_type written{};
};

/// Returns the board's ROM files in `directory` and in the zip beside it.
std::vector<FoundName> boardFiles(const std::string& targetDirectory) {
  std::vector<FoundName> found;
  std::filesystem::path directory = utf8Path(targetDirectory);
  std::error_code ec;
  // The error_code overloads keep a missing or unreadable folder from throwing: the loop ends, and
  // the zip is still looked at.
  for (std::filesystem::directory_iterator entry(directory, ec), end; !ec && entry != end; entry.increment(ec)) {
    const auto part = partNameOf(utf8Text(entry->path().filename()));
    // A separate error code, so that trouble with one file does not end the loop, which tests ec.
    std::error_code fileError;
    if (!part || !entry->is_regular_file(fileError)) continue;
    found.push_back({*part, false, entry->last_write_time(fileError)});
  }
  // "DIR/" names the same folder as "DIR"; its set's zip is DIR.zip beside it.
  if (!directory.has_filename()) directory = directory.parent_path();
  std::filesystem::path zip = directory;
  // Appending, unlike replace_extension, keeps a dot in the folder's name: "set.v1" gives
  // "set.v1.zip".
  zip += ".zip";
  for (const std::string& name : zipEntryNames(utf8Text(zip))) {
    if (const auto part = partNameOf(name)) found.push_back({*part, true, {}});
  }
  return found;
}

bool any(const std::vector<FoundName>& found, RomNames names, bool (*counts)(const FoundName&)) {
  return std::any_of(found.begin(), found.end(),
                     [&](const FoundName& name) { return name.part.names == names && counts(name); });
}

}  // namespace

std::string lowerCase(std::string text) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char above 0x7F can have.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool PartName::splitWritten() const {
  // partNumber always has the design form with a dot, so files of both forms match the same row.
  return std::any_of(tableRoms().begin(), tableRoms().end(),
                     [&](const RomRow& row) { return partNumber == row.designName; });
}

// Parses a name in either form, ignoring case. "136021-107.1jk" gives part number "136021.107"
// with Mame names, and "136021.107" gives the same number with Design names. The place after the
// digits decides the form, not the separator.
std::optional<PartName> partNameOf(const std::string& fileName) {
  const std::string name = lowerCase(fileName);
  // 136021, "." or "-", three digits, and maybe "." and a place of up to four letters and digits.
  constexpr std::size_t kPartLength = kBoardPrefix.size() + 4;
  // The length test comes first: it makes the separator and the three digits below safe to index.
  if (name.size() < kPartLength || name.compare(0, kBoardPrefix.size(), kBoardPrefix) != 0) return std::nullopt;
  const char separator = name[kBoardPrefix.size()];
  if (separator != '.' && separator != '-') return std::nullopt;
  const std::string digits = name.substr(kBoardPrefix.size() + 1, 3);
  if (!std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
    return std::nullopt;
  PartName part{std::string(kBoardPrefix) + "." + digits, RomNames::Design};
  if (name.size() == kPartLength) return part;
  // The name is longer than kPartLength here, so the start is at most its end. A trailing dot as
  // in "136021.107." gives an empty place, which is refused.
  const std::string place = name.substr(kPartLength + 1);
  if (name[kPartLength] != '.' || place.empty() || place.size() > 4 ||
      !std::all_of(place.begin(), place.end(), [](unsigned char c) { return std::isalnum(c); }))
    return std::nullopt;
  part.names = RomNames::Mame;
  return part;
}

// Returns null both for a name partNameOf refuses and for a board part the table does not list, so
// callers have to check before using the row.
const RomRow* romRowOfPart(const std::string& fileName) {
  const auto part = partNameOf(fileName);
  if (!part) return nullptr;
  for (const RomRow& row : tableRoms())
    if (part->partNumber == row.designName) return &row;
  return nullptr;
}

const char* namesChoiceWord(NamesChoice choice) {
  switch (choice) {
    case NamesChoice::Mame: return "mame";
    case NamesChoice::Design: return "design";
    case NamesChoice::Auto: break;
  }
  return "auto";
}

std::optional<NamesChoice> namesChoiceFromWord(const std::string& word) {
  // Matching against namesChoiceWord keeps the two directions in step. A new choice must also be
  // added to this list, or its word will not be recognised.
  for (NamesChoice choice : {NamesChoice::Auto, NamesChoice::Mame, NamesChoice::Design})
    if (lowerCase(word) == namesChoiceWord(choice)) return choice;
  return std::nullopt;
}

std::optional<RomNames> namesOf(NamesChoice choice) {
  switch (choice) {
    case NamesChoice::Mame: return RomNames::Mame;
    case NamesChoice::Design: return RomNames::Design;
    case NamesChoice::Auto: break;
  }
  // No value means that the form is still open and has to be found from the folder, as
  // chooseRomNames does.
  return std::nullopt;
}

std::string namesTitle(RomNames names) {
  return names == RomNames::Mame ? "today's MAME names" : "the classic names";
}

// Decides in steps, from the clearest evidence to the weakest. If only one form occurs, it wins,
// and an empty folder gets Design. If both occur, the form that files from no split have wins,
// provided just one form has such files. Otherwise the newest split file decides. For example,
// 136021.107, 136021-107.1jk and 136021-105.1l together give Mame, because 105 is not in the
// table.
NamesFound chooseRomNames(const std::string& targetDirectory) {
  const std::vector<FoundName> found = boardFiles(targetDirectory);
  const auto anywhere = [](const FoundName&) { return true; };
  // What no split wrote: the board's other ROM files, and everything in the set's zip.
  const auto other = [](const FoundName& name) { return name.inZip || !name.part.splitWritten(); };
  const auto splitFile = [](const FoundName& name) { return !name.inZip && name.part.splitWritten(); };
  NamesFound result;
  // Collected before the first return, so the caller gets the split files whichever step decides.
  for (const FoundName& name : found)
    if (splitFile(name)) result.splitFiles.push_back(name.part);
  result.anySplitFile = !result.splitFiles.empty();
  const bool mame = any(found, RomNames::Mame, anywhere);
  const bool design = any(found, RomNames::Design, anywhere);
  if (!mame) {
    result.names = RomNames::Design;
    result.basis = design ? "the board's ROM files there are named so" : "it holds none of the board's ROM files yet";
    return result;
  }
  if (!design) {
    result.names = RomNames::Mame;
    result.basis = "the board's ROM files there, or in the set's zip beside it, are named so";
    return result;
  }
  const bool mameOther = any(found, RomNames::Mame, other);
  const bool designOther = any(found, RomNames::Design, other);
  // When the other files have both forms, or there are none, they settle nothing and the file
  // times are used.
  if (mameOther != designOther) {
    result.names = mameOther ? RomNames::Mame : RomNames::Design;
    result.basis = "the board's other ROM files there are named so";
    return result;
  }
  // Split files under both names, and nothing else to tell: the newest split's names.
  const FoundName* newest = nullptr;
  // The strict comparison keeps the first file found when times are equal.
  for (const FoundName& name : found)
    if (splitFile(name) && (!newest || name.written > newest->written)) newest = &name;
  // There may be no split file at all, when both forms come only from other files or the zip; Mame
  // is then the default.
  result.names = newest ? newest->part.names : RomNames::Mame;
  result.basis = "the newest ROM file there is named so";
  return result;
}

std::vector<std::string> NamesFound::splitFilesUnder(RomNames names) const {
  // As the table lists them, each under its name.
  std::vector<std::string> inOrder;
  // Going through the table and not the found files gives table order, which directory iteration
  // does not promise, and lists a part once even if it was found twice.
  for (const RomRow& row : tableRoms()) {
    if (std::any_of(splitFiles.begin(), splitFiles.end(), [&](const PartName& part) {
          return part.names == names && part.partNumber == row.designName;
        }))
      inOrder.push_back(row.fileName(names));
  }
  return inOrder;
}

RomNames otherNames(RomNames names) { return names == RomNames::Mame ? RomNames::Design : RomNames::Mame; }

std::vector<std::string> namesNotes(const NamesReport& names, const std::string& target,
                                    const std::function<std::string(RomNames)>& howToChoose) {
  std::vector<std::string> notes;
  const RomNames other = otherNames(names.names);
  // An empty firstChoice means there is no choice of names to explain, so the first note is left
  // out.
  if (!names.firstChoice.empty()) {
    // The report names every file written; one name shows the other names' form.
    const RomRow& example = tableRoms()[1];
    notes.push_back("the ROM files in " + target + " have " + namesTitle(names.names) + ", as " + names.firstChoice +
                    "; for " + namesTitle(other) + " (such as " + example.fileName(other) + "), " +
                    howToChoose(other));
  }
  // These files have the form not used this time, which is why the note names the other form.
  if (!names.otherNamesLeft.empty()) {
    std::string files;
    for (const std::string& file : names.otherNamesLeft) files += (files.empty() ? "" : ", ") + file;
    notes.push_back(target + " also holds " + files + ", under " + namesTitle(other) +
                    ", from earlier splits: left as they are");
  }
  return notes;
}

}  // namespace varnick
