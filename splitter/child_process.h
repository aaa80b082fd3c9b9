// Helpers useful for tests: start a built program as a user's shell would, and wait for it.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

namespace varnick::testing {

/// Where a child's standard output or error goes: the file `path` (made anew), or else the
/// open descriptor `fd`.
struct Sink {
  std::string path;
  int fd = -1;
};

/// Starts `words` (the program, then its arguments) with the environment `environment`,
/// standard output to `out` and standard error to `err`. Returns its process id, or -1 when it
/// could not be started.
inline pid_t startProcess(std::vector<std::string> words, const Sink& out, const Sink& err,
                          char* const* environment = environ) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int target = 1;
  for (const Sink* sink : {&out, &err}) {
    if (sink->fd >= 0) {
      posix_spawn_file_actions_adddup2(&actions, sink->fd, target);
    } else {
      posix_spawn_file_actions_addopen(&actions, target, sink->path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0644);
    }
    ++target;
  }
  pid_t pid = -1;
  const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environment);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

/// Waits for `pid` to end; returns its exit status, or 128 + the signal that ended it.
inline int waitForProcess(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace varnick::testing
