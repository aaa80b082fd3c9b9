// File work on Windows: bounded reads of regular files, and whole-file replacement through a
// complete new file in the target's folder moved over the old one with write-through, so a
// crash or a failure leaves the old file byte for byte. FileDescriptor holds a Win32 handle.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "atomic_file.h"
#include "win_system.h"

namespace varnick {
namespace {

std::atomic<unsigned> counter{0};
std::atomic<void (*)()> testPointActions[2] = {nullptr, nullptr};

void reach(TestPoint point) {
  if (void (*action)() = testPointActions[static_cast<int>(point)].load()) action();
}

HANDLE asHandle(NativeFile fd) { return reinterpret_cast<HANDLE>(fd); }
NativeFile asNative(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE ? kNoFile : reinterpret_cast<NativeFile>(handle);
}

std::string describe(const char* what, DWORD error) { return std::string(what) + ": " + sswin::systemErrorText(error); }

/// Returns the wide name of `path`, or an empty one when it is not text in the code page.
std::wstring wide(const std::string& path) { return sswin::widePath(path); }

/// What a name leads to, links followed.
enum class Kind { Missing, Regular, Directory, Device, DanglingLink, Unreadable };

/// Returns what `name` is; *finalName gets the file it leads to when it exists.
Kind classify(const std::wstring& name, std::wstring* finalName, DWORD* error) {
  if (sswin::isDeviceName(name)) return Kind::Device;
  if (::GetFileAttributesW(name.c_str()) == INVALID_FILE_ATTRIBUTES) {
    *error = ::GetLastError();
    if (*error == ERROR_FILE_NOT_FOUND || *error == ERROR_PATH_NOT_FOUND) return Kind::Missing;
    // A device may have no attributes to tell: opening it says what it is.
  }
  // Opening follows links; a link whose file is gone cannot be opened.
  const HANDLE probe = ::CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (probe == INVALID_HANDLE_VALUE) {
    *error = ::GetLastError();
    if (sswin::isDanglingLink(name, *error)) return Kind::DanglingLink;
    // What no file open can reach (a device behind a link, under wine a Unix device) is none.
    if (*error == ERROR_INVALID_PARAMETER || *error == ERROR_INVALID_FUNCTION || *error == ERROR_NOT_SUPPORTED) {
      return Kind::Device;
    }
    return Kind::Unreadable;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = ::GetFileInformationByHandle(probe, &info);
  const DWORD type = ::GetFileType(probe);
  const std::wstring final = sswin::finalPath(probe);
  ::CloseHandle(probe);
  *finalName = final.empty() ? name : final;
  if (type != FILE_TYPE_DISK) return Kind::Device;
  if (!known) return Kind::Regular;
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? Kind::Directory : Kind::Regular;
}

/// Returns the folder part of `name`, with its last separator.
std::wstring folderOf(const std::wstring& name) {
  const std::size_t slash = name.find_last_of(L"\\/");
  return slash == std::wstring::npos ? L"" : name.substr(0, slash + 1);
}

std::wstring baseOf(const std::wstring& name) {
  const std::size_t slash = name.find_last_of(L"\\/");
  return slash == std::wstring::npos ? name : name.substr(slash + 1);
}

/// Returns a hidden name beside `target` that no other writer uses: ".NAME.tmpPID-N-STAMP".
std::wstring temporaryName(const std::wstring& target) {
  return folderOf(target) + L"." + baseOf(target) + L".tmp" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
         std::to_wstring(counter++) + L"-" + std::to_wstring(::GetTickCount64() % 1000000);
}

}  // namespace

void FileDescriptor::reset(NativeFile fd) {
  if (fd_ != kNoFile) {
    // The handle may be the directory lock's mutex, which closing does not release: another
    // process would wait on it until this thread ends. ReleaseMutex refuses any other handle.
    ::ReleaseMutex(asHandle(fd_));
    ::CloseHandle(asHandle(fd_));
  }
  fd_ = fd;
}

bool FileDescriptor::close(std::string* err) {
  const bool closed = fd_ == kNoFile || ::CloseHandle(asHandle(fd_));
  fd_ = kNoFile;
  if (closed) return true;
  *err = describe("cannot write", ::GetLastError());
  return false;
}

ReadStatus openRegularFile(const std::string& path, FileDescriptor* fd, FileOffset* size, std::string* err) {
  const std::wstring name = wide(path);
  if (name.empty()) return ReadStatus::NotFound;
  std::wstring finalName;
  DWORD error = 0;
  switch (classify(name, &finalName, &error)) {
    case Kind::Missing:
    case Kind::DanglingLink:
      return ReadStatus::NotFound;
    case Kind::Directory:
    case Kind::Device:
      *err = kNotRegular;
      return ReadStatus::OtherError;
    case Kind::Unreadable:
      *err = describe("cannot open", error);
      return ReadStatus::OtherError;
    case Kind::Regular:
      break;
  }
  reach(TestPoint::BetweenLookAndOpen);
  const HANDLE file = ::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *err = describe("cannot open", ::GetLastError());
    return ReadStatus::OtherError;
  }
  fd->reset(asNative(file));
  LARGE_INTEGER bytes{};
  // Another program may have put something else under the name in between.
  if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileSizeEx(file, &bytes)) {
    *err = kNotRegular;
    fd->reset();
    return ReadStatus::OtherError;
  }
  *size = static_cast<FileOffset>(bytes.QuadPart);
  return ReadStatus::Okay;
}

bool readAt(NativeFile fd, FileOffset offset, std::size_t limit, std::string* bytes, std::string* err) {
  bytes->clear();
  char buffer[65536];
  while (bytes->size() < limit) {
    const DWORD want = static_cast<DWORD>(std::min(sizeof buffer, limit - bytes->size()));
    OVERLAPPED at{};
    const auto position = static_cast<unsigned long long>(offset) + bytes->size();
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD got = 0;
    if (!::ReadFile(asHandle(fd), buffer, want, &got, &at)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      *err = sswin::systemErrorText(::GetLastError());
      return false;
    }
    if (got == 0) break;
    bytes->append(buffer, got);
  }
  return true;
}

FileReplacement::~FileReplacement() { discard(); }

void setTestPointAction(TestPoint point, void (*action)()) { testPointActions[static_cast<int>(point)] = action; }

void FileReplacement::useNamedTemporariesForTesting(bool) {}  // every new file is named here

void FileReplacement::discard() {
  fd_.reset();
  if (!tempPath_.empty()) ::DeleteFileW(wide(tempPath_).c_str());
  tempPath_.clear();
}

bool FileReplacement::begin(const std::string& path, std::string* err, DanglingLink dangling) {
  discard();
  failed_ = true;
  const std::wstring name = wide(path);
  if (name.empty()) {
    *err = describe("cannot create the new file", ERROR_NO_UNICODE_TRANSLATION);
    return false;
  }
  std::wstring finalName = name;
  DWORD error = 0;
  switch (classify(name, &finalName, &error)) {
    case Kind::Directory:
    case Kind::Device:
      *err = kNotRegular;
      return false;
    case Kind::DanglingLink:
      if (dangling == DanglingLink::Refuse) {
        *err = "link to a missing file: " + path;
        return false;
      }
      *err = describe("cannot create the new file", ERROR_FILE_NOT_FOUND);
      return false;
    case Kind::Unreadable:
      *err = describe("cannot create the new file", error);
      return false;
    case Kind::Missing:
      targetExisted_ = false;
      break;
    case Kind::Regular:
      targetExisted_ = true;
      break;
  }
  // A final name comes as "\\?\C:\..."; it is kept as it is, and its narrow form is only
  // used to name the new file for discard().
  target_ = sswin::narrowPath(finalName);
  unnamed_ = false;
  HANDLE file = INVALID_HANDLE_VALUE;
  std::wstring temporary;
  for (int attempt = 0; file == INVALID_HANDLE_VALUE && attempt < 100; ++attempt) {
    temporary = temporaryName(finalName);
    file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, nullptr);
    if (file == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE) {
    *err = describe("cannot create the new file", ::GetLastError());
    return false;
  }
  fd_.reset(asNative(file));
  tempPath_ = sswin::narrowPath(temporary);
  failed_ = false;
  return true;
}

bool FileReplacement::write(std::string_view bytes, std::string* err) {
  if (failed_ || !fd_.valid()) {
    *err = "cannot write: the new file is not open";
    return false;
  }
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!::WriteFile(asHandle(fd_.get()), bytes.data(), want, &written, nullptr) || written == 0) {
      *err = describe("cannot write", written == 0 && ::GetLastError() == 0 ? ERROR_WRITE_FAULT : ::GetLastError());
      failed_ = true;
      discard();
      return false;
    }
    bytes.remove_prefix(written);
  }
  return true;
}

bool FileReplacement::commit(std::string* err) {
  if (failed_ || !fd_.valid()) {
    *err = "cannot write: the new file is not open";
    return false;
  }
  failed_ = true;  // until the new file is in place
  if (!::FlushFileBuffers(asHandle(fd_.get()))) {
    *err = describe("cannot write", ::GetLastError());
    discard();
    return false;
  }
  if (!fd_.close(err)) {
    discard();
    return false;
  }
  const std::wstring temporary = wide(tempPath_);
  const std::wstring target = wide(target_);
  // The new file gets the old one's attributes; then it takes the name in one step.
  if (targetExisted_) {
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      ::SetFileAttributesW(temporary.c_str(), attributes & ~(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY) &
                                                  (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL |
                                                   FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_SYSTEM));
    }
  } else {
    ::SetFileAttributesW(temporary.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  reach(TestPoint::BetweenLinkAndRename);
  if (!::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    *err = describe("cannot replace the file", ::GetLastError());
    discard();
    return false;
  }
  tempPath_.clear();
  failed_ = false;
  return true;
}

int removeStaleTemporaries(const std::string& directory, std::span<const std::string_view> names) {
  const std::wstring folder = wide(directory);
  if (folder.empty()) return 0;
  const std::wstring separator = folder.ends_with(L"\\") || folder.ends_with(L"/") ? L"" : L"\\";
  WIN32_FIND_DATAW entry{};
  const HANDLE listing = ::FindFirstFileW((folder + separator + L".*.tmp*").c_str(), &entry);
  if (listing == INVALID_HANDLE_VALUE) return 0;
  int removed = 0;
  do {
    const std::string name = sswin::narrowPath(entry.cFileName);
    for (const std::string_view rom : names) {
      const std::string prefix = "." + std::string(rom) + ".tmp";
      if (!name.starts_with(prefix)) continue;
      const std::string rest = name.substr(prefix.size());
      const std::size_t dash = rest.find('-');
      if (dash == 0 || dash == std::string::npos || dash > 10) continue;
      const std::string digits = rest.substr(0, dash);
      if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
      const DWORD writer = static_cast<DWORD>(std::stoul(digits));
      // A live writer may still move its file into place; only a gone one's files are removed.
      if (writer == ::GetCurrentProcessId()) continue;
      if (const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, writer)) {
        const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
        ::CloseHandle(process);
        if (running) continue;
      } else if (::GetLastError() != ERROR_INVALID_PARAMETER) {
        continue;  // it exists, but is not ours to look at
      }
      if (::DeleteFileW((folder + separator + entry.cFileName).c_str())) ++removed;
    }
  } while (::FindNextFileW(listing, &entry));
  ::FindClose(listing);
  return removed;
}

}  // namespace varnick
