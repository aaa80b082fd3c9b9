// Where the settings file lies on Linux, and the defaults that name the home directory.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "settings_store.h"

namespace varnick {

std::string homeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return entry->pw_dir;
  }
  return "/";
}

std::filesystem::path SettingsStore::defaultPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // Relative values are invalid by the XDG rules and are ignored.
  if (config != nullptr && *config == '/') return std::filesystem::path(config) / kSettingsFileName;
  return std::filesystem::path(homeDirectory()) / ".config" / kSettingsFileName;
}

std::string defaultSourcePattern() { return homeDirectory() + "/*.S19"; }

std::string defaultTargetDirectory() { return homeDirectory() + "/*.*"; }

}  // namespace varnick
