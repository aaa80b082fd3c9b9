/*
 * Turns split results, target paths and watch events into the texts, marks and layout numbers a
 * window shows, with no window toolkit involved. A press of a button, or a round of the watch,
 * goes through WindowPresenter, which runs the splitter, packs the outcome into a SplitReport and
 * hands it to ResultPresenter; that keeps one report per button and builds the panel lines afresh
 * on request through SectionWriter. Arrays of per-button state share one index, the value of
 * SplitKind. FormShow loads the stored target, files and ROM names, so it belongs before the first
 * split; until a target is chosen, splits are reported as not run.
 */
#include "presenter.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>

#include "existing_directory.h"
#include "judged_split.h"
#include "load_explain.h"
#include "source_scan.h"
#include "settings_store.h"
#include "watch.h"

namespace varnick {
namespace {

// The entries must stand in the order of the SplitKind values: splitButton() indexes this table
// with the enum value and does not look at `kind`. The array is also the identity of the buttons,
// since isSplitButton() compares addresses with it.
constexpr SplitButtonView kSplitButtons[] = {
    {SplitKind::MainCode,
     {"Button1", "Split", {29, 64, 113, 25}, "Ctrl+1", "Choose the main-code file and write its ROM files"},
     {"Label3", "Load main code S record", {160, 72, 119, 13}},
     "LastDir"},
    {SplitKind::PageHi,
     {"Button2",
      "Split MPageHi",
      {29, 96, 113, 25},
      "Ctrl+2",
      "Choose the page-Hi file (0x6000) and write the high page of the paged ROM"},
     {"Label4", "Load 0x6000 page Hi S record", {160, 104, 145, 13}},
     "LastDirHi"},
    {SplitKind::Sound,
     {"Button3", "Split Sound", {29, 144, 113, 25}, "Ctrl+3", "Choose the sound-code file and write its ROM files"},
     {"Label5", "Load sound code S record", {160, 152, 126, 13}},
     "LastDirSound"},
};

constexpr ControlView kTargetButton{"Button4", "Target Path", {32, 32, 113, 25}, "Ctrl+T",
                                    "Choose the directory that receives the ROM files"};
constexpr ControlView kTargetButtonLabel{"Label2", "Set path to MAME ROMs", {160, 40, 120, 13}};
constexpr ControlView kTargetLine{"Label1", "", {8, 8, 305, 13}};

// A value no settings line can hold, to tell a missing key from any stored text.
const char kMissing[] = "\n";

// Compares addresses, not contents, so a copy of a split button's ControlView is not recognised;
// callers must pass the reference that splitButton() or splitButtons() gives.
bool isSplitButton(const ControlView& control) {
  return std::any_of(std::begin(kSplitButtons), std::end(kSplitButtons),
                     [&](const SplitButtonView& split) { return &split.button == &control; });
}

/// Returns where the last separator of `path` stands, or npos when it has none.
std::size_t lastSeparator(const std::string& path) {
  // The closing '\0' ends the set for find_last_of, which takes a C string. Where the system's own
  // separator is a backslash both kinds are found; where it is "/", the set merely holds it twice.
  // The cast is needed because the separator may be a wide character.
  const char separators[] = {'/', static_cast<char>(std::filesystem::path::preferred_separator), '\0'};
  return path.find_last_of(separators);
}

}  // namespace

// A bare name comes back whole, and a path that ends in a separator gives an empty text.
std::string fileNameOf(const std::string& path) {
  const std::size_t slash = lastSeparator(path);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace {

/// Returns the directory part of `path`: what comes before its last separator ("/" for a file
/// in the root, "." for a bare name).
std::string directoryOf(const std::string& path) {
  const std::size_t slash = lastSeparator(path);
  // A bare name lies in the working directory, and "." lets watchedSources() test that with the
  // same directory check as any other path.
  if (slash == std::string::npos) return ".";
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

/// Returns "1st", "2nd", "3rd", "4th", ... "11th", "21st".
std::string ordinal(int number) {
  // The last two digits are looked at first, because 11 to 13 take "th" whatever their last digit:
  // 112 gives lastTwo 12 and "112th", while 22 gives lastTwo 22, last 2 and "22nd".
  const int lastTwo = number % 100;
  const int last = number % 10;
  const char* suffix = (lastTwo >= 11 && lastTwo <= 13) ? "th"
                       : last == 1                      ? "st"
                       : last == 2                      ? "nd"
                       : last == 3                      ? "rd"
                                                        : "th";
  return std::to_string(number) + suffix;
}

// Both pages of the paged ROM go into the same file, so the page is named to tell which part the
// row speaks of.
std::string romName(const RowOutcome& row) {
  std::string name = row.fileName;
  if (row.placement == Placement::PagedLow) name += " (low page)";
  if (row.placement == Placement::PagedHigh) name += " (high page)";
  return name;
}

// Failure outranks warnings: a split that did not run or is not complete is Failed even when it
// also has warnings. Notes play no part in the mark.
Mark markOf(const SplitReport& report) {
  if (!report.result || !report.result->complete()) return Mark::Failed;
  return report.warnings.empty() ? Mark::Written : Mark::Warned;
}

ColourRole colourOf(Mark mark) {
  switch (mark) {
    case Mark::Failed: return ColourRole::Failed;
    case Mark::Warned: return ColourRole::Warned;
    case Mark::Written: break;
  }
  return ColourRole::Written;
}

/// Writes the lines of one split: a header, then a row per ROM file, worst first. Results of an
/// old target are all grey.
class SectionWriter {
 public:
  // Keeps a reference to the caller's vector and appends to it, so one vector collects the
  // sections of all buttons and must outlive the writer.
  SectionWriter(std::vector<PanelLine>& lines, bool oldTarget) : lines_(lines), oldTarget_(oldTarget) {}

  void header(const SplitReport& report, int times) {
    const Mark mark = markOf(report);
    std::string text = splitButton(report.kind).button.caption + std::string(": ") + fileNameOf(report.source) +
                       "   " + clockText(report.time);
    if (times > 1) text += " (" + ordinal(times) + " time)";
    // The emptiness test is evaluated before the line is added, so only a header that follows
    // another split's lines asks for a gap above it.
    lines_.push_back({0, !lines_.empty(), true, {}});
    add(markSymbol(mark) + std::string(" "), colour(mark), true);
    add(text, colour(mark), true);
    // The extra line is unmarked and belongs to the header; rows of the split follow it as usual.
    if (oldTarget_) {
      lines_.push_back({1, false, false, {}});
      add("written to the old target " + report.target, ColourRole::Muted, false, true);
    }
  }

  /// Starts a row with the symbol of `mark`, then `text`.
  void row(Mark mark, const std::string& text) {
    // Opens a new line, which more() and aside() then extend; they must follow a row, or they
    // would add to whatever line came last.
    lines_.push_back({1, false, true, {}});
    add(markSymbol(mark) + std::string(" "), colour(mark), true);
    add(text, textColour(), false);
  }

  /// Adds `text` to the current row.
  void more(const std::string& text) { add(text, textColour(), false); }

  /// Adds `text` to the current row in italics: plain words beside a program's exact text.
  void aside(const std::string& text) { add(text, textColour(), false, true); }

  /// Adds a row of `text` without a mark, in italics: no fault, something to know.
  void note(const std::string& text) {
    lines_.push_back({1, false, false, {}});
    add(text, textColour(), false, true);
  }

 private:
  // Appends to the newest line, so a line must have been pushed first: back() of an empty vector
  // is undefined.
  void add(const std::string& text, ColourRole colour, bool bold, bool italic = false) {
    lines_.back().spans.push_back({text, colour, bold, italic});
  }

  // The one place where an old target overrides a mark's colour; the symbol itself stays, so a
  // greyed row still tells how it fared.
  ColourRole colour(Mark mark) const { return oldTarget_ ? ColourRole::Muted : colourOf(mark); }
  ColourRole textColour() const { return oldTarget_ ? ColourRole::Muted : ColourRole::Text; }

  std::vector<PanelLine>& lines_;
  bool oldTarget_;
};

/// Returns "; high page kept from hi.s19 (split at 09:05:07)" for a paged row whose other page
/// came from an earlier split, or nothing.
std::string otherPageText(const RowOutcome& row, const std::optional<ClockTime>& time) {
  if (!row.otherPage) return {};
  const PageOrigin& origin = *row.otherPage;
  // The row's placement is the page just split, so the page spoken of is the opposite one: a
  // PagedLow row tells where the high page came from.
  const char* page = row.placement == Placement::PagedLow ? "high page" : "low page";
  // A page from a source file is named by file name and "split at"; one taken from elsewhere keeps
  // its whole path and says "read at", as the two kinds of origin would otherwise look alike.
  const bool fromSource = origin.from == PageOrigin::From::Source;
  std::string text = std::string("; ") + page + (origin.partly ? " partly from the old file, the rest" : "") +
                     " kept from " + (fromSource ? fileNameOf(origin.path) : origin.path);
  if (time) text += std::string(fromSource ? " (split at " : " (read at ") + clockText(*time) + ")";
  return text;
}

// Expects the header to have been written. A split that did not run or did not load ends early
// with a single row; otherwise separate passes over the same rows give the order failures,
// warnings, written files, notes, and each pass skips what another one tells.
void writeRows(SectionWriter& out, const SplitReport& report) {
  if (!report.result) {
    out.row(Mark::Failed, report.notRun);
    return;
  }
  const SplitResult& result = *report.result;
  if (!result.loaded()) {
    out.row(Mark::Failed, "not loaded, no ROM file changed: " + result.loaderMessage);
    // The explanation is added only when there is one, in italics, so it stays apart from the
    // loader's exact message.
    if (const std::string why = explainLoaderMessage(result.loaderMessage, report.failingLine); !why.empty())
      out.aside(" \u2014 " + why);
    return;
  }

  // Keyed by ROM file name so that the later passes can ask whether a row was warned about.
  // Warnings without a file name concern the whole split and get a pass of their own below.
  std::map<std::string, std::string> rowWarnings;
  for (const SplitWarning& warning : report.warnings)
    if (!warning.fileName.empty()) rowWarnings[warning.fileName] = warning.text;

  // One reason for several files (an unusable target, a full disk) is told once.
  const std::optional<std::string> oneReason = result.sharedFailure();
  if (oneReason) out.row(Mark::Failed, noRomFileWrittenText(report.target, *oneReason));
  for (const RowOutcome& row : result.rows) {
    if (row.written) continue;
    out.row(Mark::Failed, romName(row) + "  not written");
    // With a shared reason already told above, the row names only the file; repeating the reason
    // on each row would bury the list.
    if (!oneReason) out.more(": " + row.error);
  }
  // Several ROM files with nothing from the source: said once, each row then only marked.
  const std::vector<const SplitWarning*> toldOnce = emptyWindowsToTellOnce(report.warnings);
  if (!toldOnce.empty()) {
    std::string names;
    std::vector<AddressRange> windows;
    // The rows lead and the warnings are searched for each, so the names come out in row order and
    // each window is added together with its name. Files that were not written are passed over, as
    // they already have a failure row, which can leave nothing to tell here.
    for (const RowOutcome& row : result.rows) {
      for (const SplitWarning* warning : toldOnce) {
        if (warning->fileName != row.fileName || !row.written) continue;
        names += (names.empty() ? "" : ", ") + romName(row);
        // Relies on each warning chosen for telling once carrying a window; dereferencing an empty
        // optional would be undefined.
        windows.push_back(*warning->emptyWindow);
      }
    }
    if (!windows.empty())
      out.row(Mark::Warned, names + ": " + emptyWindowsText(fileNameOf(report.source), windows));
  }
  for (const RowOutcome& row : result.rows) {
    const auto warning = rowWarnings.find(row.fileName);
    // Unwritten rows were told by the failure pass, and rows without a warning wait for the last
    // pass, so no row appears twice in these lists.
    if (!row.written || warning == rowWarnings.end()) continue;
    out.row(Mark::Warned, romName(row) + (toldOnce.empty() ? "  written, but " + warning->second
                                                            : std::string("  written, all 0xFF")) +
                              otherPageText(row, report.otherPageTime));
  }
  for (const SplitWarning& warning : report.warnings)
    if (warning.fileName.empty()) out.row(Mark::Warned, warning.text);
  for (const RowOutcome& row : result.rows) {
    if (row.written && !rowWarnings.count(row.fileName))
      out.row(Mark::Written, romName(row) + "  written" + otherPageText(row, report.otherPageTime));
  }
  for (const std::string& note : report.notes) out.note(note);
}

/// Returns how the window chooses `names`, for a note.
std::string howToChooseInWindow(RomNames names) {
  return "choose \u201C" + namesChoiceCaption(names == RomNames::Mame ? NamesChoice::Mame : NamesChoice::Design) +
         "\u201D under Target Path";
}

}  // namespace

std::string clockText(const ClockTime& time) {
  // "09:05:07" takes eight characters and the closing zero; snprintf cuts anything longer at the
  // buffer's size instead of writing past it.
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", time.hour, time.minute, time.second);
  return text;
}

// The span views a static table, so it stays valid for the whole run.
std::span<const SplitButtonView> splitButtons() { return kSplitButtons; }

// The design's width is the lower bound. With a margin of 8 and a width of 316, a label ending at
// 300 changes nothing, while one ending at 330 widens the window to 338.
int clientWidthFor(std::span<const int> labelRights) {
  int width = design::kClientWidth;
  for (const int right : labelRights) width = std::max(width, right + design::kMargin);
  return width;
}

// Works in scaled pixels throughout. Take a work area from 0 to 800, a frame of 30, a panel
// starting at 220, a margin of 15 and a window top of 100. The space is 800 - 30 - 220 - 15 = 535;
// a panel wanting 600 gets 535 and scrolls, the client height is 770, and the window moves to 0. A
// panel wanting 200 gets it all, and the window ends at 565 and stays put.
PanelFit fitPanel(const PanelRoom& room) {
  // Even an empty panel keeps the height of one line.
  const int wanted = std::max(room.lineHeight, room.wanted);
  // The room the screen leaves the panel below the controls, inside the window's frame.
  const int space = std::max(room.lineHeight, room.areaBottom - room.areaTop - room.frameHeight - room.panelTop -
                                                  room.bottomMargin);
  PanelFit fit;
  fit.panelHeight = std::min(wanted, space);
  fit.clientHeight = room.panelTop + fit.panelHeight + room.bottomMargin;
  fit.windowTop = room.windowTop;
  const int height = fit.clientHeight + room.frameHeight;
  // A hidden window has no place yet to correct. The outer max keeps the top edge inside the work
  // area when the window is taller than the area, so the overflow is at the bottom.
  if (room.shown && fit.windowTop + height > room.areaBottom)
    fit.windowTop = std::max(room.areaTop, room.areaBottom - height);
  return fit;
}

std::string cannotCreateDirectoryText(const std::string& directory, const std::string& reason) {
  return "Unable to create the directory " + directory + ": " + reason + ".";
}

std::string namesChoiceCaption(NamesChoice choice) {
  // A choice that stands for a fixed set of names shows its title and the first table ROM's name
  // as a sample; a choice without one falls through to the caption about the folder.
  if (const auto names = namesOf(choice)) {
    const std::string title = namesTitle(*names);
    // toupper takes an int that must be in unsigned char range, hence the inner cast; the title
    // must not be empty, as its first character is read.
    return static_cast<char>(std::toupper(static_cast<unsigned char>(title.front()))) + title.substr(1) + " (" +
           tableRoms().front().fileName(*names) + ", ...)";
  }
  return "As the folder's ROM files are named";
}

std::string notADirectoryText(const std::string& name) { return name + " is a file, not a directory."; }

bool targetDirectoryNameFits(const std::string& directory, std::string* err) {
  // Counted as the split actions count it: bytes of the name as the file system takes it.
  if (directory.size() <= kMaxTargetDirectoryLength) return true;
  *err = "This directory's name is too long for ROM files: it takes " + std::to_string(directory.size()) +
         " bytes, and a target directory may take at most " + std::to_string(kMaxTargetDirectoryLength) +
         " (a letter outside ASCII takes two to four). Choose a directory with a shorter name.";
  return false;
}

ChooserStep chooserStep(TypedName kind, const std::string& directory, const std::string& shownName) {
  // The default ChooserStep is Stay with no warning. Leaving here also keeps the length check from
  // judging a name that was never typed.
  if (kind == TypedName::Empty) return {};
  // Refused first, so a directory that could not take ROM files is never created.
  if (std::string problem; !targetDirectoryNameFits(directory, &problem))
    return {ChooserStep::Action::Warn, std::move(problem)};
  // `Empty` was dealt with above and is listed only so that the switch names every value; an
  // existing directory leaves the switch and is accepted.
  switch (kind) {
    case TypedName::File: return {ChooserStep::Action::Warn, notADirectoryText(shownName)};
    case TypedName::Missing: return {ChooserStep::Action::AskToCreate, {}};
    case TypedName::Directory:
    case TypedName::Empty: break;
  }
  return {ChooserStep::Action::Accept, {}};
}

std::string errorBoxText(const std::string& message) {
  // Compared as a character code: a byte of a letter outside ASCII sorts after "." too.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + '.';
  return message;
}

std::optional<std::string> droppedSource(const std::vector<std::string>& files) {
  // An empty name counts as no file, so the caller never gets an empty path to split.
  if (files.size() != 1 || files.front().empty()) return std::nullopt;
  return files.front();
}

Rgb roleColour(ColourRole role, Rgb text, Rgb background) {
  switch (role) {
    case ColourRole::Failed:
      return {0x9B, 0x00, 0x00};
    case ColourRole::Warned:
      return {0x8A, 0x4B, 0x00};
    case ColourRole::Written:
      return {0x1E, 0x6B, 0x1E};
    case ColourRole::Muted:
      // Integer arithmetic on each channel: black text on a white background gives (0 * 3 + 255 *
      // 2) / 5 = 102, a dark grey. The products are summed before the division, so it rounds only
      // once. The mark colours above ignore both arguments.
      return {(text.red * 3 + background.red * 2) / 5, (text.green * 3 + background.green * 2) / 5,
              (text.blue * 3 + background.blue * 2) / 5};
    case ColourRole::Text:
      break;
  }
  return text;
}

// Uses the enum value as an index without a check, so a new SplitKind needs its own entry at the
// matching place in the table.
const SplitButtonView& splitButton(SplitKind kind) { return kSplitButtons[static_cast<int>(kind)]; }

const ControlView& targetButton() { return kTargetButton; }

const ControlView& targetButtonLabel() { return kTargetButtonLabel; }

const ControlView& targetLine() { return kTargetLine; }

std::string toolTipText(const ControlView& control, const std::string& shortcutText) {
  // The control must have a tooltip, because a std::string cannot be built from a null pointer;
  // the labels and the target line have none. For the first button and "Ctrl+1" the result ends in
  // "its ROM files, or drop a file here (Ctrl+1)".
  std::string text = control.toolTip;
  if (isSplitButton(control)) text += ", or drop a file here";
  if (shortcutText.empty()) return text;
  return text + " (" + shortcutText + ")";
}

const char* markSymbol(Mark mark) {
  switch (mark) {
    case Mark::Failed: return "\u2717";
    case Mark::Warned: return "\u26A0";
    case Mark::Written: break;
  }
  return "\u2713";
}

// The spans are joined without separators; the span that holds a mark brings its own space.
std::string PanelLine::text() const {
  std::string line;
  for (const PanelSpan& span : spans) line += span.text;
  return line;
}

void ResultPresenter::showReport(SplitReport report) {
  std::optional<Shown>& slot = shown_[static_cast<std::size_t>(report.kind)];
  // Must be worked out before `report` is moved into the slot below. Both results have to exist,
  // so a split that was not run restarts the count: splits of one file counted 1, 2, then one held
  // back, go on with 1. A split that ran but failed to load has a result and does count.
  const bool again = slot && slot->report.result && report.result && slot->report.source == report.source &&
                     slot->report.target == report.target;
  const int times = again ? slot->times + 1 : 1;
  slot = Shown{std::move(report), times};
}

// Reports with a result stay, and lines() compares their target with the new one each time it is
// called, so going back to an earlier directory takes the grey away again.
void ResultPresenter::setCurrentTarget(std::string target) {
  currentTarget_ = std::move(target);
  // Choosing a target answers "no target directory chosen yet".
  for (std::optional<Shown>& shown : shown_)
    if (shown && !shown->report.result) shown.reset();
}

std::vector<PanelLine> ResultPresenter::lines() const {
  std::vector<PanelLine> lines;
  for (const std::optional<Shown>& shown : shown_) {
    if (!shown) continue;
    const SplitReport& report = shown->report;
    // Only a source that loaded can have written ROM files, so a failed load is not greyed or said
    // to be written to the old target.
    const bool oldTarget = report.result && report.result->loaded() && report.target != currentTarget_;
    // Each button gets a new writer over the same vector: the grey is decided per report, while
    // the header can still see whether another section stands above it.
    SectionWriter out(lines, oldTarget);
    out.header(report, shown->times);
    writeRows(out, report);
  }
  return lines;
}

std::string ResultPresenter::text() const {
  std::string text;
  for (const PanelLine& line : lines()) {
    if (!text.empty()) text += '\n';
    text += line.text();
  }
  return text;
}

WindowPresenter::WindowPresenter(SettingsStore& settings) : settings_(settings) {}

void WindowPresenter::FormShow() {
  const std::string stored = settings_.readString(kSettingsSection, kLastTargetDir, kMissing);
  targetChosen_ = stored != kMissing;
  setTarget(targetChosen_ ? stored : defaultTargetDirectory());
  for (const SplitButtonView& button : kSplitButtons) {
    std::string& last = lastSources_[static_cast<std::size_t>(button.kind)];
    const std::string remembered = settings_.readString(kSettingsSection, button.settingsKey, "");
    // A file already split in this run is kept; the remembered one only fills an empty place, and
    // only while it exists.
    if (last.empty() && isExistingFile(remembered)) last = remembered;
  }
  const std::string names = settings_.readString(kSettingsSection, kRomNamesKey, "");
  // A missing or unknown word means Auto. The splitter is told in either case, so its names and
  // `namesChoice_` start out equal.
  namesChoice_ = namesChoiceFromWord(names).value_or(NamesChoice::Auto);
  splitter_.setNames(namesChoice_);
}

void WindowPresenter::chooseNames(NamesChoice choice) {
  if (choice == namesChoice_) return;
  // Stored first: a write that throws leaves both the member and the splitter on the old choice,
  // still in step with each other.
  settings_.writeString(kSettingsSection, kRomNamesKey, namesChoiceWord(choice));
  namesChoice_ = choice;
  splitter_.setNames(choice);
}

std::string WindowPresenter::settingsWarning() const {
  const std::string& warning = settings_.oversizeWarning();
  return warning.empty() ? warning : errorBoxText(warning);
}

std::string WindowPresenter::chooserStart() const {
  // isExistingDirectory() wants a place for its reason, which is not needed here because the home
  // directory takes over.
  std::string err;
  return isExistingDirectory(targetDirectory_, &err) ? targetDirectory_ : homeDirectory();
}

bool WindowPresenter::chooseTarget(const std::string& directory, std::string* err) {
  // Refused now rather than at every later split.
  if (!targetDirectoryNameFits(directory, err)) return false;
  // The write comes before any change of state, so when it throws, the old target stays in use and
  // on the panel.
  settings_.writeString(kSettingsSection, kLastTargetDir, directory);
  targetChosen_ = true;
  setTarget(directory);
  return true;
}

// Keeps the presenter's target and the panel's equal; the panel greys results by comparing with
// its copy. Nothing is stored here, which lets FormShow pass the default text through it.
void WindowPresenter::setTarget(const std::string& directory) {
  targetDirectory_ = directory;
  panel_.setCurrentTarget(directory);
}

// Reads the settings rather than lastSource(), because only splitChosenFile() stores this key; a
// round of the watch leaves it alone.
std::string WindowPresenter::sourcePreset(SplitKind kind) const {
  return settings_.readString(kSettingsSection, splitButton(kind).settingsKey, defaultSourcePattern());
}

bool WindowPresenter::splitChosenFile(SplitKind kind, const std::string& source, const ClockTime& time) {
  settings_.writeString(kSettingsSection, splitButton(kind).settingsKey, source);
  return split(kind, source, time);
}

namespace {

/// How the window's reports name a split of `source` with `kind`'s button.
SplitWording windowWording(SplitKind kind, const std::string& source) {
  return {splitButton(kind).button.caption, fileNameOf(source), howToChooseInWindow};
}

}  // namespace

bool WindowPresenter::split(SplitKind kind, const std::string& source, const ClockTime& time, bool withoutEnd) {
  // Stays empty without a chosen target. The splitter is then not run at all, and showSplit()
  // takes the empty value as "not run".
  std::optional<JudgedSplit> judged;
  if (targetChosen_) judged = runAndJudge(splitter_, kind, source, targetDirectory_, windowWording(kind, source));
  return showSplit(kind, source, time, withoutEnd, std::move(judged));
}

// Shared by single splits and rounds. It fills the report, updates the per-button flags and the
// last outcome, and moves the report to the panel, so everything read from the report must come
// before that move.
bool WindowPresenter::showSplit(SplitKind kind, const std::string& source, const ClockTime& time, bool withoutEnd,
                                std::optional<JudgedSplit> judged) {
  SplitReport report;
  report.kind = kind;
  report.source = source;
  report.target = targetDirectory_;
  report.time = time;
  if (!judged) {
    report.notRun = kNoTargetYet;
  } else {
    report.result = std::move(judged->result);
    report.warnings = std::move(judged->warnings);
    report.notes = std::move(judged->notes);
    report.failingLine = judged->failingLine;
    // A source that did not load shows only its failure, so this warning would have no row. Its
    // empty file name sends it to the pass for warnings on the whole split, and a complete split
    // is thereby marked Warned.
    if (withoutEnd && report.result->loaded())
      report.warnings.insert(report.warnings.begin(),
                             SplitWarning{"", fileNameOf(source) + ": " + withoutEndRecordText(SourceWatch::Timing().withoutEnd),
                                          std::nullopt});
    rememberPageSplit(report, time);
  }
  lastSplit_ = !report.result ? LastSplit::NotRun : report.result->complete() ? LastSplit::Complete : LastSplit::Failed;
  // A split that did not run for want of a target counts as loaded here: nothing is known against
  // its file, so neither flag below is set.
  const bool loaded = !report.result || report.result->loaded();
  // The two flags agree after a split that ran; they part only when splitChanged() holds a file
  // back, which sets `unsettled_` alone.
  unsettled_[static_cast<std::size_t>(kind)] = !loaded;
  notLoading_[static_cast<std::size_t>(kind)] = !loaded;
  panel_.showReport(std::move(report));
  std::string& last = lastSources_[static_cast<std::size_t>(kind)];
  // The return value tells the window whether to renew its watch; splitting the same file again
  // changes nothing there.
  if (last == source) return false;
  last = source;
  return true;
}

namespace {
// Whether "Split again when a file changes" is ticked: "1" or "0".
const char kWatchSources[] = "WatchSources";
}  // namespace

bool WindowPresenter::watchRemembered() const {
  // Any stored text other than "1" counts as not ticked, as does a missing key.
  return settings_.readString(kSettingsSection, kWatchSources, "0") == "1";
}

void WindowPresenter::rememberWatch(bool ticked) {
  // Compares with the stored value first, so an unchanged box causes no write, which could fail.
  if (watchRemembered() != ticked) settings_.writeString(kSettingsSection, kWatchSources, ticked ? "1" : "0");
}

std::string watchLineText(const std::vector<std::string>& sources) {
  if (sources.empty()) return "watching nothing yet: the files split from now on";
  std::string text = "watching ";
  for (std::size_t i = 0; i < sources.size(); ++i) text += (i == 0 ? "" : ", ") + fileNameOf(sources[i]);
  return text;
}

std::string watchToolTipText(const std::vector<std::string>& sources) {
  std::string text;
  for (const std::string& source : sources) text += (text.empty() ? "" : "\n") + source;
  return text;
}

// Needs a report with a result. Times are filed under the splitter's run count and looked up by
// the split number in a page's origin; when no entry matches, `otherPageTime` stays empty and the
// row names the origin without a time.
void WindowPresenter::rememberPageSplit(SplitReport& report, const ClockTime& time) {
  pageSplitTimes_[splitter_.splitsRun()] = time;
  for (const RowOutcome& row : report.result->rows) {
    if (!row.otherPage) continue;
    if (const auto when = pageSplitTimes_.find(row.otherPage->split); when != pageSplitTimes_.end())
      report.otherPageTime = when->second;
  }
  // Only the splits whose pages the buffer still holds are ever asked about.
  std::erase_if(pageSplitTimes_, [&](const auto& entry) {
    return std::none_of(splitter_.pageOrigins().begin(), splitter_.pageOrigins().end(),
                        [&](const PageOrigin& origin) { return origin.split == entry.first; });
  });
}

std::vector<std::string> WindowPresenter::watchedSources() const {
  std::vector<std::string> sources;
  for (const std::string& source : lastSources_) {
    // Asks for the directory, not the file, so a source that is deleted and written anew stays
    // watched in between.
    if (std::string err; !source.empty() && isExistingDirectory(directoryOf(source), &err)) sources.push_back(source);
  }
  return sources;
}

// Picks the buttons first, then runs them as one round. Say main.s19 and sound.s19 both change and
// main.s19 does not load: it alone is split, and sound.s19 is held back and marked unsettled. When
// main.s19 is written again and loads, sound.s19 joins that round although it did not change.
bool WindowPresenter::splitChanged(const std::vector<std::string>& changed, const std::vector<std::string>& withoutEnd,
                                   const ClockTime& time) {
  // The files that changed, and those watched that were not split since they last changed.
  const std::vector<std::string> watched = watchedSources();
  std::vector<SplitKind> kinds;
  for (const SplitButtonView& button : kSplitButtons) {
    const std::string& source = lastSource(button.kind);
    const auto among = [&](const std::vector<std::string>& files) {
      return std::find(files.begin(), files.end(), source) != files.end();
    };
    // An unsettled file is taken along only while it is still watched, so one whose directory has
    // gone does not hold up the round.
    if (!source.empty() && (among(changed) || (unsettled_[static_cast<std::size_t>(button.kind)] && among(watched))))
      kinds.push_back(button.kind);
  }
  bool watchChanged = false;
  bool complete = true;
  const auto takenWithoutEnd = [&](const std::string& source) {
    return std::find(withoutEnd.begin(), withoutEnd.end(), source) != withoutEnd.end();
  };
  // Without a target there is nothing to write as a group, so each button just gets its "not
  // split" report.
  if (!targetChosen_) {
    for (const SplitKind kind : kinds) {
      const std::string source = lastSource(kind);  // split() may change it
      watchChanged |= split(kind, source, time, takenWithoutEnd(source));
    }
    return watchChanged;
  }
  std::vector<RoundSource> sources;
  for (const SplitKind kind : kinds) sources.push_back({kind, lastSource(kind), windowWording(kind, lastSource(kind))});
  RoundReport round = runRound(splitter_, sources, targetDirectory_, RoundRule::AllOrNothing);
  for (RoundReport::Entry& entry : round.entries) {
    // An entry without a judged split was held back. It gets a report with no result, its flag
    // makes the next round take it again, and `notLoading_` is left alone, since its own text is
    // not what failed.
    if (!entry.judged) {
      SplitReport report;
      report.kind = entry.kind;
      report.source = entry.source;
      report.target = targetDirectory_;
      report.time = time;
      report.notRun = heldBackText(fileNameOf(round.heldBackBy));
      panel_.showReport(std::move(report));
      unsettled_[static_cast<std::size_t>(entry.kind)] = true;
      complete = false;
      continue;
    }
    // The operator |= evaluates its right side each time; a short-circuiting || would stop showing
    // splits after the first change.
    watchChanged |=
        showSplit(entry.kind, entry.source, time, takenWithoutEnd(entry.source), std::move(entry.judged));
    complete &= lastSplit_ == LastSplit::Complete;
  }
  // Each showSplit() overwrites `lastSplit_`, so the last entry alone would decide; a failure
  // followed by a complete split must leave the round Failed. With no button picked, the earlier
  // outcome stands.
  if (!kinds.empty() && lastSplit_ != LastSplit::NotRun) lastSplit_ = complete ? LastSplit::Complete : LastSplit::Failed;
  return watchChanged;
}

// Follows button order and looks at `notLoading_` rather than `unsettled_`, so it names the file
// that is broken and not one held back because of it.
std::string WindowPresenter::waitingOn() const {
  const std::vector<std::string> watched = watchedSources();
  for (const SplitButtonView& button : kSplitButtons) {
    const std::size_t index = static_cast<std::size_t>(button.kind);
    if (notLoading_[index] && std::find(watched.begin(), watched.end(), lastSources_[index]) != watched.end())
      return lastSources_[index];
  }
  return {};
}

std::chrono::milliseconds WindowPresenter::settleTime() const {
  // A missing key reads as an empty text; whenever the text yields no time, the watch's default is
  // used.
  return settleTimeFromText(settings_.readString(kSettingsSection, kSettleTimeKey, ""))
      .value_or(SourceWatch::kDefaultSettle);
}

std::string heldBackText(const std::string& brokenFile) {
  return "not split: " + brokenFile +
         " does not load, and files that change together are written together or not at all. It is split "
         "with the others once " + brokenFile + " loads; no file was written.";
}

// Goes by the changed files alone; splitChanged() also adds the unsettled ones, so its round can
// hold more buttons than this returns. Buttons that have split nothing are skipped, so an empty
// path among `changed` matches none.
std::vector<SplitKind> WindowPresenter::buttonsToSplitAgain(const std::vector<std::string>& changed) const {
  std::vector<SplitKind> kinds;
  for (const SplitButtonView& button : kSplitButtons) {
    const std::string& source = lastSource(button.kind);
    if (!source.empty() && std::find(changed.begin(), changed.end(), source) != changed.end())
      kinds.push_back(button.kind);
  }
  return kinds;
}

}  // namespace varnick
