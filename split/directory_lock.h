// An exclusive lock on a directory, so that writers of the files in it take turns.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <utility>

#include "atomic_file.h"

namespace varnick {

/// Holds an exclusive lock (flock; on Windows a named mutex, see directory_lock_win.cc) on a
/// directory while it lives. The lock is taken on the directory itself, so it leaves no lock
/// file among the user's files, and the system drops it when the holder ends, however it ends.
/// Every process that locks the same directory, by any name or link, waits for the others.
/// On Linux locking needs the directory opened for reading, so a directory that may be written
/// but not read (mode 0333) cannot be locked.
class DirectoryLock {
 public:
  enum class Status {
    Held,         ///< This object holds the lock.
    Busy,         ///< Another holder kept it for the whole wait.
    Unsupported,  ///< The directory's file system offers no locks (a network one, say).
    Failed        ///< The directory could not be locked for another reason (no read permission, ...).
  };

  DirectoryLock() = default;
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

  /// Waits at most `wait` for the lock on `directory`. Returns Held; Busy; or Unsupported or
  /// Failed with why in *err (the system's error text).
  Status lock(const std::string& directory, std::chrono::milliseconds wait, std::string* err);

  /// Makes lock() stop waiting, as if the holder kept the lock (Busy), as soon as `stopped`
  /// returns true: a program that takes Ctrl-C between its writes is not kept waiting by a
  /// held lock. On Windows the wait does not ask it.
  void giveUpWhen(std::function<bool()> stopped) { stopped_ = std::move(stopped); }

  /// Helper for tests: makes every later flock fail with `error` (0: as the system answers).
  static void failLocksForTesting(int error);

 private:
  FileDescriptor fd_;
  std::function<bool()> stopped_;
};

}  // namespace varnick
