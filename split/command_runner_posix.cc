#include "command_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace varnick {

namespace {

std::string signalName(int signal) {
  const char* abbreviation = sigabbrev_np(signal);
  const std::string name = abbreviation ? std::string("SIG") + abbreviation : "signal " + std::to_string(signal);
  return name + " (" + strsignal(signal) + ")";
}

CommandEnd endFromStatus(int status) {
  CommandEnd end;
  end.signalled = WIFSIGNALED(status);
  end.code = end.signalled ? WTERMSIG(status) : WEXITSTATUS(status);
  return end;
}

/// The shells of the commands started and not yet collected; every other child of this
/// process was left behind by one of them.
std::mutex shellsMutex;
std::set<pid_t> shells;

/// Returns the process ids in the list at `path` (a /proc children file); false when it
/// cannot be read.
bool readPids(const std::string& path, std::vector<pid_t>* pids) {
  std::ifstream file(path);
  if (!file) return false;
  for (pid_t pid = 0; file >> pid;) pids->push_back(pid);
  return true;
}

/// Returns this process's children, as the system lists them for each of its threads, or, on a
/// system without those lists, as every process's parent tells.
std::vector<pid_t> children() {
  std::vector<pid_t> found;
  std::error_code ec;
  bool listed = false;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec))
    listed |= readPids(task.path() / "children", &found);
  if (listed) return found;
  const pid_t self = ::getpid();
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "PID (NAME) STATE PPID ...": the name may hold anything, so read after its last ')'.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    if (rest >> state >> parent && parent == self) found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}

/// Returns the children of this process that are not the shell of a command.
std::vector<pid_t> leftBehind() {
  std::vector<pid_t> found = children();
  const std::lock_guard<std::mutex> hold(shellsMutex);
  std::erase_if(found, [](pid_t pid) { return shells.count(pid) != 0; });
  return found;
}

/// Puts the child's standard input on /dev/null, signals at their defaults, none blocked, a
/// death signal for when `parent` ends, and runs the shell. Only calls that are safe between
/// fork and exec in a program with threads. Returns the error when it could not.
int execShell(pid_t parent, char* const argv[], int errors) {
  ::setpgid(0, 0);
  // Ignored signals stay ignored across exec (this program ignores SIGPIPE): undo that.
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  for (int signal = 1; signal < NSIG; ++signal)
    if (signal != SIGKILL && signal != SIGSTOP) ::sigaction(signal, &standard, nullptr);
  // The command must not outlive this program, however it ends. A parent that ended before
  // the request was made is not seen by it: then end now.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return errno;
  if (::getppid() != parent) ::_exit(128 + SIGKILL);
  const int input = ::open("/dev/null", O_RDONLY);
  if (input < 0) return errno;
  if (input != STDIN_FILENO) {
    if (::dup2(input, STDIN_FILENO) < 0) return errno;
    ::close(input);
  }
  // dup2 leaves the new descriptor open across exec; the pipe's own ends close there.
  if (errors >= 0 && ::dup2(errors, STDERR_FILENO) < 0) return errno;
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(argv[0], argv, environ);
  return errno;
}

}  // namespace

std::string CommandEnd::text() const {
  std::string text = signalled ? "ended by " + signalName(code) : "exited with status " + std::to_string(code);
  if (!forced) return text;
  const std::string grace = this->grace.count() % 1000 == 0 ? std::to_string(this->grace.count() / 1000) + " s"
                                                             : std::to_string(this->grace.count()) + " ms";
  if (signalled && code == SIGKILL) return text + " after it ignored SIGTERM for " + grace;
  return text + "; processes it started were killed after ignoring SIGTERM for " + grace;
}

int CommandEnd::shellStatus() const { return signalled ? 128 + code : code; }

/// The Linux side: the shell's process id (its group's too), the descriptors that tell its end
/// and carry its errors, and how it ended.
struct RunningCommand::Platform {
  pid_t pid;
  int pidfd;
  int errorFd;
  std::optional<CommandEnd> end;
  bool endedBeforeStop = false;  ///< The shell had ended by itself before requestStop().
  std::set<pid_t> termed;        ///< Sent SIGTERM by requestStop() and stopStep().
  bool groupGone = false;        ///< See groupStillOurs().

  Platform(pid_t pid, int pidfd, int errorFd) : pid(pid), pidfd(pidfd), errorFd(errorFd) {}
  ~Platform() {
    if (pidfd >= 0) ::close(pidfd);
    if (errorFd >= 0) ::close(errorFd);
  }
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  /// Collects the ended processes of the group that are this process's children, and those
  /// left behind.
  void reap();
  /// Returns false once the group is gone for good: the shell has been collected and no process
  /// is left in the group, so its number may already be another process's and is never
  /// signalled again.
  bool groupStillOurs();
  bool groupAlive();
  /// Sends `signal` to the group and to every process left behind, those not yet in *sent
  /// (which records the group as its negative id), and records them there.
  void signalAll(int signal, std::set<pid_t>* sent);
  /// Waits at most `limit` for the group and every process left behind to be gone, sending
  /// `signal` to those left behind meanwhile; returns true when all are gone.
  bool waitForAllGone(std::chrono::milliseconds limit, int signal, std::set<pid_t>* sent);
  /// Collects the shell's status once it is gone (or was killed), and notes how it was ended.
  CommandEnd finishStop(bool endedBefore, bool forced, std::chrono::milliseconds grace);
};

std::unique_ptr<RunningCommand> RunningCommand::start(const std::string& command, std::string* err,
                                                      bool keepErrors) {
  // Processes the command leaves behind when their parent ends become this process's
  // children, not init's, so they are found, ended and collected here.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);

  std::string shell = "/bin/sh", dashC = "-c", line = command;
  char* argv[] = {shell.data(), dashC.data(), line.data(), nullptr};
  // The child tells why it could not run the shell through this pipe; exec closes it.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    *err = "cannot start " + command + ": " + std::strerror(errno);
    return nullptr;
  }
  int errors[2] = {-1, -1};
  if (keepErrors && ::pipe2(errors, O_CLOEXEC) != 0) {
    *err = "cannot start " + command + ": " + std::strerror(errno);
    ::close(report[0]);
    ::close(report[1]);
    return nullptr;
  }
  const pid_t parent = ::getpid();
  // Held until the shell is recorded, so that no other thread takes it for one left behind.
  const std::lock_guard<std::mutex> hold(shellsMutex);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    const int error = execShell(parent, argv, errors[1]);
    [[maybe_unused]] const ssize_t told = ::write(report[1], &error, sizeof error);
    ::_exit(127);
  }
  ::close(report[1]);
  if (errors[1] >= 0) ::close(errors[1]);
  if (pid < 0) {
    *err = "cannot start " + command + ": " + std::strerror(errno);
    ::close(report[0]);
    if (errors[0] >= 0) ::close(errors[0]);
    return nullptr;
  }
  // Either side may come first; kill(-pid) must reach the group once start() returns.
  ::setpgid(pid, pid);
  int error = 0;
  ssize_t n;
  while ((n = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof error)) {
    ::waitpid(pid, nullptr, 0);
    *err = "cannot start " + command + ": " + std::strerror(error);
    if (errors[0] >= 0) ::close(errors[0]);
    return nullptr;
  }
  if (errors[0] >= 0) ::fcntl(errors[0], F_SETFL, ::fcntl(errors[0], F_GETFL) | O_NONBLOCK);
  shells.insert(pid);
  // A descriptor that tells the shell's end to poll(); glibc's own wrapper is not declared for C++.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
  return std::unique_ptr<RunningCommand>(
      new RunningCommand(command, std::make_unique<Platform>(pid, pidfd, errors[0])));
}

RunningCommand::RunningCommand(std::string command, std::unique_ptr<Platform> platform)
    : command_(std::move(command)), platform_(std::move(platform)) {}

RunningCommand::~RunningCommand() { stop(); }

std::int64_t RunningCommand::processGroup() const { return platform_->pid; }

NativeWait RunningCommand::endWait() const { return platform_->pidfd >= 0 ? platform_->pidfd : kNoWait; }

NativeWait RunningCommand::errorWait() const { return platform_->errorFd >= 0 ? platform_->errorFd : kNoWait; }

std::string RunningCommand::readErrors(bool* closed) {
  if (closed) *closed = false;
  std::string text;
  const int errors = platform_->errorFd;
  if (errors < 0) return text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(errors, buffer, sizeof buffer);
    if (n == 0) {
      // Every writer closed it: nothing more comes.
      if (closed) *closed = true;
      break;
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      break;  // EAGAIN: nothing more now
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

void RunningCommand::collectLeftBehind() {
  for (const pid_t pid : leftBehind()) ::waitpid(pid, nullptr, WNOHANG);
}

void RunningCommand::Platform::reap() {
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(-pid, &status, WNOHANG);
    if (ended <= 0) break;
    if (ended == pid) {
      end = endFromStatus(status);
      const std::lock_guard<std::mutex> hold(shellsMutex);
      shells.erase(pid);
    }
  }
  collectLeftBehind();
}

std::optional<CommandEnd> RunningCommand::ended() {
  if (!platform_->end) platform_->reap();
  return platform_->end;
}

bool RunningCommand::Platform::groupStillOurs() {
  // While the shell is not collected, its number stays taken.
  if (!groupGone && end && ::kill(-pid, 0) != 0 && errno == ESRCH) groupGone = true;
  return !groupGone;
}

bool RunningCommand::Platform::groupAlive() {
  reap();
  return groupStillOurs() && (::kill(-pid, 0) == 0 || errno == EPERM);
}

bool RunningCommand::groupAlive() { return platform_->groupAlive(); }

void RunningCommand::Platform::signalAll(int signal, std::set<pid_t>* sent) {
  std::vector<pid_t> targets = leftBehind();
  if (groupStillOurs()) targets.push_back(-pid);  // the group
  for (const pid_t target : targets) {
    if (!sent->insert(target).second) continue;
    ::kill(target, signal);
    // A stopped process acts on SIGTERM only once it runs again.
    if (signal != SIGKILL) ::kill(target, SIGCONT);
  }
}

bool RunningCommand::Platform::waitForAllGone(std::chrono::milliseconds limit, int signal, std::set<pid_t>* sent) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (auto pause = std::chrono::milliseconds(1);; pause = std::min(pause * 2, std::chrono::milliseconds(20))) {
    const bool group = groupAlive();
    // Ending one process may leave its children behind: they get the same signal.
    signalAll(signal, sent);
    if (!group && leftBehind().empty()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pause);
  }
}

CommandEnd RunningCommand::stop(std::chrono::milliseconds grace) {
  Platform& p = *platform_;
  const bool endedBefore = p.end.has_value();
  bool forced = false;
  if (p.groupAlive() || !leftBehind().empty()) {
    std::set<pid_t> termed;
    p.signalAll(SIGTERM, &termed);
    if (!p.waitForAllGone(grace, SIGTERM, &termed)) {
      std::set<pid_t> killed;
      p.signalAll(SIGKILL, &killed);
      forced = true;
      p.waitForAllGone(std::chrono::seconds(10), SIGKILL, &killed);
    }
  }
  return p.finishStop(endedBefore, forced, grace);
}

void RunningCommand::requestStop() {
  platform_->endedBeforeStop = ended().has_value();
  platform_->signalAll(SIGTERM, &platform_->termed);
}

std::optional<CommandEnd> RunningCommand::stopStep(bool force, std::chrono::milliseconds grace) {
  Platform& p = *platform_;
  // Ending one process may leave its children behind: they get the same signal.
  const bool group = p.groupAlive();
  p.signalAll(SIGTERM, &p.termed);
  if (group || !leftBehind().empty()) {
    if (!force) return std::nullopt;
    std::set<pid_t> killed;
    p.signalAll(SIGKILL, &killed);
    p.waitForAllGone(std::chrono::seconds(10), SIGKILL, &killed);
    return p.finishStop(p.endedBeforeStop, true, grace);
  }
  return p.finishStop(p.endedBeforeStop, false, grace);
}

CommandEnd RunningCommand::Platform::finishStop(bool endedBefore, bool forced, std::chrono::milliseconds grace) {
  if (!end) {
    // The shell is gone or was killed just now: collect its status.
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid) end = endFromStatus(status);
    if (!end) end = CommandEnd{true, SIGKILL, false, {}};
    const std::lock_guard<std::mutex> hold(shellsMutex);
    shells.erase(pid);
  }
  if (!endedBefore) {
    end->forced = forced;
    end->grace = grace;
  }
  return *end;
}

}  // namespace varnick
