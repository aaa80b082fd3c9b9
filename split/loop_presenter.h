// What any window shows of the emulator loop, decided once without a window toolkit: the names,
// captions and tooltips of its controls and dialogs, the emulator's status line, the reference
// line, the marks and tooltips of the ROM list and what "Copy hashes" copies; and the state
// behind them (the emulator's command line, whether it starts again after each split, the
// reference set), kept in the settings store. A window lays these out, runs the emulator and
// forwards its events here; texts are UTF-8, the command line and paths are the system's bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "presenter.h"
#include "rom_compare.h"
#include "rom_marks.h"

namespace varnick {

class SettingsStore;

/// Settings keys of the loop, beside the window's own in section "Settings".
inline constexpr const char* kEmulatorCommandKey = "EmulatorCommand";
inline constexpr const char* kEmulatorRestartKey = "EmulatorRestart";
inline constexpr const char* kReferenceSetKey = "ReferenceSet";

/// A control of the loop's panel, which lays its controls out in rows rather than at places.
struct LoopControlView {
  const char* name;
  const char* caption;
  const char* toolTip;
};

/// The panel, between the watch box and the result panel.
inline constexpr const char* kLoopPanelName = "LoopPanel";
/// First row: the emulator.
inline constexpr LoopControlView kEmulatorButton{"EmulatorButton", "Emulator\u2026",
                                                 "Set the command line that starts the emulator"};
/// One button starts the emulator, and while it runs stops it: its caption says which.
inline constexpr LoopControlView kStartButton{"StartButton", "Start", "Start the emulator now"};
inline constexpr LoopControlView kStopButton{"StartButton", "Stop", "End the emulator and every process it started"};
inline constexpr LoopControlView kRestartBox{
    "RestartBox", "Restart after each split",
    "After each split that wrote every ROM file, end the emulator and start it again on the new files"};
/// Below it, the status line, wrapped; its tooltip is the command line.
inline constexpr const char* kEmulatorStatusName = "EmulatorStatus";
/// Third row: the reference set, its line and the copy button.
inline constexpr LoopControlView kReferenceButton{"ReferenceButton", "Reference\u2026",
                                                  "Choose the ROM set the ROM files are compared with"};
inline constexpr LoopControlView kCopyHashesButton{
    "CopyHashesButton", "Copy hashes",
    "Copy name, size, CRC32 and SHA-1 of the selected ROM files (all when none is selected), as the emulator "
    "lists them"};
/// The reference line is shortened in its middle to at most this width, in pixels at 96 pixels
/// per inch; its tooltip is the whole path.
inline constexpr int kReferenceLineWidth = 180;
/// Below it, the summary of the marks, in symbol and colour; hidden without a reference set.
inline constexpr const char* kMarksSummaryName = "MarksSummary";
/// Last, the ROM list: a file's name and its mark against the reference set. It shows every
/// ROM file of the board at once.
inline constexpr const char* kRomListName = "RomList";
inline constexpr const char* kRomListHeaders[] = {"ROM file", "Reference"};
inline constexpr int kRomListRows = 7;

/// What kind of reference set the person picks.
enum class ReferenceKind { ZipArchive, Directory };

/// An entry of the reference button's menu: a kind of set to choose, or none (no reference).
struct ReferenceMenuEntry {
  const char* caption;
  std::optional<ReferenceKind> kind;
};
inline constexpr ReferenceMenuEntry kReferenceMenu[] = {
    {"Zip archive\u2026", ReferenceKind::ZipArchive},
    {"Directory\u2026", ReferenceKind::Directory},
    {"None", std::nullopt},
};

/// The question for the emulator's command line.
inline constexpr const char* kCommandDialogTitle = "Emulator";
/// Returns the dialog's prompt, which names the shell that runs the command line and gives an
/// example: "Command line, run with /bin/sh -c on the ROM files just written\n(for example: ...):".
std::string commandDialogPrompt();
/// Returns the title of the dialog that chooses a reference set of `kind`.
const char* referenceDialogTitle(ReferenceKind kind);
/// The zip archive dialog's filter: pairs of a name and its patterns, separated by "|". The
/// pattern matches ".zip" in any letter case, as sets are named: the dialogs of some systems
/// match patterns letter for letter.
inline constexpr const char* kZipArchiveFilter = "Zip archives|*.[Zz][Ii][Pp]|All Files|*.*";
/// Returns the directory the reference dialog starts in: the one that holds the set `current`,
/// or an empty path (the dialog's own choice) when there is none.
std::string referenceDialogStart(const std::string& current);

/// Returns the ROM list's mark of a file compared with the reference set: "= reference",
/// "≠ reference (N bytes)" or "not in reference".
std::string referenceMark(const RomComparison& comparison);
/// Returns the tooltip of `mark`'s row: the file's identity, how it differs from the reference's
/// (where, and the reference's CRC32), and why the file or the reference set could not be read,
/// each on a line of its own when there is one.
std::string romToolTip(const RomMark& mark);
/// Returns what "Copy hashes" puts on the clipboard: the identities of the rows at `selected`
/// (indices into `marks`, in that order; every row when none is selected), each on a line of its
/// own. Rows whose file could not be read have none. Returns an empty text when there is nothing
/// to copy.
std::string copiedHashes(const std::vector<RomMark>& marks, const std::vector<std::size_t>& selected);

/// The one line that sums up the ROM list's marks: "✓ 7 of 7 same as the reference", "✗ 1
/// differs: 136021.102", with the files not in the reference after them.
struct MarksSummary {
  std::string text;  ///< Empty when there is nothing to sum up (no reference set, no ROM file).
  ColourRole colour = ColourRole::Text;
};
/// Returns the summary of `marks`, compared with the reference set when `referenceChosen`.
MarksSummary marksSummary(const std::vector<RomMark>& marks, bool referenceChosen);

/// Keeps the end of what the emulator wrote on its standard error, to show when it ends by
/// itself: at most a few KiB, so a chatty emulator costs nothing.
class OutputTail {
 public:
  static constexpr std::size_t kKept = 4096;
  static constexpr std::size_t kLineLimit = 200;

  /// Adds what was read.
  void add(std::string_view bytes);
  /// Returns the last `count` lines that hold more than blanks, oldest first, each cut to
  /// kLineLimit bytes; carriage returns and other control characters are left out.
  std::vector<std::string> lastLines(std::size_t count) const;
  void clear() { kept_.clear(); }

 private:
  std::string kept_;
};

/// What happens to the emulator after a split.
enum class AfterSplit {
  Nothing,     ///< No command line, or the restart box is not ticked.
  StartAgain,  ///< Every ROM file was written: ended and started again on the new files.
  KeepRunning  ///< The split failed, or another file of the watch does not load: the emulator keeps
               ///< the last good files (see emulatorKept).
};

/// Everything the loop decides: its command line, restart box and reference set as stored, and
/// the emulator's status line, told by the window what happens to the emulator. A write that
/// fails throws SettingsWriteError, for the window's error box.
class LoopPresenter {
 public:
  /// `settings` must outlive the presenter.
  explicit LoopPresenter(SettingsStore& settings);

  /// Reads the command line, the restart box and the reference set from the settings; the
  /// status line goes back to saying whether a command line is set.
  void load();

  /// Returns the emulator's command line, the system's bytes; empty when none is set.
  const std::string& command() const { return command_; }
  /// Stores `command` (empty: none). Unless an emulator was started, the status line then says
  /// whether one is set; when one was, it says the new command line takes effect at the next
  /// start.
  void setCommand(const std::string& command);
  /// Returns whether the restart box is ticked.
  bool restartsAfterSplit() const { return restarts_; }
  /// Ticks or unticks the restart box and stores that. The box counts as the person left it
  /// even when it cannot be stored.
  void setRestartsAfterSplit(bool restarts);
  /// Returns the reference set's path, the system's bytes; empty when there is none.
  const std::string& referenceSet() const { return reference_; }
  /// Stores `path` (empty: none) as the reference set.
  void setReferenceSet(const std::string& path);

  /// Returns the reference line's text: the set's path (the system's bytes), or "no reference
  /// set", plain ASCII, the same in any system's bytes.
  std::string referenceLine() const;
  /// Returns whether the ROM list shows its reference column: when a set is chosen.
  bool referenceColumnShown() const { return !reference_.empty(); }

  /// Returns what happens to the emulator after a split that wrote every ROM file (`good`) or
  /// not.
  AfterSplit afterSplit(bool good) const;

  /// The emulator started at `time`; `stopped` says how the one before ended when this start
  /// ended it, and is empty when none ran.
  void emulatorStarted(const ClockTime& time, const std::string& stopped);
  /// The emulator could not start, for `reason`.
  void emulatorNotStarted(const std::string& reason);
  /// The emulator ended by itself at `time`, as `end` says ("exited with status 0");
  /// `lastErrors` are the last lines of its error output, shown below.
  void emulatorEnded(const ClockTime& time, const std::string& end, const std::vector<std::string>& lastErrors = {});
  /// The person stopped the emulator at `time`; `end` says how it ended.
  void emulatorStopped(const ClockTime& time, const std::string& end);
  /// The emulator that runs is being ended, which may take the grace time of one that ignores
  /// the polite signal; `thenStart`: it starts again once that is over.
  void emulatorStopping(bool thenStart);
  /// A split failed, or a file of the watch does not load, and the emulator still runs the last
  /// good ROM files; `waitingOn` is that file (its path), or empty when the split just run failed.
  void emulatorKept(const std::string& waitingOn = {});
  /// Returns the status line: what last happened to the emulator, or whether a command line
  /// is set.
  std::string status() const;

 private:
  SettingsStore& settings_;
  std::string command_;
  bool restarts_ = false;
  std::string reference_;
  bool started_ = false;  ///< An emulator was started, and may still run.
  std::string event_;     ///< What last happened to the emulator; empty: nothing to tell.
};

}  // namespace varnick
