// The settings file "Tolmar.ini": the last source file of each split action and the target directory.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace varnick {

inline constexpr const char* kSettingsFileName = "Tolmar.ini";
inline constexpr const char* kSettingsSection = "Settings";
inline constexpr std::size_t kMaxSettingLength = 2047;
/// Far more than any settings file holds: of a larger file only this much is read.
inline constexpr std::size_t kMaxSettingsFileSize = 1u << 20;

/// Raised when the settings file cannot be written; its message is "Unable to write to Tolmar.ini".
class SettingsWriteError : public std::runtime_error {
 public:
  SettingsWriteError();
  /// Helper for the store: keeps the system's reason next to the fixed message.
  explicit SettingsWriteError(std::string reason);

  /// Returns why the write failed (the system's error text), or an empty string when unknown.
  const std::string& reason() const { return reason_; }

 private:
  std::string reason_;
};

/// A plain INI file, read on every call and rewritten whole (atomically) on every write.
/// Each entry is one "key=value" line, the value as it stands (no quoting or escapes);
/// section and key names match regardless of ASCII case, blanks around them and around the
/// value are not part of them, and lines starting with ';' or '#' are comments.
class SettingsStore {
 public:
  /// Opens the store on `file`; the file is not touched until the first read or write.
  explicit SettingsStore(std::filesystem::path file);

  /// Returns $XDG_CONFIG_HOME/Tolmar.ini, or ~/.config/Tolmar.ini when that is unset; on
  /// Windows %APPDATA%\Tolmar.ini, made first as a copy of %WINDIR%\Tolmar.ini when only that
  /// one exists.
  static std::filesystem::path defaultPath();

  /// Returns the value of `key` in `section` (at most 2047 characters), or `defaultValue` when
  /// the file, the section or the key is missing, or when the file cannot be read (it is not a
  /// regular file, say). A key with an empty value reads as empty. Of a file larger than
  /// kMaxSettingsFileSize only the lines within that size are read (see oversizeWarning).
  std::string readString(const std::string& section, const std::string& key,
                         const std::string& defaultValue) const;

  /// Returns, once a read found the file larger than kMaxSettingsFileSize, a warning that says
  /// so; an empty text otherwise.
  const std::string& oversizeWarning() const { return oversizeWarning_; }

  /// Stores `value` under `key` in `section`, keeping every other line of the file; creates the
  /// file, its directory, the section or the key as needed. A crash midway leaves the old file;
  /// a file larger than kMaxSettingsFileSize is not rewritten (it would not be kept whole).
  /// A symbolic link is followed, and one to a missing file creates that file. Throws
  /// SettingsWriteError when the file cannot be written, when it is not a regular file, when
  /// another writer holds it too long, or when the value, key or section holds a line break (or
  /// a name a line of its own could not carry).
  void writeString(const std::string& section, const std::string& key, const std::string& value);

  const std::filesystem::path& path() const { return file_; }

 private:
  /// Rewrites the file with `key` set; the caller holds the lock. Returns false and says why
  /// in *err.
  bool update(const std::string& section, const std::string& key, const std::string& value, std::string* err);

  std::filesystem::path file_;
  mutable std::string oversizeWarning_;
};

/// Returns the user's home directory ($HOME, or USERPROFILE on Windows).
std::string homeDirectory();
/// Returns the default of the three source keys: "<home>/*.S19".
std::string defaultSourcePattern();
/// Returns the default of LastTargetDir: "<home>/*.*" (names no usable directory).
std::string defaultTargetDirectory();

}  // namespace varnick
