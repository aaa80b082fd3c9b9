// stand-in-emulator: stands in for the emulator in the scripts that test --run under wine.
//   stand-in-emulator DIR [--ignore-break]
// Starts a copy of itself as its child ("--child"), writes "PID CHILD_PID" into DIR/start-PID.txt
// (written whole under another name first), and waits until it is ended, at most two minutes
// (exit status 9). The child waits likewise. With --ignore-break, Ctrl-Break and Ctrl-C do not
// end it, so only the end of its job does.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

BOOL WINAPI ignore(DWORD) { return TRUE; }

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--child") == 0) {
    ::Sleep(120000);
    return 9;
  }
  if (argc < 2) {
    std::fputs("usage: stand-in-emulator DIR [--ignore-break]\n", stderr);
    return 2;
  }
  if (argc >= 3 && std::strcmp(argv[2], "--ignore-break") == 0) ::SetConsoleCtrlHandler(ignore, TRUE);
  char self[MAX_PATH];
  ::GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string line = std::string("\"") + self + "\" --child";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (!::CreateProcessA(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child)) {
    std::fprintf(stderr, "stand-in-emulator: cannot start its child: error %lu\n", ::GetLastError());
    return 1;
  }
  const std::string name = std::string(argv[1]) + "\\start-" + std::to_string(::GetCurrentProcessId()) + ".txt";
  const std::string text = std::to_string(::GetCurrentProcessId()) + " " + std::to_string(child.dwProcessId) + "\n";
  if (FILE* file = std::fopen((name + ".new").c_str(), "wb")) {
    std::fputs(text.c_str(), file);
    std::fclose(file);
    ::MoveFileExA((name + ".new").c_str(), name.c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  std::printf("stand-in emulator %lu running\n", ::GetCurrentProcessId());
  std::fflush(stdout);
  ::Sleep(120000);
  return 9;
}
