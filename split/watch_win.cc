// Watching the sources on Windows: ReadDirectoryChangesW on the folder of each source, so a
// file written in place, replaced by a rename, or deleted and made anew is seen.
//
// Windows tells no "closed after writing", so every change counts as one still being written.
// After a short quiet time the file is opened allowing other readers only: a sharing violation
// means a writer still holds it open, and it is waited for again. Once no writer holds it, it
// is taken when it loads; a file that stays missing, empty or broken is handed over after the
// give-up time, as on Linux. A folder that is removed is opened again on each look once it is
// back, and its sources that exist then are taken as changed.
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>

#include "quarnel.h"
#include "watch.h"
#include "win_system.h"

namespace varnick {
namespace {

/// The quiet time after a notification before the file's writers are asked about.
constexpr std::chrono::milliseconds kWriterQuiet{200};

/// One watched folder: its handle, the pending read of its changes, and which sources lie in it.
struct FolderWatch {
  std::string name;
  HANDLE folder = INVALID_HANDLE_VALUE;
  OVERLAPPED pending{};
  alignas(DWORD) std::byte buffer[32768];
  std::map<std::wstring, std::vector<std::size_t>> sources;  ///< upper-case file name -> sources

  FolderWatch() { pending.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr); }
  ~FolderWatch() {
    close();
    if (pending.hEvent) ::CloseHandle(pending.hEvent);
  }
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  /// Stops watching (a removed folder lets go of its name only when its last handle closes).
  void close() {
    if (folder == INVALID_HANDLE_VALUE) return;
    ::CancelIoEx(folder, &pending);
    DWORD ignored = 0;
    ::GetOverlappedResult(folder, &pending, &ignored, TRUE);
    ::CloseHandle(folder);
    folder = INVALID_HANDLE_VALUE;
  }

  /// Opens the folder and asks for its changes. Returns 0, or the system's error.
  DWORD open() {
    if (!pending.hEvent) return ::GetLastError();
    folder = ::CreateFileW(sswin::widePath(name).c_str(), FILE_LIST_DIRECTORY,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return ::GetLastError();
    if (!read()) {
      const DWORD error = ::GetLastError();
      ::CloseHandle(folder);
      folder = INVALID_HANDLE_VALUE;
      return error;
    }
    return 0;
  }

  /// Asks for the next changes. Returns false when the system refuses.
  bool read() {
    ::ResetEvent(pending.hEvent);
    constexpr DWORD kChanges = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE |
                               FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_CREATION;
    return ::ReadDirectoryChangesW(folder, buffer, sizeof buffer, FALSE, kChanges, nullptr, &pending, nullptr);
  }
};

using Folders = std::map<std::wstring, std::unique_ptr<FolderWatch>>;  ///< upper-case folder -> watch

std::wstring upper(std::wstring name) {
  ::CharUpperBuffW(name.data(), static_cast<DWORD>(name.size()));
  return name;
}

bool missingFolder(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

bool exists(const std::string& path) {
  return ::GetFileAttributesW(sswin::widePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

/// The Windows side: the watched folders.
struct SourceWatch::Platform {
  Folders folders;
};

SourceWatch::SourceWatch(Timing timing) : timing_(timing), platform_(std::make_unique<Platform>()) {}

SourceWatch::~SourceWatch() = default;

// Windows has no descriptor to wait on: readNotifications is asked from time to time.
int SourceWatch::fd() const { return -1; }

bool SourceWatch::hasContent(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  return ::GetFileAttributesExW(sswin::widePath(path).c_str(), GetFileExInfoStandard, &data) &&
         !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && (data.nFileSizeHigh != 0 || data.nFileSizeLow != 0);
}

// A writer holds `path` open when it cannot be opened while allowing readers only. A missing or
// unreadable file has no writer to wait for.
bool SourceWatch::heldByWriter(const std::string& path) {
  const HANDLE file = ::CreateFileW(sswin::widePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_SHARING_VIOLATION;
  ::CloseHandle(file);
  return false;
}

// Windows tells no close: every change counts as unclosed, so the writers are asked soon.
SourceWatch::Clock::duration SourceWatch::writerQuiet() const {
  return std::min<Clock::duration>(kWriterQuiet, timing_.unclosedQuiet);
}

bool SourceWatch::watchFiles(const std::vector<std::string>& sources, std::string* err) {
  Folders folders;
  for (const std::string& path : sources) {
    const std::size_t slash = path.find_last_of("\\/");
    const std::string folderName = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::wstring fileName = sswin::widePath(slash == std::string::npos ? path : path.substr(slash + 1));
    std::unique_ptr<FolderWatch>& folder = folders[upper(sswin::widePath(folderName))];
    if (!folder) {
      folder = std::make_unique<FolderWatch>();
      folder->name = folderName;
      if (const DWORD error = folder->open()) {
        *err = "cannot watch " + folderName + ": " + sswin::systemErrorText(error);
        return false;
      }
    }
    folder->sources[upper(fileName)].push_back(sources_.size());
    sources_.push_back({path});
  }
  platform_->folders = std::move(folders);
  return true;
}

void SourceWatch::readNotifications(Clock::time_point now) {
  if (!failure_.empty()) return;
  for (auto& [key, folder] : platform_->folders) {
    if (folder->folder == INVALID_HANDLE_VALUE) {
      // Removed earlier: watch it again once it is back, and take what it holds as changed.
      if (const DWORD error = folder->open()) {
        if (missingFolder(error)) continue;
        failure_ = "cannot watch " + folder->name + ": " + sswin::systemErrorText(error);
        return;
      }
      for (const auto& [name, indexes] : folder->sources)
        for (std::size_t index : indexes)
          if (exists(sources_[index].path)) mark(sources_[index], true, now);
      continue;
    }
    DWORD bytes = 0;
    for (;;) {
      if (!::GetOverlappedResult(folder->folder, &folder->pending, &bytes, FALSE)) {
        // Nothing more waits; any other answer means the folder went away (removed or
        // renamed): let go of it so its name is free, and look for it again.
        if (::GetLastError() != ERROR_IO_INCOMPLETE) folder->close();
        break;
      }
      if (bytes == 0) {
        // Too many changes to tell: every source of the folder may have changed.
        for (const auto& [name, indexes] : folder->sources)
          for (std::size_t index : indexes) mark(sources_[index], true, now);
      }
      for (DWORD at = 0; bytes > 0;) {
        const auto* change = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(folder->buffer + at);
        const std::wstring name(change->FileName, change->FileNameLength / sizeof(wchar_t));
        if (const auto found = folder->sources.find(upper(name)); found != folder->sources.end())
          for (std::size_t index : found->second) mark(sources_[index], true, now);
        if (change->NextEntryOffset == 0) break;
        at += change->NextEntryOffset;
      }
      if (!folder->read()) {
        folder->close();
        break;
      }
    }
  }
}


}  // namespace varnick
