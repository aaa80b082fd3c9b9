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
  return std::unique_ptr<RunningCommand>(new RunningCommand(command, pid, pidfd, errors[0]));
}

RunningCommand::RunningCommand(std::string command, pid_t pid, int pidfd, int errorFd)
    : command_(std::move(command)), pid_(pid), pidfd_(pidfd), errorFd_(errorFd) {}

RunningCommand::~RunningCommand() {
  stop();
  if (pidfd_ >= 0) ::close(pidfd_);
  if (errorFd_ >= 0) ::close(errorFd_);
}

void RunningCommand::collectLeftBehind() {
  for (const pid_t pid : leftBehind()) ::waitpid(pid, nullptr, WNOHANG);
}

void RunningCommand::reap() {
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(-pid_, &status, WNOHANG);
    if (ended <= 0) break;
    if (ended == pid_) {
      end_ = endFromStatus(status);
      const std::lock_guard<std::mutex> hold(shellsMutex);
      shells.erase(pid_);
    }
  }
  collectLeftBehind();
}

std::optional<CommandEnd> RunningCommand::ended() {
  if (!end_) reap();
  return end_;
}

bool RunningCommand::groupAlive() {
  reap();
  return ::kill(-pid_, 0) == 0 || errno == EPERM;
}

void RunningCommand::signalAll(int signal, std::set<pid_t>* sent) {
  std::vector<pid_t> targets = leftBehind();
  targets.push_back(-pid_);  // the group
  for (const pid_t target : targets) {
    if (!sent->insert(target).second) continue;
    ::kill(target, signal);
    // A stopped process acts on SIGTERM only once it runs again.
    if (signal != SIGKILL) ::kill(target, SIGCONT);
  }
}

bool RunningCommand::waitForAllGone(std::chrono::milliseconds limit, int signal, std::set<pid_t>* sent) {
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
  const bool endedBefore = end_.has_value();
  bool forced = false;
  if (groupAlive() || !leftBehind().empty()) {
    std::set<pid_t> termed;
    signalAll(SIGTERM, &termed);
    if (!waitForAllGone(grace, SIGTERM, &termed)) {
      std::set<pid_t> killed;
      signalAll(SIGKILL, &killed);
      forced = true;
      waitForAllGone(std::chrono::seconds(10), SIGKILL, &killed);
    }
  }
  return finishStop(endedBefore, forced, grace);
}

void RunningCommand::requestStop() {
  endedBeforeStop_ = ended().has_value();
  signalAll(SIGTERM, &termed_);
}

std::optional<CommandEnd> RunningCommand::stopStep(bool force, std::chrono::milliseconds grace) {
  // Ending one process may leave its children behind: they get the same signal.
  const bool group = groupAlive();
  signalAll(SIGTERM, &termed_);
  if (group || !leftBehind().empty()) {
    if (!force) return std::nullopt;
    std::set<pid_t> killed;
    signalAll(SIGKILL, &killed);
    waitForAllGone(std::chrono::seconds(10), SIGKILL, &killed);
    return finishStop(endedBeforeStop_, true, grace);
  }
  return finishStop(endedBeforeStop_, false, grace);
}

CommandEnd RunningCommand::finishStop(bool endedBefore, bool forced, std::chrono::milliseconds grace) {
  if (!end_) {
    // The shell is gone or was killed just now: collect its status.
    int status = 0;
    if (::waitpid(pid_, &status, 0) == pid_) end_ = endFromStatus(status);
    if (!end_) end_ = CommandEnd{true, SIGKILL, false, {}};
    const std::lock_guard<std::mutex> hold(shellsMutex);
    shells.erase(pid_);
  }
  if (!endedBefore) {
    end_->forced = forced;
    end_->grace = grace;
  }
  return *end_;
}

}  // namespace varnick
