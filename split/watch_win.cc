// Watching the sources on Windows: ReadDirectoryChangesW on the folder of each source, so a
// file written in place, replaced by a rename, or deleted and made anew is seen. Windows tells
// no "closed after writing": a change is taken once it has been quiet and the file loads, as
// on Linux, or handed over when it stays incomplete past the give-up time.
#include <windows.h>

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "quarnel.h"
#include "watch.h"
#include "win_system.h"

namespace varnick {
namespace {

/// One watched folder: its handle, the pending read of its changes, and which sources lie in it.
struct FolderWatch {
  HANDLE folder = INVALID_HANDLE_VALUE;
  OVERLAPPED pending{};
  alignas(DWORD) std::byte buffer[32768];
  std::map<std::wstring, std::vector<std::size_t>> sources;  ///< upper-case file name -> sources

  ~FolderWatch() {
    if (folder == INVALID_HANDLE_VALUE) return;
    ::CancelIoEx(folder, &pending);
    DWORD ignored = 0;
    ::GetOverlappedResult(folder, &pending, &ignored, TRUE);
    ::CloseHandle(folder);
    if (pending.hEvent) ::CloseHandle(pending.hEvent);
  }

  /// Asks for the next changes. Returns false when the system refuses.
  bool read() {
    ::ResetEvent(pending.hEvent);
    constexpr DWORD kChanges = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE |
                               FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_CREATION;
    return ::ReadDirectoryChangesW(folder, buffer, sizeof buffer, FALSE, kChanges, nullptr, &pending, nullptr);
  }
};

std::wstring upper(std::wstring name) {
  ::CharUpperBuffW(name.data(), static_cast<DWORD>(name.size()));
  return name;
}

/// The folders of every watch, by watch: the class keeps no room for them itself.
std::mutex foldersLock;
std::map<const SourceWatch*, std::map<std::wstring, std::unique_ptr<FolderWatch>>> foldersBy;

bool hasContent(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  return ::GetFileAttributesExW(sswin::widePath(path).c_str(), GetFileExInfoStandard, &data) &&
         !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && (data.nFileSizeHigh != 0 || data.nFileSizeLow != 0);
}

}  // namespace

SourceWatch::SourceWatch(const std::vector<std::string>& sources, Timing timing) : timing_(timing) {
  std::map<std::wstring, std::unique_ptr<FolderWatch>> folders;
  for (const std::string& path : sources) {
    const std::size_t slash = path.find_last_of("\\/");
    const std::string folderName = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::wstring fileName = sswin::widePath(slash == std::string::npos ? path : path.substr(slash + 1));
    const std::wstring folderKey = upper(sswin::widePath(folderName));
    std::unique_ptr<FolderWatch>& folder = folders[folderKey];
    if (!folder) {
      folder = std::make_unique<FolderWatch>();
      folder->folder = ::CreateFileW(sswin::widePath(folderName).c_str(), FILE_LIST_DIRECTORY,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
      folder->pending.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
      if (folder->folder == INVALID_HANDLE_VALUE || !folder->pending.hEvent || !folder->read()) {
        throw std::runtime_error("cannot watch " + folderName + ": " + sswin::systemErrorText(::GetLastError()));
      }
    }
    folder->sources[upper(fileName)].push_back(sources_.size());
    sources_.push_back({path});
  }
  const std::lock_guard<std::mutex> hold(foldersLock);
  foldersBy[this] = std::move(folders);
}

SourceWatch::~SourceWatch() {
  const std::lock_guard<std::mutex> hold(foldersLock);
  foldersBy.erase(this);
}

void SourceWatch::readNotifications(Clock::time_point now) {
  const std::lock_guard<std::mutex> hold(foldersLock);
  for (auto& [key, folder] : foldersBy[this]) {
    DWORD bytes = 0;
    while (::GetOverlappedResult(folder->folder, &folder->pending, &bytes, FALSE)) {
      if (bytes == 0) {
        // Too many changes to tell: every source of the folder may have changed.
        for (const auto& [name, indexes] : folder->sources)
          for (std::size_t index : indexes) sources_[index].changed = true;
        lastChange_ = now;
        failedSinceChange_ = false;
      }
      for (DWORD at = 0; bytes > 0;) {
        const auto* change = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(folder->buffer + at);
        const std::wstring name(change->FileName, change->FileNameLength / sizeof(wchar_t));
        if (const auto found = folder->sources.find(upper(name)); found != folder->sources.end()) {
          for (std::size_t index : found->second) sources_[index].changed = true;
          lastChange_ = now;
          failedSinceChange_ = false;
        }
        if (change->NextEntryOffset == 0) break;
        at += change->NextEntryOffset;
      }
      if (!folder->read()) break;
    }
  }
}

std::optional<SourceWatch::Clock::time_point> SourceWatch::deadline() const {
  bool changed = false;
  for (const Source& source : sources_) changed |= source.changed;
  if (!changed) return std::nullopt;
  return lastChange_ + (failedSinceChange_ ? timing_.giveUp : timing_.quiet);
}

bool SourceWatch::settled(Clock::time_point now, const std::function<bool(const std::string&)>& loads) {
  if (now - lastChange_ >= timing_.giveUp) return true;
  if (now - lastChange_ < timing_.quiet || failedSinceChange_) return false;
  for (const Source& source : sources_) {
    if (!source.changed) continue;
    // Missing or empty: on its way (a rename or a rewrite); told apart without a load.
    if (!hasContent(source.path) || !loads(source.path)) {
      failedSinceChange_ = true;
      return false;
    }
  }
  return true;
}

std::vector<std::string> SourceWatch::takeChanged(Clock::time_point now,
                                                  const std::function<bool(const std::string&)>& loads) {
  if (!deadline() || !settled(now, loads)) return {};
  std::vector<std::string> changed;
  for (Source& source : sources_) {
    if (!source.changed) continue;
    changed.push_back(source.path);
    source.changed = source.writing = false;
  }
  failedSinceChange_ = false;
  return changed;
}

bool sourceLoads(const std::string& path) {
  const char* message = ParseMotorolaFile(path.c_str());
  return message != nullptr && std::string(message) == "OK";
}

}  // namespace varnick
