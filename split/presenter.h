// What any window of the program shows, decided once without a window toolkit: the captions,
// places, shortcuts and tooltips of its controls, the rows of the result panel with their marks
// and colour roles, and the state behind them (the target directory, the file each split button
// last split, what is watched). A window lays these out and forwards its events here; texts are
// UTF-8, paths are the system's own bytes.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "judged_split.h"
#include "rom_names.h"
#include "rom_split.h"
#include "split_warnings.h"

namespace varnick {

class SettingsStore;

/// The main window's title.
inline constexpr const char* kWindowTitle = "Nebulon ROM file splitter";
/// The program's name on the task bar and the caption of its error boxes.
inline constexpr const char* kApplicationTitle = "Nebulon ROM Splitter";
/// The open-file dialog's filter: pairs of a name and its patterns, separated by "|".
inline constexpr const char* kSourceFileFilter = "PIC|*.S19;*hex|All Files|*.*";
/// The settings key of the target directory.
inline constexpr const char* kLastTargetDir = "LastTargetDir";

/// A rectangle of the window's client area, in pixels at 96 pixels per inch.
struct Geometry {
  int left;
  int top;
  int width;
  int height;
};

/// The window's design, in pixels at 96 pixels per inch: a 316 x 199 client area with an 11-pixel
/// font in lines of 13. The watch box stands one line below the last button, the result panel
/// below it, and the window grows with the panel, keeping the design's bottom margin, until it
/// fills the screen's height; the panel scrolls beyond that.
namespace design {
inline constexpr int kClientWidth = 316;
inline constexpr int kClientHeight = 199;
inline constexpr int kFontPixelSize = 11;
inline constexpr int kLineHeight = 13;
inline constexpr int kWatchBoxTop = 184;
inline constexpr int kBottomMargin = kClientHeight - kWatchBoxTop;
inline constexpr int kMargin = 8;                       ///< left of the watch box and panel, right of labels
inline constexpr int kPanelGap = 6;                     ///< between the watch box (or its line) and the panel
inline constexpr int kFullWidthMargin = kClientWidth - 305;  ///< what the target line leaves free
inline constexpr int kPanelIndent = 14;                 ///< of a split's rows below its header
inline constexpr int kSectionGap = 6;                   ///< above a split's header after other rows
}  // namespace design

/// Returns the client width that shows whole the labels whose right edges (left + text width,
/// at 96 pixels per inch) are `labelRights`: the design's, or wider when a system font is wider.
int clientWidthFor(std::span<const int> labelRights);

/// What the result panel's fit on the screen depends on, in pixels at the window's scale.
struct PanelRoom {
  int wanted = 0;        ///< The panel's height with every line shown.
  int panelTop = 0;      ///< Where the panel starts in the client area.
  int frameHeight = 0;   ///< What the window's frame adds to its client height.
  int windowTop = 0;     ///< Where the window's frame starts on the screen now.
  int areaTop = 0;       ///< The screen's work area (less task bars and docks).
  int areaBottom = 0;
  int lineHeight = 0;    ///< design::kLineHeight, scaled
  int bottomMargin = 0;  ///< design::kBottomMargin, scaled
  bool shown = false;    ///< The window is on the screen (else it is not moved).
};

/// Where the window and its result panel go.
struct PanelFit {
  int panelHeight = 0;   ///< The panel's height; less than wanted: it scrolls.
  int clientHeight = 0;  ///< The window's client height.
  int windowTop = 0;     ///< The window's top: moved up as far as needed to stay whole on the screen.

  /// Returns true when the panel shows less than every line and scrolls.
  bool scrolls(const PanelRoom& room) const { return panelHeight < room.wanted; }
};

/// Returns how the window fits its panel to the screen: it grows with the panel, keeping the
/// design's bottom margin, until it fills the work area's height (the panel scrolls beyond,
/// never shorter than a line), and a window that grew past the work area's bottom moves up.
PanelFit fitPanel(const PanelRoom& room);

/// A label or button of the window as designed.
struct ControlView {
  const char* name;     ///< "Button1"
  const char* caption;  ///< "Split"
  Geometry geometry;    ///< A label's width is at least this, and as wide as its text needs.
  const char* shortcut = nullptr;  ///< Keys in portable text, "Ctrl+1"; null for none.
  const char* toolTip = nullptr;   ///< What the control does, without its shortcut.
};

/// One split button: the action it runs, its button, the label beside it and its settings key.
struct SplitButtonView {
  SplitKind kind;
  ControlView button;
  ControlView label;
  const char* settingsKey;  ///< "LastDir"
};

/// Returns the three split buttons, in SplitKind order (which is their tab order).
std::span<const SplitButtonView> splitButtons();
/// Returns the split button of `kind`.
const SplitButtonView& splitButton(SplitKind kind);
/// Returns "Target Path", the button that chooses the target directory.
const ControlView& targetButton();
/// Returns the label beside "Target Path".
const ControlView& targetButtonLabel();
/// Returns the line at the top that shows the target directory (centred, empty as designed).
const ControlView& targetLine();

/// The directory chooser of "Target Path": its caption, and its question before a typed
/// directory that does not exist is created (with its missing parents).
inline constexpr const char* kSelectDirectoryCaption = "Select Directory";
inline constexpr const char* kCreateDirectoryQuestion = "The specified directory does not exist. Create it?";
inline constexpr const char* kCreateDirectoryQuestionCaption = "Confirm";
/// The label of the chooser's name box; "&" marks its access key.
inline constexpr const char* kDirectoryNameLabel = "Directory &name:";
/// What the chooser's Help button shows.
inline constexpr const char* kSelectDirectoryHelp =
    "Choose the directory from which MAME loads this board's ROM files: the folder for the board's ROM set "
    "inside one of the directories of MAME's rompath setting.\n\n"
    "Pick a directory, or type its name. A name that does not exist yet is created, with any missing parent "
    "directories, once you agree.\n\n"
    "The Split buttons write their ROM files into this directory, replacing files of the same name.";
/// Returns the chooser's message when `directory` cannot be created, for the system's `reason`.
std::string cannotCreateDirectoryText(const std::string& directory, const std::string& reason);
/// Returns the chooser's message when the typed `name` is a file, not a directory.
std::string notADirectoryText(const std::string& name);
/// The chooser's choice of ROM file names, as a label and one caption per choice.
inline constexpr const char* kRomNamesLabel = "ROM file &names:";
/// Returns the caption of `choice` in the chooser: "Today's MAME names (136021.102.1hj, ...)".
std::string namesChoiceCaption(NamesChoice choice);
/// The settings key of the ROM names: "auto", "mame" or "design".
inline constexpr const char* kRomNamesKey = "RomNames";

/// Returns true when the name of `directory` (the system's bytes) will do for ROM files; false,
/// with why in *err, when it is too long for the split actions.
bool targetDirectoryNameFits(const std::string& directory, std::string* err);

/// What a name typed into the directory chooser leads to.
enum class TypedName { Empty, Directory, File, Missing };
/// What the chooser does when OK is pressed.
struct ChooserStep {
  enum class Action {
    Stay,         ///< Nothing typed: the chooser stays open.
    Warn,         ///< `warning` is shown; the chooser stays open and nothing is created.
    AskToCreate,  ///< The question kCreateDirectoryQuestion; Yes creates it, then accepts it.
    Accept,       ///< The chooser closes with this directory.
  };
  Action action = Action::Stay;
  std::string warning;
};
/// Returns what the chooser does with the typed `directory` (absolute and cleaned, the system's
/// bytes; `shownName` as the person reads it), which leads to `kind`: a name too long for the
/// split actions, or a file, is warned about before anything is created; a missing directory
/// is asked about; an existing one is accepted.
ChooserStep chooserStep(TypedName kind, const std::string& directory, const std::string& shownName);
/// Returns `message` as an error box shows it: with a full stop added when its last character
/// sorts after "." (so "Parse error." and "Stop!" stay as they are).
std::string errorBoxText(const std::string& message);
/// Returns the file that a drop of `files` on a split button splits: the one file dropped; a
/// drop of several files, or of none, splits nothing.
std::optional<std::string> droppedSource(const std::vector<std::string>& files);

/// The box that splits again the files that change.
inline constexpr const char* kWatchBoxName = "WatchBox";
inline constexpr const char* kWatchBoxCaption = "Split again when a file changes";
inline constexpr const char* kWatchBoxToolTip =
    "Watches the files split here and splits each again, with the same button, when it has been written anew";

/// The line below the ticked box that names the files watched.
inline constexpr const char* kWatchLabelName = "WatchLabel";
/// Returns the watch line's text for the watched files `sources`: "watching a.s19, b.s19" (their
/// names without their directories), or that nothing is watched until a file is split.
std::string watchLineText(const std::vector<std::string>& sources);
/// Returns the watch line's tooltip: the whole paths of `sources`, one a line.
std::string watchToolTipText(const std::vector<std::string>& sources);
/// The error box's texts when the watch cannot start, or cannot go on, followed by the reason.
inline constexpr const char* kWatchCannotStart = "Cannot watch the files, none is split again: ";
inline constexpr const char* kWatchStopped = "The watch stopped, no file is split again: ";

/// The result panel's name for a screen reader.
inline constexpr const char* kResultPanelName = "Results of the splits";
/// The panel's context-menu entry that puts its text (ResultPresenter::text) on the clipboard,
/// for a search or a report; "&" marks its access key.
inline constexpr const char* kCopyResultsCaption = "&Copy the results";

/// Returns the tooltip of `control`, naming its shortcut as `shortcutText` (the keys as the
/// platform writes them, "Ctrl+1"): "What it does (Ctrl+1)", or "What it does" without one. A
/// split button's tooltip also says that a file may be dropped on it.
std::string toolTipText(const ControlView& control, const std::string& shortcutText);

/// How a row of the result panel fared; each has a symbol, so colour is never the only sign.
enum class Mark { Written, Warned, Failed };
inline constexpr Mark kMarks[] = {Mark::Failed, Mark::Warned, Mark::Written};
/// Returns "✓", "⚠" or "✗".
const char* markSymbol(Mark mark);

/// What a piece of panel text is coloured by; each window picks its own colours for them.
/// `Muted` is a grey between the text and its background (results of an old target, notes).
enum class ColourRole { Written, Warned, Failed, Text, Muted };

/// A colour as red, green and blue from 0 to 255.
struct Rgb {
  int red = 0;
  int green = 0;
  int blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};
/// Returns the colour of `role` in a window whose text is `text` on `background`: dark red,
/// amber and green for the marks, readable on a light background; `Muted` three fifths of the
/// way from the background to the text, darker than disabled text.
Rgb roleColour(ColourRole role, Rgb text, Rgb background);

/// A run of text in one colour and style.
struct PanelSpan {
  std::string text;
  ColourRole colour = ColourRole::Text;
  bool bold = false;
  bool italic = false;
};

/// One line of the result panel. Every line hangs: when it wraps, it goes on below its text,
/// not below its mark; a line without a mark starts where the text of the marked lines does.
struct PanelLine {
  int indent = 0;             ///< 0 for a split's header, 1 for its rows.
  bool opensSection = false;  ///< A header after another split's rows: a gap above it.
  bool marked = true;         ///< It starts with a mark (a note does not).
  std::vector<PanelSpan> spans;

  /// Returns the line's text.
  std::string text() const;
};

/// A time of day, as a split shows it ("14:05:09").
struct ClockTime {
  int hour = 0;
  int minute = 0;
  int second = 0;
};

/// Returns `time` as a split shows it: "14:05:09".
std::string clockText(const ClockTime& time);

/// What one press of a split button did.
struct SplitReport {
  SplitKind kind = SplitKind::MainCode;
  std::string source;  ///< The source file's full path.
  std::string target;  ///< The target directory the split wrote into.
  ClockTime time;      ///< When it ran.
  /// The split's result; nothing when it did not run, for the reason in `notRun`.
  std::optional<SplitResult> result;
  std::string notRun;
  long failingLine = 0;  ///< The line a failed load stopped on; 0 when not known.
  std::vector<SplitWarning> warnings;
  /// What a person should know that is no fault: which ROM names were chosen, what was left.
  std::vector<std::string> notes;
  /// When a page of the paged ROM kept its other page from an earlier split of this run: when
  /// that split ran.
  std::optional<ClockTime> otherPageTime;
};

/// The result panel: the last result of each split button, in the buttons' order; within one,
/// failures first, then warnings, then the files written, then notes. Where several ROM files got no byte
/// of the source, that is said once, and each of their rows keeps its mark.
class ResultPresenter {
 public:
  /// Shows `report` as the result of its button, in place of the last one. The same source
  /// split again by the same button into the same target counts up: "(2nd time)"; a split that
  /// did not run counts neither itself nor what came before.
  void showReport(SplitReport report);
  /// Sets the target directory now in use; results that wrote elsewhere are greyed and say so,
  /// and those of splits that did not run for want of a target are taken away.
  void setCurrentTarget(std::string target);

  /// Returns the panel's lines, top to bottom; none before the first split.
  std::vector<PanelLine> lines() const;
  /// Returns the panel's text, one line per row, for a screen reader and the tests.
  std::string text() const;

 private:
  struct Shown {
    SplitReport report;
    int times = 1;  ///< How often this source was split by this button in a row.
  };

  std::array<std::optional<Shown>, 3> shown_;
  std::string currentTarget_;
};

/// How the last split of a window went: not run (no target yet), failed (not loaded, or a ROM
/// file not written), or complete.
enum class LastSplit { NotRun, Failed, Complete };

/// Everything the main window decides: the target directory and whether one was chosen, the
/// file each split button last split, what is watched, and the result panel. It reads and
/// writes the settings store; a write that fails throws SettingsWriteError, for the window's
/// error box, and the action ends there.
class WindowPresenter {
 public:
  /// `settings` must outlive the presenter.
  explicit WindowPresenter(SettingsStore& settings);

  /// Reads the stored target directory; until one is stored, the default text (which names no
  /// directory) is shown and splits write nothing. Each button's remembered file that exists
  /// counts as its last file, so the watch covers it after a restart of the window.
  void FormShow();
  /// Stores `directory` as the target directory and uses it from now on. Returns false, storing
  /// nothing, with why in *err when the directory cannot take ROM files (targetDirectoryNameFits).
  [[nodiscard]] bool chooseTarget(const std::string& directory, std::string* err);
  /// Returns the directory the split buttons write into.
  const std::string& targetDirectory() const { return targetDirectory_; }
  /// Returns where the directory chooser starts: the target directory while it exists, else
  /// the home directory.
  std::string chooserStart() const;
  /// Returns, after FormShow, what a person must know about the settings file before anything
  /// else (one far too large to be a settings file, read only in part); an empty text otherwise.
  std::string settingsWarning() const;
  /// Returns which ROM names the splits write, as stored (Auto when nothing is).
  NamesChoice namesChoice() const { return namesChoice_; }
  /// Stores `choice` and uses it from now on.
  void chooseNames(NamesChoice choice);

  /// Returns the file the open dialog of `kind`'s button starts on: the last one chosen.
  std::string sourcePreset(SplitKind kind) const;
  /// Remembers `source` (a full path) as `kind`'s file, before it loads, so a file that fails
  /// is offered again, then splits it at `time`. Returns true when the watched files changed.
  bool splitChosenFile(SplitKind kind, const std::string& source, const ClockTime& time);
  /// Splits `source` again with `kind`'s action, as on a change; `withoutEnd` when the watch took
  /// it without its end record, to be warned about. Returns true when the watched files changed.
  bool split(SplitKind kind, const std::string& source, const ClockTime& time, bool withoutEnd = false);

  /// Returns the files to watch while the watch box is ticked: each button's last file whose
  /// directory exists (a typed name in a missing directory has nothing to watch yet).
  std::vector<std::string> watchedSources() const;
  /// Splits a round of the watch, as one run (one wait for a busy target): each button whose
  /// last file is among `changed`, and each whose watched file did not load or was held back
  /// since it last changed. A round writes all its files or none: when one does not load, it alone is split, to
  /// show why, and the others show that they were held back until it loads. Files among
  /// `withoutEnd` were taken without their end record, and are warned about. Returns true when
  /// the watched files changed.
  bool splitChanged(const std::vector<std::string>& changed, const std::vector<std::string>& withoutEnd,
                    const ClockTime& time);
  /// Returns the buttons whose last file is among `changed`, in button order.
  std::vector<SplitKind> buttonsToSplitAgain(const std::vector<std::string>& changed) const;
  /// Returns whether the watch box was ticked when the window last closed.
  bool watchRemembered() const;
  /// Stores whether the watch box is ticked, when that changed.
  void rememberWatch(bool ticked);
  /// Returns the last file `kind`'s button split, or an empty string.
  const std::string& lastSource(SplitKind kind) const { return lastSources_[static_cast<std::size_t>(kind)]; }

  const ResultPresenter& panel() const { return panel_; }
  /// Returns how the last split, or round of splits, went.
  LastSplit lastSplit() const { return lastSplit_; }
  /// Returns the file that keeps the emulator from starting on the ROM files: the first watched
  /// file whose newest text did not load; empty when every one did.
  std::string waitingOn() const;
  /// Returns the settle time of the watch: how long changed files must be quiet before they are
  /// split as one round, as stored (key "SettleTime", in milliseconds), or the default.
  std::chrono::milliseconds settleTime() const;

 private:
  void setTarget(const std::string& directory);
  /// Shows the split of `source` with `kind`'s action at `time`: `judged` as it ran, or not run
  /// for want of a target when there is none. Returns true when the watched files changed.
  bool showSplit(SplitKind kind, const std::string& source, const ClockTime& time, bool withoutEnd,
                 std::optional<JudgedSplit> judged);
  /// Notes when the split just run ran, and puts into `report` when the other page that its
  /// paged row kept was split or read.
  void rememberPageSplit(SplitReport& report, const ClockTime& time);

  SettingsStore& settings_;
  RomSplitter splitter_;
  /// When each split of the splitter that the paged ROM buffer still holds a page of ran.
  std::map<unsigned long, ClockTime> pageSplitTimes_;
  ResultPresenter panel_;
  std::string targetDirectory_;
  bool targetChosen_ = false;  ///< A target directory is stored, not only the default text.
  NamesChoice namesChoice_ = NamesChoice::Auto;
  std::array<std::string, 3> lastSources_;
  /// Each button whose file's newest text was not split (it did not load, or a round held it
  /// back): split again with the next round.
  std::array<bool, 3> unsettled_{};
  /// Each button whose file's newest text did not load.
  std::array<bool, 3> notLoading_{};
  LastSplit lastSplit_ = LastSplit::NotRun;
};

/// Returns the last part of `path`: what follows its last separator.
std::string fileNameOf(const std::string& path);

/// The settings key of the watch's settle time, in milliseconds.
inline constexpr const char* kSettleTimeKey = "SettleTime";

/// Returns the row of a split that a round held back because `brokenFile` (a file name) does
/// not load.
std::string heldBackText(const std::string& brokenFile);

/// The row a split shows when no target directory has been chosen yet.
inline constexpr const char* kNoTargetYet =
    "not split: no target directory chosen yet. Choose the directory for the ROM files with Target Path, "
    "then split again; no file was written.";

}  // namespace varnick
