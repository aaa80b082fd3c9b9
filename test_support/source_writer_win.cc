// source-writer: writes a source file as a slow build would, for the scripts that test the
// watch under wine: holds the file open for writing (other readers allowed, no other writer)
// while it writes, so the watch sees a writer at work.
//   source-writer OUT FROM CUE
// Copies the first half of FROM into OUT, waits (at most a minute) until the file CUE exists,
// writes the rest and closes OUT. Exit status 0, or 1 after saying what failed.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

bool writeAll(HANDLE file, const std::string& text) {
  DWORD written = 0;
  return text.empty() ||
         (::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: source-writer OUT FROM CUE\n", stderr);
    return 2;
  }
  std::ifstream from(argv[2], std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(from), std::istreambuf_iterator<char>()};
  if (!from && !from.eof()) {
    std::fprintf(stderr, "source-writer: cannot read %s\n", argv[2]);
    return 1;
  }
  const HANDLE out = ::CreateFileA(argv[1], GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "source-writer: cannot open %s: error %lu\n", argv[1], ::GetLastError());
    return 1;
  }
  const std::size_t half = text.size() / 2;
  bool ok = writeAll(out, text.substr(0, half));
  ::FlushFileBuffers(out);
  for (int waited = 0; ok && ::GetFileAttributesA(argv[3]) == INVALID_FILE_ATTRIBUTES; waited += 20) {
    if (waited >= 60000) {
      std::fprintf(stderr, "source-writer: no %s after a minute\n", argv[3]);
      ok = false;
    }
    ::Sleep(20);
  }
  ok = ok && writeAll(out, text.substr(half));
  ::CloseHandle(out);
  return ok ? 0 : 1;
}
