// Where the settings file lies on Windows: one file per user, %APPDATA%\Tolmar.ini. A user who
// kept the settings in the Windows directory (%WINDIR%\Tolmar.ini, shared by every user and
// often not writable) finds them there once, as the starting values of the per-user file.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "settings_store.h"
#include "win_system.h"

namespace varnick {
namespace {

/// Returns the environment variable `name` (a folder) as a path, or an empty path.
std::filesystem::path folderFromEnvironment(const wchar_t* name) {
  const wchar_t* value = _wgetenv(name);
  return value != nullptr && *value != L'\0' ? std::filesystem::path(value) : std::filesystem::path();
}

}  // namespace

std::string homeDirectory() {
  const std::filesystem::path home = folderFromEnvironment(L"USERPROFILE");
  return home.empty() ? std::string("C:") : sswin::narrowPath(home.wstring());
}

std::filesystem::path SettingsStore::defaultPath() {
  std::filesystem::path folder = folderFromEnvironment(L"APPDATA");
  if (folder.empty()) folder = std::filesystem::path(sswin::widePath(homeDirectory()));
  const std::filesystem::path own = folder / kSettingsFileName;
  const std::filesystem::path windows = folderFromEnvironment(L"WINDIR") / kSettingsFileName;
  std::error_code ec;
  if (!std::filesystem::exists(own, ec) && !folderFromEnvironment(L"WINDIR").empty() &&
      std::filesystem::is_regular_file(windows, ec)) {
    // Read once: the copy holds the old values and takes every later write.
    std::filesystem::create_directories(folder, ec);
    ::CopyFileW(windows.c_str(), own.c_str(), TRUE);
  }
  return own;
}

std::string defaultSourcePattern() { return homeDirectory() + "\\*.S19"; }

std::string defaultTargetDirectory() { return homeDirectory() + "\\*.*"; }

}  // namespace varnick
