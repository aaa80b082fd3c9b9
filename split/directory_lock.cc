/*
 * Takes an exclusive flock on the directory itself, retrying without blocking until a deadline; on
 * success the descriptor stays in fd_, because the lock lasts only while it is open.
 */
#include "directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace varnick {

DirectoryLock::Status DirectoryLock::lock(const std::string& directory, std::chrono::milliseconds wait,
                                          std::string* err) {
  // Close-on-exec keeps a program started meanwhile from inheriting the descriptor and holding the
  // lock on.
  fd_.reset(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd_.get() < 0) {
    *err = std::strerror(errno);
    return Status::Unavailable;
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    if (::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) return Status::Held;
    const int error = errno;
    if (error == EINTR) continue;
    if (error != EWOULDBLOCK) {
      *err = std::strerror(error);
      fd_.reset();
      return Status::Unavailable;
    }
    const auto now = std::chrono::steady_clock::now();
    // Checked only after a failed try, so a `wait` of zero still makes one attempt.
    if (now >= deadline) {
      fd_.reset();
      return Status::Busy;
    }
    // Polling keeps the wait bounded; a holder is usually done within a few pauses.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    // Pauses grow 1, 2, 4, 8, 16, 32, then stay at 50 ms.
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

}  // namespace varnick
