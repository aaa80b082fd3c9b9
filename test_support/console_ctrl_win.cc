// console-ctrl: presses Ctrl-C (or Ctrl-Break) on the console of another process, for the
// scripts that test under wine how varnick-split.exe ends its command.
//   console-ctrl PID [break]
// Attaches to the console of PID and sends the event to every process on it except itself.
// Exit status 0 when sent, 1 after saying what failed.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: console-ctrl PID [break]\n", stderr);
    return 2;
  }
  const bool pressBreak = argc >= 3 && std::strcmp(argv[2], "break") == 0;
  const auto pid = static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10));
  ::FreeConsole();
  if (!::AttachConsole(pid)) {
    std::fprintf(stderr, "console-ctrl: cannot attach to the console of %lu: error %lu\n", pid, ::GetLastError());
    return 1;
  }
  ::SetConsoleCtrlHandler(nullptr, TRUE);  // Ctrl-C spares this process
  if (!::GenerateConsoleCtrlEvent(pressBreak ? CTRL_BREAK_EVENT : CTRL_C_EVENT, 0)) {
    std::fprintf(stderr, "console-ctrl: cannot send the event: error %lu\n", ::GetLastError());
    return 1;
  }
  return 0;
}
