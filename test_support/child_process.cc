/*
 * Waits for a child by polling it without blocking, so that a deadline can be checked between
 * polls and a child that overruns it is killed and reaped.
 */
#include "child_process.h"

#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <thread>

namespace test_support {

int waitForProgram(pid_t pid, std::chrono::milliseconds limit) {
  // Zero and negative ids would make waitpid and kill address groups of processes instead of one
  // child.
  if (pid <= 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The pause doubles from 1 ms to 16 ms and then stays at 20 ms, so short programs are noticed
  // quickly.
  for (auto pause = std::chrono::milliseconds(1);; pause = std::min(pause * 2, std::chrono::milliseconds(20))) {
    int status = 0;
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (ended < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(pause);
  }
}

}  // namespace test_support
