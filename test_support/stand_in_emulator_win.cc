// stand-in-emulator: stands in for the emulator in the scripts that test --run under wine.
//   stand-in-emulator DIR [--ignore-break | --window]
// Starts a copy of itself as its child ("--child"), writes "PID CHILD_PID" into DIR/start-PID.txt
// (written whole under another name first), and waits until it is ended, at most two minutes
// (exit status 9). The child waits likewise. With --ignore-break, Ctrl-Break and Ctrl-C do not
// end it, so only the end of its job does. With --window it shows a window instead and, asked
// to close it (WM_CLOSE), ends its child, writes DIR/closed-PID.txt and exits with status 0, as
// an emulator saves its settings and ends.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

BOOL WINAPI ignore(DWORD) { return TRUE; }

/// What the window does when asked to close.
HANDLE child = nullptr;
std::string closedFile;

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) {
    ::TerminateProcess(child, 0);
    if (FILE* file = std::fopen(closedFile.c_str(), "wb")) std::fclose(file);
    ::DestroyWindow(window);
    return 0;
  }
  if (message == WM_DESTROY) {
    ::PostQuitMessage(0);
    return 0;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

/// Writes "PID CHILD_PID" into DIR/start-PID.txt, whole under another name first.
void sayStarted(const std::string& dir, DWORD childId) {
  const std::string name = dir + "\\start-" + std::to_string(::GetCurrentProcessId()) + ".txt";
  const std::string text = std::to_string(::GetCurrentProcessId()) + " " + std::to_string(childId) + "\n";
  if (FILE* file = std::fopen((name + ".new").c_str(), "wb")) {
    std::fputs(text.c_str(), file);
    std::fclose(file);
    ::MoveFileExA((name + ".new").c_str(), name.c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  std::printf("stand-in emulator %lu running\n", ::GetCurrentProcessId());
  std::fflush(stdout);
}

/// Shows a window, says it started once the window is there, and runs it until it is closed
/// (status 0) or two minutes pass (status 9).
int runWindow(const std::string& dir, DWORD childId) {
  WNDCLASSW type{};
  type.lpfnWndProc = windowProcedure;
  type.hInstance = ::GetModuleHandleW(nullptr);
  type.lpszClassName = L"StandInEmulator";
  ::RegisterClassW(&type);
  const HWND window = ::CreateWindowW(L"StandInEmulator", L"Stand-in emulator", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                      0, 0, 200, 100, nullptr, nullptr, type.hInstance, nullptr);
  if (!window) {
    std::fprintf(stderr, "stand-in-emulator: cannot show its window: error %lu\n", ::GetLastError());
    return 1;
  }
  sayStarted(dir, childId);
  ::SetTimer(window, 1, 120000, nullptr);
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_TIMER) return 9;
    ::DispatchMessageW(&message);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--child") == 0) {
    ::Sleep(120000);
    return 9;
  }
  if (argc < 2) {
    std::fputs("usage: stand-in-emulator DIR [--ignore-break | --window]\n", stderr);
    return 2;
  }
  const bool window = argc >= 3 && std::strcmp(argv[2], "--window") == 0;
  if (argc >= 3 && std::strcmp(argv[2], "--ignore-break") == 0) ::SetConsoleCtrlHandler(ignore, TRUE);
  char self[MAX_PATH];
  ::GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string line = std::string("\"") + self + "\" --child";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!::CreateProcessA(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) {
    std::fprintf(stderr, "stand-in-emulator: cannot start its child: error %lu\n", ::GetLastError());
    return 1;
  }
  ::CloseHandle(started.hThread);
  child = started.hProcess;
  closedFile = std::string(argv[1]) + "\\closed-" + std::to_string(::GetCurrentProcessId()) + ".txt";
  // A window program is asked to close its window: it says it started once there is one.
  if (window) return runWindow(argv[1], started.dwProcessId);
  sayStarted(argv[1], started.dwProcessId);
  ::Sleep(120000);
  return 9;
}
