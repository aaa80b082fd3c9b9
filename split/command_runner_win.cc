// The user's command on Windows: cmd.exe /c COMMAND in a console process group of its own,
// inside a job object. Every process the command starts joins the job, so the job ends them
// all, whatever became of their parents; the job is killed whole when its last handle closes,
// so a program killed outright takes the command with it.
//
// Stopping asks first, as SIGTERM does on Linux: WM_CLOSE to every visible top-level window of
// the job's processes (a window program saves its settings and ends). Only a command with no
// window to ask gets Ctrl-Break to its console process group instead (console programs end on
// it by default): a window program built for the console would end on it at once, before its
// window could close. What is left after the grace is ended with the job.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <thread>
#include <vector>

#include "command_runner.h"
#include "win_system.h"

namespace varnick {
namespace {

/// The exit code of a shell whose job was ended after the grace.
constexpr UINT kEndedCode = 1;

/// Returns `text`, in this process's ANSI code page (UTF-8 for our programs), as wide text; an
/// empty text when it is not text in that code page.
std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int size = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (size <= 0) return {};
  std::wstring result(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), length, result.data(), size);
  return result;
}

/// Returns the shell: %ComSpec% when it names a file by its full path, else the system's cmd.exe.
std::wstring shellPath() {
  wchar_t buffer[MAX_PATH];
  const DWORD length = ::GetEnvironmentVariableW(L"ComSpec", buffer, MAX_PATH);
  if (length > 0 && length < MAX_PATH) {
    const std::wstring comSpec(buffer, length);
    const DWORD attributes = ::GetFileAttributesW(comSpec.c_str());
    if (comSpec.size() > 2 && comSpec[1] == L':' && attributes != INVALID_FILE_ATTRIBUTES &&
        !(attributes & FILE_ATTRIBUTE_DIRECTORY))
      return comSpec;
  }
  const UINT system = ::GetSystemDirectoryW(buffer, MAX_PATH);
  return std::wstring(buffer, system > 0 && system < MAX_PATH ? system : 0) + L"\\cmd.exe";
}

/// Returns a copy of `handle` that a child inherits, or nullptr when there is none to copy.
HANDLE inheritable(HANDLE handle) {
  HANDLE copy = nullptr;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      !::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS))
    return nullptr;
  return copy;
}

void closeHandle(HANDLE& handle) {
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  handle = nullptr;
}

std::string failure(const std::string& command, DWORD error) {
  return "cannot start " + command + ": " + sswin::systemErrorText(error);
}

/// The words for the NTSTATUS codes a crashed program commonly ends with.
const char* crashWords(std::uint32_t code) {
  switch (code) {
    case 0xC0000005:
      return "an access violation";
    case 0xC00000FD:
      return "a stack overflow";
    case 0xC000001D:
      return "an illegal instruction";
    case 0xC0000094:
      return "an integer division by zero";
    case 0xC0000409:
      return "a stack buffer overrun or a fast fail";
    case 0xC0000374:
      return "a corrupted heap";
    case 0xC000013A:
      return "Ctrl-C or Ctrl-Break";
    case 0xC0000135:
      return "a missing DLL";
  }
  return nullptr;
}

std::string hex(std::uint32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
  return text;
}

}  // namespace

std::string CommandEnd::text() const {
  const auto exitCode = static_cast<std::uint32_t>(code);
  std::string text;
  if (signalled) {
    text = "ended";
  } else if (exitCode >= 0xC0000000) {
    // An NTSTATUS error: the program crashed or was ended by the system.
    const char* words = crashWords(exitCode);
    text = words ? std::string("ended by ") + words + " (" + hex(exitCode) + ")" : "ended with status " + hex(exitCode);
  } else {
    text = "exited with status " + std::to_string(exitCode);
  }
  if (!forced) return text;
  const std::string grace = this->grace.count() % 1000 == 0 ? std::to_string(this->grace.count() / 1000) + " s"
                                                             : std::to_string(this->grace.count()) + " ms";
  if (!asked) {
    const std::string why = " could be asked to close (no window, and no console for Ctrl-Break)";
    if (signalled) return text + " after " + grace + ", as nothing of it" + why;
    return text + "; processes it started were ended after " + grace + ", as none of them" + why;
  }
  if (signalled) return text + " after it ignored the request to close for " + grace;
  return text + "; processes it started were ended after ignoring the request to close for " + grace;
}

int CommandEnd::shellStatus() const { return code; }

/// The Windows side: the job that holds the command's processes, the shell's process, the
/// reading end of its kept errors, and how it ended.
struct RunningCommand::Platform {
  HANDLE job = nullptr;
  HANDLE process = nullptr;
  DWORD pid = 0;
  bool console = false;    ///< It shares this process's console, so Ctrl-Break reaches it.
  HANDLE errors = nullptr;  ///< The reading end of its standard error's pipe, when kept.
  bool errorsClosed = false;
  std::optional<CommandEnd> end;
  bool endedBeforeStop = false;  ///< The shell had ended by itself before requestStop().
  bool breakSent = false;
  bool asked = false;     ///< A window was sent WM_CLOSE, or its console group Ctrl-Break.
  std::set<HWND> closed;  ///< Windows sent WM_CLOSE.

  Platform() = default;
  ~Platform() {
    closeHandle(errors);
    closeHandle(process);
    closeHandle(job);  // kills whatever is still in it
  }
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  /// Notes the shell's end once it has ended.
  void look();
  bool alive();
  /// WM_CLOSE to the windows of the job's processes not yet sent it; Ctrl-Break to the
  /// command's group (once) while none has been.
  void ask();
  /// Waits at most `limit` for every process of the job to be gone, asking the new ones
  /// meanwhile when `asking`; returns true when all are gone.
  bool waitForAllGone(std::chrono::milliseconds limit, bool asking);
  /// Ends every process of the job and waits (boundedly) until they are gone.
  void kill();
  CommandEnd finishStop(bool endedBefore, bool forced, std::chrono::milliseconds grace);
};

std::unique_ptr<RunningCommand> RunningCommand::start(const std::string& command, std::string* err,
                                                      bool keepErrors) {
  const std::wstring wideCommand = wide(command);
  if (wideCommand.empty() != command.empty()) {
    *err = "cannot start " + command + ": it is not text in this system's code page";
    return nullptr;
  }
  auto platform = std::make_unique<Platform>();
  platform->job = ::CreateJobObjectW(nullptr, nullptr);
  if (!platform->job) {
    *err = failure(command, ::GetLastError());
    return nullptr;
  }
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(platform->job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    *err = failure(command, ::GetLastError());
    return nullptr;
  }

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE input = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                               0, nullptr);
  HANDLE output = inheritable(::GetStdHandle(STD_OUTPUT_HANDLE));
  HANDLE errorOutput = nullptr;
  if (keepErrors) {
    if (!::CreatePipe(&platform->errors, &errorOutput, &inherit, 0)) {
      *err = failure(command, ::GetLastError());
      closeHandle(input);
      closeHandle(output);
      return nullptr;
    }
    ::SetHandleInformation(platform->errors, HANDLE_FLAG_INHERIT, 0);
  } else {
    errorOutput = inheritable(::GetStdHandle(STD_ERROR_HANDLE));
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input == INVALID_HANDLE_VALUE ? nullptr : input;
  startup.hStdOutput = output;
  startup.hStdError = errorOutput;
  // /s: everything after /c is the command exactly as typed, its quotes kept.
  const std::wstring shell = shellPath();
  std::wstring line = L"\"" + shell + L"\" /s /c \"" + wideCommand + L"\"";
  // A program without a console (a window) gives the shell one that shows nothing. A console
  // may have no window (its program was started without one): it is ours all the same.
  platform->console = ::GetConsoleCP() != 0;
  const DWORD flags = CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT |
                      (platform->console ? 0 : CREATE_NO_WINDOW);
  PROCESS_INFORMATION started{};
  const BOOL made = ::CreateProcessW(shell.c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                                     &startup, &started);
  const DWORD error = made ? 0 : ::GetLastError();
  closeHandle(input);
  closeHandle(output);
  closeHandle(errorOutput);
  if (!made) {
    *err = failure(command, error);
    return nullptr;
  }
  // In the job before it runs, so every process it starts is in it too.
  if (!::AssignProcessToJobObject(platform->job, started.hProcess)) {
    const DWORD assignError = ::GetLastError();
    ::TerminateProcess(started.hProcess, kEndedCode);
    ::CloseHandle(started.hThread);
    ::CloseHandle(started.hProcess);
    *err = failure(command, assignError);
    return nullptr;
  }
  ::ResumeThread(started.hThread);
  ::CloseHandle(started.hThread);
  platform->process = started.hProcess;
  platform->pid = started.dwProcessId;
  return std::unique_ptr<RunningCommand>(new RunningCommand(command, std::move(platform)));
}

RunningCommand::RunningCommand(std::string command, std::unique_ptr<Platform> platform)
    : command_(std::move(command)), platform_(std::move(platform)) {}

RunningCommand::~RunningCommand() { stop(); }

std::int64_t RunningCommand::processGroup() const { return platform_->pid; }

NativeWait RunningCommand::endWait() const { return reinterpret_cast<NativeWait>(platform_->process); }

NativeWait RunningCommand::errorWait() const { return kNoWait; }

std::string RunningCommand::readErrors(bool* closed) {
  Platform& p = *platform_;
  std::string text;
  while (p.errors && !p.errorsClosed) {
    DWORD waiting = 0;
    if (!::PeekNamedPipe(p.errors, nullptr, 0, nullptr, &waiting, nullptr)) {
      // ERROR_BROKEN_PIPE: every writer closed it, and it is empty.
      p.errorsClosed = true;
      break;
    }
    if (waiting == 0) break;
    const std::size_t at = text.size();
    text.resize(at + waiting);
    DWORD read = 0;
    if (!::ReadFile(p.errors, text.data() + at, waiting, &read, nullptr)) read = 0;
    text.resize(at + read);
    if (read == 0) break;
  }
  if (closed) *closed = p.errorsClosed;
  return text;
}

void RunningCommand::collectLeftBehind() {}

void RunningCommand::Platform::look() {
  if (end || ::WaitForSingleObject(process, 0) != WAIT_OBJECT_0) return;
  DWORD code = 0;
  ::GetExitCodeProcess(process, &code);
  end = CommandEnd{false, static_cast<int>(code), false, {}};
}

bool RunningCommand::Platform::alive() {
  look();
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
  if (::QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting, sizeof accounting, nullptr))
    return accounting.ActiveProcesses > 0;
  return !end;  // the system cannot tell: the shell at least
}

std::optional<CommandEnd> RunningCommand::ended() {
  platform_->look();
  return platform_->end;
}

bool RunningCommand::groupAlive() { return platform_->alive(); }

namespace {

/// The process ids of the job's processes, and the windows already asked to close.
struct CloseRequest {
  std::set<DWORD> processes;
  std::set<HWND>* asked;
};

BOOL CALLBACK askToClose(HWND window, LPARAM data) {
  auto& request = *reinterpret_cast<CloseRequest*>(data);
  // The console window is this process's too, whichever process the system names as its owner.
  if (window == ::GetConsoleWindow()) return TRUE;
  DWORD process = 0;
  ::GetWindowThreadProcessId(window, &process);
  if (request.processes.count(process) && ::IsWindowVisible(window) && request.asked->insert(window).second)
    ::PostMessageW(window, WM_CLOSE, 0, 0);
  return TRUE;
}

}  // namespace

void RunningCommand::Platform::ask() {
  // Room for many more processes than a command starts; a list cut short still asks those in it.
  std::vector<std::byte> buffer(sizeof(JOBOBJECT_BASIC_PROCESS_ID_LIST) + 1024 * sizeof(ULONG_PTR));
  auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buffer.data());
  CloseRequest request{{}, &closed};
  if (::QueryInformationJobObject(job, JobObjectBasicProcessIdList, list, static_cast<DWORD>(buffer.size()),
                                  nullptr) ||
      ::GetLastError() == ERROR_MORE_DATA) {
    for (DWORD i = 0; i < list->NumberOfProcessIdsInList; ++i)
      request.processes.insert(static_cast<DWORD>(list->ProcessIdList[i]));
  }
  if (!end) request.processes.insert(pid);
  if (!request.processes.empty()) ::EnumWindows(askToClose, reinterpret_cast<LPARAM>(&request));
  if (!closed.empty()) {
    asked = true;
  } else if (!breakSent) {
    breakSent = true;
    // Console programs end on Ctrl-Break by default; it reaches only those on our console.
    if (console && ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, pid)) asked = true;
  }
}

bool RunningCommand::Platform::waitForAllGone(std::chrono::milliseconds limit, bool asking) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (auto pause = std::chrono::milliseconds(1);; pause = std::min(pause * 2, std::chrono::milliseconds(20))) {
    if (!alive()) return true;
    // A process the command starts meanwhile may open a window: it is asked too.
    if (asking) ask();
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pause);
  }
}

void RunningCommand::Platform::kill() {
  look();
  const bool shellRan = !end;
  ::TerminateJobObject(job, kEndedCode);
  waitForAllGone(std::chrono::seconds(10), false);
  ::WaitForSingleObject(process, 10000);
  // Ended by the job's end, not by itself.
  if (shellRan) end = CommandEnd{true, static_cast<int>(kEndedCode), false, {}};
}

CommandEnd RunningCommand::stop(std::chrono::milliseconds grace) {
  Platform& p = *platform_;
  p.look();
  const bool endedBefore = p.end.has_value();
  bool forced = false;
  if (p.alive()) {
    p.ask();
    if (!p.waitForAllGone(grace, true)) {
      forced = true;
      p.kill();
    }
  }
  return p.finishStop(endedBefore, forced, grace);
}

void RunningCommand::requestStop() {
  platform_->look();
  platform_->endedBeforeStop = platform_->end.has_value();
  if (platform_->alive()) platform_->ask();
}

std::optional<CommandEnd> RunningCommand::stopStep(bool force, std::chrono::milliseconds grace) {
  Platform& p = *platform_;
  if (p.alive()) {
    p.ask();
    if (!force) return std::nullopt;
    p.kill();
    return p.finishStop(p.endedBeforeStop, true, grace);
  }
  return p.finishStop(p.endedBeforeStop, false, grace);
}

CommandEnd RunningCommand::Platform::finishStop(bool endedBefore, bool forced, std::chrono::milliseconds grace) {
  if (!end) {
    ::WaitForSingleObject(process, 10000);
    look();
    if (!end) end = CommandEnd{true, static_cast<int>(kEndedCode), false, {}};
  }
  if (!endedBefore) {
    end->forced = forced;
    end->grace = grace;
    end->asked = asked;
  }
  return *end;
}

}  // namespace varnick
