// The file reader's Windows side: opens only regular files, by their wide name, and reads them
// whole as bytes. Error numbers are the system's own (GetLastError).
#include <windows.h>

#include <algorithm>

#include "lex_file_consumer.h"
#include "win_system.h"

namespace {

/// Closes a handle on every path out of the reader.
struct FileHandle {
  HANDLE handle;
  ~FileHandle() {
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
};

constexpr const char* kCannotOpen = "SSLex0101e: Error opening file";

}  // namespace

SSLexFileConsumer::SSLexFileConsumer(const char* path) {
  const std::wstring name = sswin::widePath(path);
  if (name.empty()) {
    // No name names no file; bytes that are no text in the code page name none either.
    const DWORD why = *path == '\0' ? ERROR_FILE_NOT_FOUND : ERROR_NO_UNICODE_TRANSLATION;
    error_.raiseForPath(kCannotOpen, path, static_cast<long>(why));
    return;
  }
  // A device name (NUL, COM1) would open the device, a directory cannot be read: neither is
  // opened at all.
  if (sswin::isDeviceName(name)) {
    error_.raiseForPath(kCannotOpen, path, kSSLexNotRegularFile);
    return;
  }
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    error_.raiseForPath(kCannotOpen, path, static_cast<long>(sswin::kErrorDirectoryNotSupported));
    return;
  }
  FileHandle file{::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr)};
  if (file.handle == INVALID_HANDLE_VALUE) {
    error_.raiseForPath(kCannotOpen, path, static_cast<long>(::GetLastError()));
    return;
  }
  LARGE_INTEGER size{};
  if (::GetFileType(file.handle) != FILE_TYPE_DISK || !::GetFileSizeEx(file.handle, &size)) {
    error_.raiseForPath(kCannotOpen, path, kSSLexNotRegularFile);
    return;
  }

  readAll(path, static_cast<std::size_t>(size.QuadPart), [&](unsigned char* into, std::size_t want, long* error) {
    constexpr std::size_t kMaxRead = 1u << 30;  // ReadFile counts in 32 bits
    DWORD n = 0;
    if (!::ReadFile(file.handle, into, static_cast<DWORD>(std::min(want, kMaxRead)), &n, nullptr)) {
      *error = static_cast<long>(::GetLastError());
      return -1LL;
    }
    return static_cast<long long>(n);
  });
}
