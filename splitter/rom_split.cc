#include "rom_split.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>
#include <string_view>

#include "atomic_file.h"
#include "quarnel.h"

namespace varnick {
namespace {

// The board's ROM files, in the order each action writes them.
constexpr RomRow kMainCodeRows[] = {
    {"136021.214", 0x6000, Placement::PagedLow},  {"136021.102", 0x8000, Placement::WholeFile},
    {"136021.203", 0xA000, Placement::WholeFile}, {"136021.104", 0xC000, Placement::WholeFile},
    {"136021.206", 0xE000, Placement::WholeFile},
};
constexpr RomRow kPageHiRows[] = {
    {"136021.214", 0x6000, Placement::PagedHigh},
};
constexpr RomRow kSoundRows[] = {
    {"136021.107", 0x4000, Placement::WholeFile},
    {"136021.208", 0x6000, Placement::WholeFile},
};

/// Returns why `targetDirectory` cannot take ROM files, or an empty string when it may. Telling
/// it once for the directory spares a user the same failure five times over.
std::string CheckTarget(const std::string& targetDirectory) {
  // An empty text would put the files into the file system's root.
  if (targetDirectory.empty()) return "no target directory given";
  if (targetDirectory.size() > kMaxTargetDirectoryLength) {
    return "the target directory is longer than " + std::to_string(kMaxTargetDirectoryLength) + " characters";
  }
  struct stat status {};
  if (::stat(targetDirectory.c_str(), &status) != 0) {
    return std::string("target directory: ") + std::strerror(errno);
  }
  if (!S_ISDIR(status.st_mode)) return std::string("target directory: ") + std::strerror(ENOTDIR);
  return {};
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

bool SplitResult::complete() const {
  return loaded() && std::all_of(rows.begin(), rows.end(), [](const RowOutcome& row) { return row.written; });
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
  const bool sameReason = !rows.empty() && std::all_of(rows.begin(), rows.end(), [&](const RowOutcome& row) {
    return !row.written && row.error == rows.front().error;
  });
  // One reason for every file (an unusable target, say) is told once.
  if (sameReason && rows.size() > 1) return "No ROM file written: " + rows.front().error + ".";
  std::string line;
  if (!written.empty()) line = "Wrote " + written + ".";
  if (!failed.empty()) line += (line.empty() ? "" : " ") + std::string("Not written: ") + failed + ".";
  return line;
}

namespace {

/// Returns the 8 KiB image window at `address` of the last load.
std::string_view ImageWindow(unsigned long address) {
  const unsigned char* bytes = ReadDataArray(address);
  return {reinterpret_cast<const char*>(bytes), kWindowSize};
}

/// Writes one whole-file row. Returns an empty string when the file was written, else why not.
std::string WriteWholeFile(const std::string& path, unsigned long address) {
  std::string err;
  return ReplaceFile(path, ImageWindow(address), &err) ? std::string() : err;
}

/// Writes one page of the paged ROM through `pagedRom`. Returns an empty string when the file
/// was written, else why not. The page's half of the buffer is replaced in either case; a
/// non-empty `targetError` says the target takes no file, so only the buffer changes.
std::string WritePagedRom(const std::string& path, const RomRow& row, const std::string& targetError,
                          std::array<unsigned char, kPagedRomSize>& pagedRom) {
  std::string old;
  std::string err = targetError;
  ReadStatus status = targetError.empty() ? ReadWholeFile(path, &old, &err) : ReadStatus::NotFound;
  if (status == ReadStatus::OtherError) err = "cannot read the old file: " + err;
  if (status == ReadStatus::Okay) {
    std::copy_n(old.begin(), std::min(old.size(), kPagedRomSize), pagedRom.begin());
  }
  std::string_view window = ImageWindow(row.imageAddress);
  std::copy(window.begin(), window.end(),
            pagedRom.begin() + (row.placement == Placement::PagedHigh ? kWindowSize : 0));
  if (!err.empty()) return err;

  // Bytes beyond the two pages belong to whoever put them there: carry them over unchanged.
  std::string contents(pagedRom.begin(), pagedRom.end());
  if (old.size() > kPagedRomSize) contents.append(old, kPagedRomSize);
  return ReplaceFile(path, contents, &err) ? std::string() : err;
}

SplitResult Split(std::span<const RomRow> table, const std::string& source,
                  const std::string& targetDirectory, std::array<unsigned char, kPagedRomSize>& pagedRom) {
  SplitResult result;
  const char* message = ParseMotorolaFile(source.c_str());
  result.loaderMessage = message != nullptr ? message : "The loader gave no answer.";
  if (!result.loaded()) return result;

  const std::string targetError = CheckTarget(targetDirectory);
  for (const RomRow& row : table) {
    const std::string path = targetDirectory + "/" + row.fileName;
    std::string error;
    if (row.placement != Placement::WholeFile) {
      error = WritePagedRom(path, row, targetError, pagedRom);
    } else {
      error = targetError.empty() ? WriteWholeFile(path, row.imageAddress) : targetError;
    }
    result.rows.push_back({row.fileName, row.imageAddress, error.empty(), error, row.placement});
  }
  return result;
}

}  // namespace

SplitResult RomSplitter::SplitMainCode(const std::string& source, const std::string& targetDirectory) {
  return Split(romRows(SplitKind::MainCode), source, targetDirectory, pagedRom_);
}

SplitResult RomSplitter::SplitMPageHi(const std::string& source, const std::string& targetDirectory) {
  return Split(romRows(SplitKind::PageHi), source, targetDirectory, pagedRom_);
}

SplitResult RomSplitter::SplitSound(const std::string& source, const std::string& targetDirectory) {
  return Split(romRows(SplitKind::Sound), source, targetDirectory, pagedRom_);
}

}  // namespace varnick
