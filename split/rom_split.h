// The board's ROM split table and the three split actions that cut a loaded image into ROM files.
//
// Error convention of this folder, one for all of it: whatever can fail returns whether it
// worked and says why in a last `std::string* err`. The answer is a bool, or a status enum
// (ReadStatus, DirectoryLock::Status) where a caller acts differently on a failure's kind (a
// missing file from a broken one, a busy directory from one that cannot be locked); never an
// empty text meaning "fine". What a split, a round or a comparison did is data (SplitResult,
// RoundReport, RomComparison), and so is why a watch stopped (SourceWatch::failure), not an
// error. The one exception is the settings store's public write, which throws
// SettingsWriteError for the window's error box.
//
// Names: lowerCamelCase functions and methods, UpperCamelCase types, kConstants, members with a
// trailing underscore; the actions, handlers and settings keys (SplitMainCode, Button1Click,
// LastDir, ...) keep the spelling the window and its settings file give them.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quarnel.h"

namespace varnick {

class DirectoryLock;

/// Where a row's 8 KiB window goes in its ROM file.
enum class Placement { WholeFile, PagedLow, PagedHigh };

/// The two ways the board's ROM files are named: as today's MAME looks for them, by part number
/// and place on the board ("136021.102.1hj"), and by part number alone, as older MAME versions
/// and earlier splits named them ("136021.102", the design's names).
enum class RomNames { Mame, Design };

/// One ROM file of the split table: its names, the image window it is cut from and its place.
struct RomRow {
  const char* designName;  ///< "136021.102", which is also its part number
  const char* mameName;    ///< "136021.102.1hj"
  unsigned long imageAddress;
  Placement placement;

  /// Returns the row's file name under `names`.
  const char* fileName(RomNames names) const { return names == RomNames::Mame ? mameName : designName; }
};

/// The three split actions, in the order of their buttons.
enum class SplitKind { MainCode, PageHi, Sound };

/// Returns the rows of the split table that `kind` writes, in the order it writes them.
std::span<const RomRow> romRows(SplitKind kind);
/// Returns every ROM file of the table once (the paged ROM once), in table order.
std::span<const RomRow> tableRoms();

/// Which names a split writes: one of the two, or chosen from the target directory itself
/// (see chooseRomNames).
enum class NamesChoice { Auto, Mame, Design };

/// How the names of one split were chosen, and what the target held of the other names.
struct NamesReport {
  RomNames names = RomNames::Design;
  NamesChoice choice = NamesChoice::Auto;
  /// Auto chose, for a target that held no ROM file a split writes: why it chose these names.
  std::string firstChoice;
  /// ROM files a split writes that the target holds under the other names, left as they are;
  /// told once per target by a splitter, empty after that.
  std::vector<std::string> otherNamesLeft;
};

inline constexpr std::size_t kWindowSize = 8192;
inline constexpr std::size_t kPagedRomSize = 2 * kWindowSize;
inline constexpr std::size_t kMaxTargetDirectoryLength = 511;
/// How long an action waits for another split into the same directory to end.
inline constexpr std::chrono::milliseconds kDefaultLockWait{30000};

/// Where the bytes of one page of the paged ROM buffer came from in this run.
struct PageOrigin {
  enum class From {
    Nothing,  ///< Zeros, as at the start of the run.
    Source,   ///< The image window of a split's source file.
    RomFile,  ///< A paged ROM file read by a split.
  };
  From from = From::Nothing;
  std::string path;        ///< The source file, or the paged ROM file read.
  unsigned long split = 0;  ///< The action of this run that put them there (see splitsRun).
  /// In a row's report: the old file gave the first bytes of the page, and only the rest came
  /// from here.
  bool partly = false;
};

/// What became of one row of a split.
struct RowOutcome {
  std::string fileName;
  unsigned long imageAddress = 0;
  bool written = false;
  std::string error;  ///< Why the row was not written; empty when it was.
  Placement placement = Placement::WholeFile;
  /// A page of the paged ROM: where the other page it wrote came from, when not (wholly) from
  /// the file it replaced but from an earlier action of this run; nothing otherwise, and for
  /// zeros.
  std::optional<PageOrigin> otherPage;
};

/// What one split action did: the loader message and, when the load was "OK", each row.
struct SplitResult {
  std::string loaderMessage;
  std::vector<RowOutcome> rows;
  /// What a person should know although the rows were written: that the target's file system
  /// offers no lock, so this split was not kept apart from others. Empty otherwise, and in every
  /// action of a run after the first that says it.
  std::string notice = {};
  /// Which names the rows were written under, and what a person should know about them.
  NamesReport names = {};

  /// Returns true when the loader answered "OK".
  bool loaded() const { return loaderMessage == QUARNEL_OK; }
  /// Returns true when the load was "OK" and every row was written.
  bool complete() const;
  /// Returns the reason when more than one row failed, all for the same reason (an unusable
  /// target, say), which a report then tells once; otherwise nothing.
  std::optional<std::string> sharedFailure() const;
  /// Returns one line for a person: the loader message itself when the load failed, else which
  /// ROM files were written and which were not, with the reason, e.g.
  /// "Wrote 136021.107, 136021.208." or
  /// "Wrote 136021.107. Not written: 136021.208 (cannot replace /roms/136021.208: Is a directory)."
  /// Helper for tests and diagnostics: the reports themselves are worded by their front ends.
  std::string summary() const;
};

/// The three split actions. One instance per run of the program: it holds the paged ROM buffer
/// that SplitMainCode and SplitMPageHi share, zero when the instance is made.
///
/// An action loads its source through the loader; any answer but "OK" ends it with nothing
/// written. The rows are named as setNames says: by default as chooseRomNames finds for the
/// target, under the lock. The paged ROM row keeps its other page from the paged ROM under
/// either name (its own first), so a change of names never loses a page. Otherwise each row is written in table order, a failed row not stopping the next.
/// A ROM file is replaced whole and atomically (see FileReplacement), so a failed row or a
/// crash leaves the old file exactly as it was. The file path is the target directory, "/",
/// the file name; an empty target, or one longer than kMaxTargetDirectoryLength, is refused
/// and every row reports it.
///
/// Actions into one directory take turns, in this process and in others: each holds a lock on
/// the target directory from before it reads the paged ROM until its last file is in place, so
/// two actions at once both land and a ROM set is wholly from one source. An action that cannot
/// have the lock within the wait (see setLockWait; the actions of a SplitRun share one wait)
/// writes nothing and every row says "another split into DIR is running". A directory that
/// cannot be locked (one that may be written but not read, say) is not written either: every
/// row says "cannot lock DIR against other splits: " and why. Only on a file system that offers
/// no locks at all are the rows written without one, and the result's notice says so. While
/// it holds the lock, an action removes the hidden files a killed split left there, or beside
/// the files that ROM names link to.
///
/// Only regular files are read or replaced: a ROM name that is (or links to) a device, FIFO,
/// socket or directory is a failed row, "not a regular file", and a link to nothing is one too;
/// a link to a regular file is followed and the file it names replaced.
///
/// The paged ROM row reads the existing file's first 16 KiB into the buffer (a shorter file
/// fills only its leading bytes), puts the image window into its own half and writes the
/// buffer followed by the bytes the old file had beyond 16 KiB when it was opened. The half is
/// replaced even when the row fails, so a later run of the other action into a usable target
/// still pairs it. Not thread-safe: the loader's image is one per process.
class RomSplitter {
 public:
  /// Loads `source` and, when the loader answers "OK", writes the main-code ROM files into
  /// `targetDirectory` (the low page of the paged ROM and four whole files).
  SplitResult SplitMainCode(const std::string& source, const std::string& targetDirectory);
  /// Loads `source` and, when "OK", writes the high page of the paged ROM.
  SplitResult SplitMPageHi(const std::string& source, const std::string& targetDirectory);
  /// Loads `source` and, when "OK", writes the two sound ROM files.
  SplitResult SplitSound(const std::string& source, const std::string& targetDirectory);
  /// Runs the action of `kind`: SplitMainCode, SplitMPageHi or SplitSound.
  SplitResult split(SplitKind kind, const std::string& source, const std::string& targetDirectory);

  /// Returns the paged ROM buffer: the low page in its first 8 KiB, the high page after it.
  const std::array<unsigned char, kPagedRomSize>& pagedRom() const { return pagedRom_; }
  /// Returns where the low page (0) and the high page (1) of the buffer came from.
  const std::array<PageOrigin, 2>& pageOrigins() const { return pageOrigins_; }
  /// Returns how many actions this instance has run, loaded or not: the number of the last one.
  unsigned long splitsRun() const { return splitsRun_; }

  /// Sets how long an action, or a SplitRun of actions, waits for another split into its target
  /// directory to end (kDefaultLockWait unless set). Helper for tests, which wait less.
  void setLockWait(std::chrono::milliseconds wait) { lockWait_ = wait; }
  /// Makes an action that waits for another split into its target give up as soon as
  /// `stopped` returns true (Ctrl-C came, say): it writes nothing, and each row says so.
  void setStopCheck(std::function<bool()> stopped) { stopped_ = std::move(stopped); }
  /// Sets which names the next actions write.
  void setNames(NamesChoice choice) { namesChoice_ = choice; }

 private:
  friend class SplitRun;
  using Clock = std::chrono::steady_clock;

  /// The state a SplitRun keeps across its actions.
  struct Run {
    bool open = false;
    Clock::duration lockWaited{};  ///< how long the run's actions have waited for a lock so far
    bool noticeGiven = false;      ///< the run has said its target has no locks
  };

  /// Returns the names to write into `targetDirectory` (`targetUsable`: it can take files) and
  /// what to tell about them.
  NamesReport chooseNames(const std::string& targetDirectory, bool targetUsable);
  /// Takes `lock` on `targetDirectory` for one action. Returns false with why in *err when the
  /// action must write nothing; sets *notice when it goes on without a lock.
  bool lockTarget(DirectoryLock& lock, const std::string& targetDirectory, std::string* err, std::string* notice);

  std::array<unsigned char, kPagedRomSize> pagedRom_{};
  std::array<PageOrigin, 2> pageOrigins_{};
  unsigned long splitsRun_ = 0;
  std::chrono::milliseconds lockWait_ = kDefaultLockWait;
  std::function<bool()> stopped_;
  NamesChoice namesChoice_ = NamesChoice::Auto;
  /// Targets whose ROM files under the other names have been told, with the names then written.
  std::vector<std::pair<std::string, RomNames>> otherNamesTold_;
  Run run_;
};

/// Makes the actions of `splitter` called while it lives one run, as a command line or a watch
/// asks for several at once: together they wait for another split's lock no longer than one
/// action alone (the splitter's lock wait), and a target without locks is told in the first
/// result only.
class SplitRun {
 public:
  explicit SplitRun(RomSplitter& splitter) : splitter_(splitter) { splitter_.run_.open = true; }
  SplitRun(const SplitRun&) = delete;
  SplitRun& operator=(const SplitRun&) = delete;
  ~SplitRun() { splitter_.run_ = {}; }

 private:
  RomSplitter& splitter_;
};

}  // namespace varnick
