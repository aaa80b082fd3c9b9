// The directory lock on Windows: a named mutex whose name comes from the directory's final path.
//
// Windows cannot lock a directory the way flock does on Linux, and a lock file would have to lie
// among the user's ROM files or in a per-user folder that other users' splits do not see. A
// named mutex leaves no file anywhere; its name is taken from the directory's final path
// (links, short 8.3 names and letter case resolved by the file system), so every name of one
// directory gives one mutex; it lives in the Global namespace, so splits from every session
// take turns; and Windows releases it when its holder ends, however it ends (an abandoned
// mutex is taken over like a free one). The FileDescriptor holds the mutex's handle and
// releases the mutex when it lets the handle go.
//
// A mutex needs no help from the directory's file system, so the lock is Unsupported only when
// the file system can tell neither the directory's final path nor its number on the volume
// (some network and third-party file systems), one of which the mutex's name needs: the split
// goes on unlocked. Every other failure is Failed and the split writes nothing: a directory
// that cannot be opened, or a mutex that cannot be made or waited for (a name another user's
// object holds with no access for us is a permission problem, not a missing feature).
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "directory_lock.h"
#include "win_system.h"

namespace varnick {
namespace {

/// Returns a 64-bit FNV-1a hash of `text`: mutex names are limited to 260 characters, paths
/// are not, and two directories that share a hash only take turns with each other.
std::uint64_t hash(const std::wstring& text) {
  std::uint64_t h = 14695981039346656037ull;
  for (const wchar_t c : text) {
    h ^= static_cast<std::uint64_t>(c);
    h *= 1099511628211ull;
  }
  return h;
}

/// Returns true when `error` says the file system does not offer what was asked of it.
bool unsupportedRequest(DWORD error) {
  return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_PARAMETER;
}

}  // namespace

DirectoryLock::Status DirectoryLock::lock(const std::string& directory, std::chrono::milliseconds wait,
                                          std::string* err) {
  fd_.reset();
  const std::wstring name = sswin::widePath(directory);
  const HANDLE folder = name.empty() ? INVALID_HANDLE_VALUE
                                     : ::CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) {
    *err = sswin::systemErrorText(name.empty() ? ERROR_NO_UNICODE_TRANSLATION : ::GetLastError());
    return Status::Failed;
  }
  std::wstring final = sswin::finalPath(folder);
  if (final.empty()) {
    // Some systems cannot tell a long final path: the volume and the directory's number on it
    // name it as well, for every process that asks.
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(folder, &info)) {
      const DWORD error = ::GetLastError();
      ::CloseHandle(folder);
      *err = "the directory's final path is unknown: " + sswin::systemErrorText(error);
      return unsupportedRequest(error) ? Status::Unsupported : Status::Failed;
    }
    final = L"id:" + std::to_wstring(info.dwVolumeSerialNumber) + L":" +
            std::to_wstring((static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
  }
  ::CloseHandle(folder);
  // NTFS names are matched regardless of case: so are the mutex names made from them.
  ::CharUpperBuffW(final.data(), static_cast<DWORD>(final.size()));
  const std::wstring mutexName = L"Global\\varnick-split-" + std::to_wstring(hash(final));
  const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, mutexName.c_str());
  if (mutex == nullptr) {
    *err = sswin::systemErrorText(::GetLastError());
    return Status::Failed;
  }
  fd_.reset(reinterpret_cast<NativeFile>(mutex));
  const auto waitMs = static_cast<DWORD>(std::clamp<long long>(wait.count(), 0, INFINITE - 1));
  switch (::WaitForSingleObject(mutex, waitMs)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:  // its holder ended without releasing it
      return Status::Held;
    case WAIT_TIMEOUT:
      fd_.reset();
      return Status::Busy;
    default:
      *err = sswin::systemErrorText(::GetLastError());
      fd_.reset();
      return Status::Failed;
  }
}

}  // namespace varnick
