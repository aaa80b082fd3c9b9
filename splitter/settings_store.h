// The settings file "Tolmar.ini": the last source file of each split action and the target directory.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace varnick {

inline constexpr const char* kSettingsFileName = "Tolmar.ini";
inline constexpr const char* kSettingsSection = "Settings";
inline constexpr std::size_t kMaxSettingLength = 2047;

/// Raised when the settings file cannot be written; its message is "Unable to write to Tolmar.ini".
class SettingsWriteError : public std::runtime_error {
 public:
  SettingsWriteError();
};

/// A plain INI file, read on every call and rewritten whole (atomically) on every write.
class SettingsStore {
 public:
  /// Opens the store on `file`; the file is not touched until the first read or write.
  explicit SettingsStore(std::filesystem::path file);

  /// Returns $XDG_CONFIG_HOME/Tolmar.ini, or ~/.config/Tolmar.ini when that is unset.
  static std::filesystem::path defaultPath();

  /// Returns the value of `key` in `section` (at most 2047 characters), or `defaultValue` when
  /// the file, the section or the key is missing. A key with an empty value reads as empty.
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& defaultValue) const;

  /// Stores `value` under `key` in `section`, keeping every other line of the file.
  /// Throws SettingsWriteError when the file cannot be written.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);

  const std::filesystem::path& path() const { return file_; }

 private:
  std::filesystem::path file_;
};

/// Returns the default of the three source keys: "<home>/*.S19".
std::string defaultSourcePattern();
/// Returns the default of LastTargetDir: "<home>/*.*" (names no usable directory).
std::string defaultTargetDirectory();

}  // namespace varnick
