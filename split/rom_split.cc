#include "rom_split.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>
#include <string_view>

#include "atomic_file.h"
#include "directory_lock.h"
#include "existing_directory.h"
#include "quarnel.h"
#include "rom_names.h"

namespace varnick {
namespace {

// The board's ROM files, in the order each action writes them: the design's name, today's
// MAME name, the image window and the place in the file.
constexpr RomRow kMainCodeRows[] = {
    {"136021.214", "136021.214.1f", 0x6000, Placement::PagedLow},
    {"136021.102", "136021.102.1hj", 0x8000, Placement::WholeFile},
    {"136021.203", "136021.203.1jk", 0xA000, Placement::WholeFile},
    {"136021.104", "136021.104.1kl", 0xC000, Placement::WholeFile},
    {"136021.206", "136021.206.1m", 0xE000, Placement::WholeFile},
};
constexpr RomRow kPageHiRows[] = {
    {"136021.214", "136021.214.1f", 0x6000, Placement::PagedHigh},
};
constexpr RomRow kSoundRows[] = {
    {"136021.107", "136021-107.1jk", 0x4000, Placement::WholeFile},
    {"136021.208", "136021-208.1h", 0x6000, Placement::WholeFile},
};
// Each ROM file once: the main code's rows hold the paged ROM.
constexpr RomRow kTableRoms[] = {kMainCodeRows[0], kMainCodeRows[1], kMainCodeRows[2], kMainCodeRows[3],
                                 kMainCodeRows[4], kSoundRows[0],    kSoundRows[1]};

/// Checks that `targetDirectory` can take ROM files. Returns false and says why in *err.
/// Telling it once for the directory spares a user the same failure five times over.
bool checkTarget(const std::string& targetDirectory, std::string* err) {
  // An empty text would put the files into the file system's root.
  if (targetDirectory.empty()) {
    *err = "no target directory given";
    return false;
  }
  if (targetDirectory.size() > kMaxTargetDirectoryLength) {
    *err = "the target directory is longer than " + std::to_string(kMaxTargetDirectoryLength) + " bytes";
    return false;
  }
  if (!isExistingDirectory(targetDirectory, err)) {
    *err = "target directory: " + *err;
    return false;
  }
  return true;
}

}  // namespace

std::span<const RomRow> romRows(SplitKind kind) {
  switch (kind) {
    case SplitKind::MainCode: return kMainCodeRows;
    case SplitKind::PageHi: return kPageHiRows;
    case SplitKind::Sound: return kSoundRows;
  }
  return {};
}

std::span<const RomRow> tableRoms() { return kTableRoms; }

bool SplitResult::complete() const {
  return loaded() && std::all_of(rows.begin(), rows.end(), [](const RowOutcome& row) { return row.written; });
}

std::optional<std::string> SplitResult::sharedFailure() const {
  std::vector<const RowOutcome*> failed;
  for (const RowOutcome& row : rows)
    if (!row.written) failed.push_back(&row);
  const bool same = failed.size() > 1 && std::all_of(failed.begin(), failed.end(), [&](const RowOutcome* row) {
                      return row->error == failed.front()->error;
                    });
  if (!same) return std::nullopt;
  return failed.front()->error;
}

std::string SplitResult::summary() const {
  if (!loaded()) return loaderMessage;
  std::string written;
  std::string failed;
  for (const RowOutcome& row : rows) {
    std::string& list = row.written ? written : failed;
    if (!list.empty()) list += row.written ? ", " : "; ";
    list += row.written ? row.fileName : row.fileName + " (" + row.error + ")";
  }
  // One reason for every file (an unusable target, say) is told once.
  if (const auto reason = sharedFailure(); reason && written.empty()) return "No ROM file written: " + *reason + ".";
  std::string line;
  if (!written.empty()) line = "Wrote " + written + ".";
  if (!failed.empty()) {
    if (!line.empty()) line += " ";
    line += "Not written: " + failed + ".";
  }
  return line;
}

namespace {

/// Returns the 8 KiB image window at `address` of the last load.
std::string_view imageWindow(unsigned long address) {
  const unsigned char* bytes = ReadDataArray(address);
  return {reinterpret_cast<const char*>(bytes), kWindowSize};
}

/// Writes one whole-file row. Returns false and says why in *err.
bool writeWholeFile(const std::string& path, unsigned long address, std::string* err) {
  return replaceFile(path, imageWindow(address), err);
}

/// The paged ROM buffer and where each of its pages came from.
struct PagedRom {
  std::array<unsigned char, kPagedRomSize>& bytes;
  std::array<PageOrigin, 2>& origins;
};

/// Writes one page of the paged ROM through `pagedRom`, whose page is then `source`'s. Returns
/// false and says why in *err. The old file is the one at `path` or, when there is none, the
/// one at `otherPath` (the paged ROM under the other names), so the other page is kept across a
/// change of names. The page's half of the buffer is replaced in either case; with `canWrite`
/// false (the target takes no file) only the buffer changes and *err is left as it is. Sets
/// *otherPage to where the other page came from when the old file did not hold it whole.
bool writePagedRom(const std::string& path, const std::string& otherPath, const RomRow& row, bool canWrite,
                   PagedRom pagedRom, const PageOrigin& source, std::optional<PageOrigin>* otherPage,
                   std::string* err) {
  const std::size_t own = row.placement == Placement::PagedHigh ? 1 : 0;
  const std::size_t other = 1 - own;
  FileDescriptor old;
  FileOffset oldSize = 0;
  bool readable = canWrite;
  std::size_t headSize = 0;
  std::string oldPath = path;
  if (canWrite) {
    const ReadStatus status = openRegularFile(path, &old, &oldSize, err);
    if (status == ReadStatus::OtherError) readable = false;
    // Under the other names only a regular file counts; anything else there is not ours.
    std::string ignored;
    if (status == ReadStatus::NotFound && openRegularFile(otherPath, &old, &oldSize, &ignored) == ReadStatus::Okay)
      oldPath = otherPath;
  }
  if (old.valid()) {
    // Never more than the file held when it was opened, whatever is appended meanwhile.
    std::string head;
    if (readAt(old.get(), 0, std::min<std::size_t>(static_cast<std::size_t>(oldSize), kPagedRomSize), &head,
               err)) {
      std::copy(head.begin(), head.end(), pagedRom.bytes.begin());
      headSize = head.size();
    } else {
      *err = "cannot read the old file: " + *err;
      readable = false;
    }
  }
  const std::size_t otherStart = other * kWindowSize;
  if (headSize < otherStart + kWindowSize && pagedRom.origins[other].from != PageOrigin::From::Nothing) {
    *otherPage = pagedRom.origins[other];
    (*otherPage)->partly = headSize > otherStart;
  }
  if (headSize > otherStart) pagedRom.origins[other] = {PageOrigin::From::RomFile, oldPath, source.split, false};
  std::string_view window = imageWindow(row.imageAddress);
  std::copy(window.begin(), window.end(), pagedRom.bytes.begin() + static_cast<std::ptrdiff_t>(own * kWindowSize));
  pagedRom.origins[own] = source;
  if (!readable) return false;

  // Bytes beyond the two pages belong to whoever put them there: carry them over unchanged.
  FileReplacement replacement;
  const std::string_view pages(reinterpret_cast<const char*>(pagedRom.bytes.data()), pagedRom.bytes.size());
  const bool built = replacement.begin(path, err) && replacement.write(pages, err) &&
                     (oldSize <= static_cast<FileOffset>(kPagedRomSize) ||
                      replacement.copyFrom(old.get(), static_cast<FileOffset>(kPagedRomSize), oldSize, err));
  // Windows replaces no file that is still open, even by this process.
  old.reset();
  return built && replacement.commit(err);
}

/// Returns the names of every ROM file of the table under both names, once each.
std::vector<std::string_view> allRomNames() {
  std::vector<std::string_view> names;
  for (RomNames scheme : {RomNames::Design, RomNames::Mame})
    for (const RomRow& row : tableRoms()) names.push_back(row.fileName(scheme));
  return names;
}

}  // namespace

SplitResult RomSplitter::split(SplitKind kind, const std::string& source, const std::string& targetDirectory) {
  SplitResult result;
  const PageOrigin origin{PageOrigin::From::Source, source, ++splitsRun_, false};
  const char* message = ParseMotorolaFile(source.c_str());
  result.loaderMessage = message != nullptr ? message : "The loader gave no answer.";
  if (!result.loaded()) return result;

  std::string targetError;
  bool canWrite = checkTarget(targetDirectory, &targetError);
  // Held until every row is in place, so another split into this directory reads the paged ROM
  // only after this one has written it.
  DirectoryLock lock;
  if (canWrite) canWrite = lockTarget(lock, targetDirectory, &targetError, &result.notice);
  // Chosen under the lock, so a split running meanwhile cannot change what the folder shows.
  result.names = chooseNames(targetDirectory, canWrite);
  const RomNames names = result.names.names;
  for (const RomRow& row : romRows(kind)) {
    const std::string path = targetDirectory + "/" + row.fileName(names);
    std::string error = targetError;
    bool written = false;
    std::optional<PageOrigin> otherPage;
    if (row.placement != Placement::WholeFile) {
      const std::string otherPath = targetDirectory + "/" + row.fileName(otherNames(names));
      written =
          writePagedRom(path, otherPath, row, canWrite, {pagedRom_, pageOrigins_}, origin, &otherPage, &error);
    } else if (canWrite) {
      written = writeWholeFile(path, row.imageAddress, &error);
    }
    if (written) error.clear();
    result.rows.push_back(
        {row.fileName(names), row.imageAddress, written, error, row.placement, std::move(otherPage)});
  }
  return result;
}

NamesReport RomSplitter::chooseNames(const std::string& targetDirectory, bool targetUsable) {
  NamesReport report;
  report.choice = namesChoice_;
  const std::optional<RomNames> chosen = namesOf(namesChoice_);
  if (chosen) report.names = *chosen;
  if (!targetUsable) return report;
  // One look at the folder tells both which names it asks for and what it holds.
  const NamesFound found = chooseRomNames(targetDirectory);
  if (!chosen) {
    report.names = found.names;
    if (!found.anySplitFile) report.firstChoice = found.basis;
  }
  const std::pair<std::string, RomNames> told{targetDirectory, report.names};
  if (std::find(otherNamesTold_.begin(), otherNamesTold_.end(), told) != otherNamesTold_.end()) return report;
  report.otherNamesLeft = found.splitFilesUnder(otherNames(report.names));
  if (!report.otherNamesLeft.empty()) otherNamesTold_.push_back(told);
  return report;
}

bool RomSplitter::lockTarget(DirectoryLock& lock, const std::string& targetDirectory, std::string* err,
                             std::string* notice) {
  // A run waits once: its actions together wait no longer than one action alone.
  const Clock::duration left = run_.open ? std::max(lockWait_ - run_.lockWaited, Clock::duration::zero())
                                         : Clock::duration(lockWait_);
  const auto wait = std::chrono::floor<std::chrono::milliseconds>(left);
  const Clock::time_point begun = Clock::now();
  std::string why;
  lock.giveUpWhen(stopped_);
  const DirectoryLock::Status status = lock.lock(targetDirectory, wait, &why);
  if (run_.open) run_.lockWaited += Clock::now() - begun;
  switch (status) {
    case DirectoryLock::Status::Held:
      removeStaleTemporaries(targetDirectory, allRomNames());
      return true;
    case DirectoryLock::Status::Busy:
      if (stopped_ && stopped_()) {
        *err = "stopped while waiting for another split into " + targetDirectory + " to end";
        return false;
      }
      *err = "another split into " + targetDirectory + " is running";
      return false;
    case DirectoryLock::Status::Failed:
      *err = "cannot lock " + targetDirectory + " against other splits: " + why;
      return false;
    case DirectoryLock::Status::Unsupported:
      // Such a file system cannot keep splits apart; the rows are still replaced whole.
      if (!run_.noticeGiven) {
        *notice = "the file system of " + targetDirectory + " has no locks (" + why +
                  "), so this split was not kept apart from others: run splits into it one after another";
      }
      run_.noticeGiven = run_.open;
      return true;
  }
  return false;
}

SplitResult RomSplitter::SplitMainCode(const std::string& source, const std::string& targetDirectory) {
  return split(SplitKind::MainCode, source, targetDirectory);
}

SplitResult RomSplitter::SplitMPageHi(const std::string& source, const std::string& targetDirectory) {
  return split(SplitKind::PageHi, source, targetDirectory);
}

SplitResult RomSplitter::SplitSound(const std::string& source, const std::string& targetDirectory) {
  return split(SplitKind::Sound, source, targetDirectory);
}

}  // namespace varnick
