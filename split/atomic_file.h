// File work shared by the ROM writer and the settings file: bounded reads of regular files and
// whole-file replacement that a crash cannot leave half done.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace varnick {

/// Returns `path` as UTF-8 text, the narrow form the file functions take on every platform (on
/// Windows the programs' code page is UTF-8); path::string() would use another code page there.
std::string utf8Text(const std::filesystem::path& path);
/// Returns the UTF-8 text `path` as the file system's path.
std::filesystem::path utf8Path(const std::string& path);

/// A size of a file, or an offset in one.
using FileOffset = std::int64_t;

/// An open file as the system names it: a descriptor on Linux, a Win32 handle on Windows;
/// kNoFile for none.
using NativeFile = std::intptr_t;
inline constexpr NativeFile kNoFile = -1;

/// Closes an open file when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(NativeFile fd = kNoFile) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { reset(); }

  NativeFile get() const { return fd_; }
  /// Returns true while a file is held.
  bool valid() const { return fd_ != kNoFile; }
  /// Closes the file held (if any) and holds `fd` instead.
  void reset(NativeFile fd = kNoFile);
  /// Closes the file. Returns false and says why in *err when the system reports an error.
  bool close(std::string* err);

 private:
  NativeFile fd_;
};

enum class ReadStatus { Okay, NotFound, OtherError };

/// The reason a file that is a device, FIFO, socket or directory is neither read nor replaced.
inline constexpr const char* kNotRegular = "not a regular file";

/// Opens the regular file that `path` names (after links) for reading, without opening a
/// device or waiting on a FIFO. What was opened decides: a file replaced by another program
/// meanwhile is read as it is now. Returns Okay with the descriptor in *fd and the opened
/// file's size in *size; NotFound when there is no file by that name, or only a link to none;
/// OtherError with why in *err otherwise ("not a regular file", or "cannot open: " and the
/// system's error text).
ReadStatus openRegularFile(const std::string& path, FileDescriptor* fd, FileOffset* size, std::string* err);

/// Moments inside the file work above and below at which a test may step in.
enum class TestPoint {
  BetweenLookAndOpen,   ///< openRegularFile has seen a regular file and not yet opened it.
  BetweenLinkAndRename  ///< A replacement's new file has its hidden name and is not yet in place.
};

/// Helper for tests: calls `action` whenever file work reaches `point` (nullptr: nothing).
void setTestPointAction(TestPoint point, void (*action)());

/// Reads up to `limit` bytes of `fd` from `offset` into *bytes, fewer when the file ends sooner.
/// Returns false and says why in *err (the system's error text).
bool readAt(NativeFile fd, FileOffset offset, std::size_t limit, std::string* bytes, std::string* err);

/// Says why a file of `size` bytes is not to be read, or nothing when it may be.
using SizeRefusal = std::optional<std::string> (*)(std::uint64_t size);

/// Reads the regular file at `path` into *contents, never more than its size when opened.
/// Returns NotFound (and leaves *contents empty) when nothing is there, OtherError with why in
/// *err (as openRegularFile says it, or "cannot read: " and the system's error text). Given
/// `refuse`, a file it refuses by its size is not read at all: OtherError with its reason.
ReadStatus readWholeFile(const std::string& path, std::string* contents, std::string* err,
                         SizeRefusal refuse = nullptr);

/// What a replacement does with a name that is a symbolic link to nothing.
enum class DanglingLink {
  Refuse,      ///< The replacement fails: "link to a missing file: X".
  CreateTarget ///< The file the link names is created; the link stays.
};

/// The new content of one file, written first to a file no one can see and then put in the
/// file's place whole: a reader sees the old file or the new one, never a mix, and a crash
/// leaves the old file as it was.
///
/// The new file is made without a name in the file's directory and named only when complete.
/// A new name is given to it directly; an existing file is replaced by a rename, for which the
/// new file is first given a hidden name ".NAME.tmpPID-..." beside the old one, so a crash in
/// that moment leaves the hidden file (on a file system that cannot make unnamed files, the new
/// file has that name from the start). removeStaleTemporaries() clears those a crash left. A
/// symbolic link is followed (the file it names is replaced, the link kept); only regular files
/// are replaced. An existing file keeps its permission bits and owner; another hard link to it
/// keeps the old content. Dropping an uncommitted replacement leaves nothing.
class FileReplacement {
 public:
  FileReplacement() = default;
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;
  ~FileReplacement();

  /// Starts replacing `path`. Returns false and says why in *err: "not a regular file" when it
  /// names a device, FIFO, socket or directory, "link to a missing file: X" for a dangling link
  /// that `dangling` refuses, or "cannot create the new file: " and the system's error text.
  bool begin(const std::string& path, std::string* err, DanglingLink dangling = DanglingLink::Refuse);
  /// Appends `bytes` to the new content. Returns false and says why in *err.
  bool write(std::string_view bytes, std::string* err);
  /// Appends bytes `from` to `to` of the file open as `source` (fewer when it ends sooner).
  /// Returns false and says why in *err.
  bool copyFrom(NativeFile source, FileOffset from, FileOffset to, std::string* err);
  /// Flushes the new content to disk and puts it in place of the old file. Returns false and
  /// says why in *err; the old file is then untouched.
  bool commit(std::string* err);

  /// Helper for tests: makes every later replacement use the hidden named file, as on a file
  /// system without unnamed files.
  static void useNamedTemporariesForTesting(bool named);

 private:
  /// Drops the new content and any name it was given.
  void discard();
  /// Gives the unnamed file a hidden name beside the target. Returns false with why in *err.
  bool nameUnnamedFile(std::string* err);

  FileDescriptor fd_;
  std::string target_;    // the file to replace, links followed
  std::string tempPath_;  // the hidden name of the new file, when it has one
  bool unnamed_ = false;
  bool targetExisted_ = false;
  bool failed_ = false;
};

/// Replaces the file at `path` with `contents` through a FileReplacement. Returns false and
/// says why in *err (as FileReplacement does); the old file is then untouched.
bool replaceFile(const std::string& path, std::string_view contents, std::string* err,
                 DanglingLink dangling = DanglingLink::Refuse);

/// Removes the hidden files that a FileReplacement of `directory`/NAME, for each NAME of `names`,
/// made and whose writing process is gone (one killed while putting its file in place): those
/// beside NAME in `directory` and, where NAME is a symbolic link, those beside the file it
/// leads to, in whatever directory that is. Returns how many it removed. Call it only while no
/// other writer can be replacing those names in `directory`.
int removeStaleTemporaries(const std::string& directory, std::span<const std::string_view> names);

}  // namespace varnick
