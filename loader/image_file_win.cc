// Writing the image file on Windows: a regular file is replaced whole by a complete new file
// moved over it with write-through; a device (NUL) is written straight to.
#include <windows.h>

#include <cerrno>
#include <string>

#include "image_file.h"
#include "win_system.h"

namespace quarnel {
namespace {

/// Closes a handle when it goes out of scope.
struct FileHandle {
  HANDLE handle;
  ~FileHandle() { close(); }
  /// Returns false when the system reports an error.
  bool close() {
    const bool closed = handle == INVALID_HANDLE_VALUE || ::CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
    return closed;
  }
};

/// Returns false with errno set from the last system error.
bool failed() {
  errno = sswin::errnoFromSystem(::GetLastError());
  return false;
}

/// Returns false with errno set when a byte could not be written.
bool writeAll(HANDLE file, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const DWORD want = static_cast<DWORD>(size < (1u << 30) ? size : (1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file, data, want, &written, nullptr)) return failed();
    if (written == 0) {
      errno = EIO;
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

/// Returns the file that `name` leads to after links, or `name` when it names nothing yet.
std::wstring finalTarget(const std::wstring& name) {
  FileHandle existing{::CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
  if (existing.handle == INVALID_HANDLE_VALUE) return name;
  const std::wstring final = sswin::finalPath(existing.handle);
  return final.empty() ? name : final;
}

}  // namespace

// The Windows side refuses nothing yet: a link or the source file as OUT is written as named.
bool writeImage(const char* path, const char* /*source*/, const unsigned char* data, std::size_t size,
                ImageRefusal* refusal) {
  *refusal = ImageRefusal::kNone;
  const std::wstring name = sswin::widePath(path);
  if (name.empty()) {
    errno = ENOENT;
    return false;
  }
  if (sswin::isDeviceName(name)) {
    FileHandle device{::CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr)};
    if (device.handle == INVALID_HANDLE_VALUE) return failed();
    return writeAll(device.handle, data, size) && (device.close() || failed());
  }

  const std::wstring target = finalTarget(name);
  const std::size_t slash = target.find_last_of(L"\\/");
  const std::wstring directory = slash == std::wstring::npos ? L"" : target.substr(0, slash + 1);
  const std::wstring base = slash == std::wstring::npos ? target : target.substr(slash + 1);
  std::wstring temporary;
  FileHandle file{INVALID_HANDLE_VALUE};
  for (unsigned attempt = 0; file.handle == INVALID_HANDLE_VALUE && attempt < 100; ++attempt) {
    temporary = directory + L"." + base + L"." + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                std::to_wstring(::GetTickCount() + attempt);
    file.handle = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file.handle == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) return failed();
  }
  if (file.handle == INVALID_HANDLE_VALUE) return failed();

  bool done = writeAll(file.handle, data, size);
  int error = errno;
  if (done && !::FlushFileBuffers(file.handle)) done = failed(), error = errno;
  if (!file.close() && done) done = failed(), error = errno;
  if (done && !::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    done = failed();
    error = errno;
  }
  if (!done) {
    ::DeleteFileW(temporary.c_str());
    errno = error;
  }
  return done;
}

}  // namespace quarnel
