// Helper useful for the window's tests: a program that stands in for the emulator.
//   window-emulator-stand-in RECORD ROM
//     Each start appends its number N (1, 2, ...) to RECORD once it has copied the bytes of ROM
//     into RECORD.N and its process id into RECORD.N.pid; then it waits until the file
//     RECORD.quit appears (it takes it away, and exits with status 7) or two minutes pass.
//   window-emulator-stand-in --fail
//     Writes two lines on its standard error and exits with status 3.
//   window-emulator-stand-in --chatter DONE
//     After a moment (so a shell that started it in the background is gone first) writes
//     256 KiB on its standard error, more than a pipe holds unread, then makes the file DONE.
#include <windows.h>

#include <shellapi.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

int main() {
  int count = 0;
  wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (words == nullptr) return 2;
  if (count == 2 && std::wstring(words[1]) == L"--fail") {
    std::fputs("starting\nboard: required ROM 136021.105.1l not found\n", stderr);
    return 3;
  }
  if (count == 3 && std::wstring(words[1]) == L"--chatter") {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string line(1023, 'e');
    for (int i = 0; i < 256; ++i) std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    std::ofstream(std::filesystem::path(words[2])) << "done\n";
    return 0;
  }
  if (count != 3) return 2;
  const std::filesystem::path record = words[1];
  int started = 1;
  {
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);) ++started;
  }
  const std::wstring start = record.wstring() + L"." + std::to_wstring(started);
  {
    std::ifstream rom(std::filesystem::path(words[2]), std::ios::binary);
    std::ofstream copy(std::filesystem::path(start), std::ios::binary);
    copy << std::string(std::istreambuf_iterator<char>(rom), {});
  }
  std::ofstream(std::filesystem::path(start + L".pid")) << ::GetCurrentProcessId();
  std::ofstream(record, std::ios::app) << started << "\n";
  std::printf("emulator %d running\n", started);
  std::fflush(stdout);
  const std::filesystem::path quit = record.wstring() + L".quit";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code error;
    if (std::filesystem::remove(quit, error)) {
      std::fputs("quitting\n", stderr);
      return 7;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}
