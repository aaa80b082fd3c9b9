#include "directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

namespace varnick {
namespace {

std::atomic<int> simulatedLockError{0};

/// Returns true when `error` from flock means the file system has no locks at all, rather
/// than that this directory cannot be locked by this process.
bool fileSystemHasNoLocks(int error) { return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS; }

/// Tries once to lock `fd` without waiting. Returns 0, or the error.
int tryLock(int fd) {
  if (const int simulated = simulatedLockError.load(); simulated != 0) return simulated;
  return ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
}

}  // namespace

void DirectoryLock::failLocksForTesting(int error) { simulatedLockError = error; }

DirectoryLock::Status DirectoryLock::lock(const std::string& directory, std::chrono::milliseconds wait,
                                          std::string* err) {
  // flock needs a descriptor opened for reading: one opened with O_PATH, the only kind a
  // directory without read permission gives, cannot be locked. Such a directory fails here
  // rather than being written unlocked.
  fd_.reset(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd_.get() < 0) {
    *err = std::strerror(errno);
    return Status::Failed;
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    const int error = tryLock(fd_.get());
    if (error == 0) return Status::Held;
    if (error == EINTR) continue;
    if (error != EWOULDBLOCK) {
      *err = std::strerror(error);
      fd_.reset();
      return fileSystemHasNoLocks(error) ? Status::Unsupported : Status::Failed;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline || (stopped_ && stopped_())) {
      fd_.reset();
      return Status::Busy;
    }
    // Polling keeps the wait bounded, and a stop noticed within a pause; a holder is usually
    // done within a few pauses.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

}  // namespace varnick
