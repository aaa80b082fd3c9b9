// Writing the image file on Windows: a regular file is replaced whole by a complete new file
// moved over it with write-through; a device (NUL) is written straight to; a folder, a link to
// a missing file and the file being loaded are refused.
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

/// Returns what `name` leads to after links, opened only to ask what it is, or an invalid handle
/// when it names nothing yet.
FileHandle openExisting(const std::wstring& name) {
  return FileHandle{::CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
}

/// Returns true when `file` is the regular file `source` names, under that name or another (a
/// link, a hard link, another path): the same file index on the same volume.
bool isSourceFile(const BY_HANDLE_FILE_INFORMATION& file, const char* source) {
  const std::wstring sourceName = sswin::widePath(source);
  if (sourceName.empty() || sswin::isDeviceName(sourceName)) return false;
  const FileHandle loaded = openExisting(sourceName);
  BY_HANDLE_FILE_INFORMATION info{};
  if (loaded.handle == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(loaded.handle, &info)) return false;
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
         info.dwVolumeSerialNumber == file.dwVolumeSerialNumber && info.nFileIndexHigh == file.nFileIndexHigh &&
         info.nFileIndexLow == file.nFileIndexLow;
}

}  // namespace

bool writeImage(const char* path, const char* source, const unsigned char* data, std::size_t size,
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

  // What OUT names now: a folder cannot take the image (Windows would only say "access
  // denied"), and the source file would be lost by it.
  std::wstring target = name;
  if (const FileHandle existing = openExisting(name); existing.handle != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(existing.handle, &info)) return failed();
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      errno = EISDIR;
      return false;
    }
    if (isSourceFile(info, source)) {
      *refusal = ImageRefusal::kSourceFile;
      return false;
    }
    const std::wstring final = sswin::finalPath(existing.handle);
    if (!final.empty()) target = final;
  } else if (sswin::isDanglingLink(name, ::GetLastError())) {
    // Replacing it would put a plain file where the link was.
    *refusal = ImageRefusal::kDanglingLink;
    return false;
  }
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
