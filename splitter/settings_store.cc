#include "settings_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

#include "atomic_file.h"

namespace varnick {
namespace {

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

/// Returns true when `a` and `b` are equal ignoring ASCII case, as INI names are matched.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

/// One line of the file, without its line ending.
struct Line {
  std::string_view text;

  /// Returns true and the name when the line is a section header "[name]".
  bool IsSection(std::string_view* name) const {
    std::string_view t = Trim(text);
    if (t.empty() || t.front() != '[') return false;
    const auto close = t.find(']');
    if (close == std::string_view::npos) return false;
    *name = Trim(t.substr(1, close - 1));
    return true;
  }
  /// Returns true and the key and value when the line is "key=value" (not a comment).
  bool IsEntry(std::string_view* key, std::string_view* value) const {
    std::string_view t = Trim(text);
    if (t.empty() || t.front() == ';' || t.front() == '#' || t.front() == '[') return false;
    const auto equals = t.find('=');
    if (equals == std::string_view::npos) return false;
    *key = Trim(t.substr(0, equals));
    *value = Trim(t.substr(equals + 1));
    return true;
  }
};

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

/// Returns the lines of `contents`; a "\r" before a line feed is not part of a line, and the
/// byte order mark some editors put first is not part of the first.
std::vector<Line> SplitLines(std::string_view contents) {
  if (contents.starts_with(kByteOrderMark)) contents.remove_prefix(kByteOrderMark.size());
  std::vector<Line> lines;
  while (!contents.empty()) {
    auto end = contents.find('\n');
    std::string_view line = contents.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back({line});
    if (end == std::string_view::npos) break;
    contents.remove_prefix(end + 1);
  }
  return lines;
}

/// Where a key lives in the file: the line index of its section header and of its entry
/// (npos when missing), and the index after the section's last non-blank line.
struct Location {
  std::size_t section = std::string_view::npos;
  std::size_t entry = std::string_view::npos;
  std::size_t sectionEnd = 0;
};

Location Find(const std::vector<Line>& lines, std::string_view section, std::string_view key) {
  Location where;
  bool inside = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view name;
    std::string_view value;
    if (lines[i].IsSection(&name)) {
      if (inside) break;  // Only the first section of that name counts, as readers do.
      inside = SameName(name, section);
      if (inside) where.section = where.sectionEnd = i;
      continue;
    }
    if (!inside) continue;
    if (!Trim(lines[i].text).empty()) where.sectionEnd = i;
    if (where.entry == std::string_view::npos && lines[i].IsEntry(&name, &value) && SameName(name, key)) {
      where.entry = i;
    }
  }
  ++where.sectionEnd;
  return where;
}

/// Returns `value` cut to at most kMaxSettingLength bytes, never inside a UTF-8 sequence.
std::string Capped(std::string_view value) {
  if (value.size() <= kMaxSettingLength) return std::string(value);
  std::size_t cut = kMaxSettingLength;
  while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
  return std::string(value.substr(0, cut));
}

/// Returns why `section`, `key` and `value` cannot be stored as one line each, or an empty string.
std::string CheckEntry(const std::string& section, const std::string& key, const std::string& value) {
  // A line break would let a value (a file name, say) add lines of its own to the file.
  auto breaks = [](const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; };
  if (Trim(section).empty() || breaks(section) || section.find(']') != std::string::npos ||
      Trim(section) != section) {
    return "invalid section name \"" + section + "\"";
  }
  if (Trim(key).empty() || breaks(key) || key.find('=') != std::string::npos || Trim(key) != key ||
      key.front() == ';' || key.front() == '#' || key.front() == '[') {
    return "invalid key \"" + key + "\"";
  }
  if (breaks(value)) return "a value cannot hold a line break";
  return {};
}

/// Holds an exclusive lock on a directory while it lives; other writers of the settings file
/// wait for it. Throws SettingsWriteError when the directory cannot be locked.
class DirectoryLock {
 public:
  explicit DirectoryLock(const std::filesystem::path& directory)
      : fd_(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) {
      const int error = errno;
      if (fd_ >= 0) ::close(fd_);
      throw SettingsWriteError("cannot lock " + directory.string() + ": " + std::strerror(error));
    }
  }
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  ~DirectoryLock() { ::close(fd_); }

 private:
  int fd_;
};

std::string HomeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return entry->pw_dir;
  }
  return "/";
}

}  // namespace

SettingsWriteError::SettingsWriteError() : SettingsWriteError(std::string()) {}

SettingsWriteError::SettingsWriteError(std::string reason)
    : std::runtime_error(std::string("Unable to write to ") + kSettingsFileName),
      reason_(std::move(reason)) {}

SettingsStore::SettingsStore(std::filesystem::path file) : file_(std::move(file)) {}

std::filesystem::path SettingsStore::defaultPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // Relative values are invalid by the XDG rules and are ignored.
  if (config != nullptr && *config == '/') return std::filesystem::path(config) / kSettingsFileName;
  return std::filesystem::path(HomeDirectory()) / ".config" / kSettingsFileName;
}

std::string SettingsStore::ReadString(const std::string& section, const std::string& key,
                                      const std::string& defaultValue) const {
  std::string contents;
  std::string err;
  if (ReadWholeFile(file_.string(), &contents, &err) != ReadStatus::Okay) return defaultValue;
  const std::vector<Line> lines = SplitLines(contents);
  const Location where = Find(lines, section, key);
  if (where.entry == std::string_view::npos) return defaultValue;
  std::string_view name;
  std::string_view value;
  lines[where.entry].IsEntry(&name, &value);
  return Capped(value);
}

void SettingsStore::WriteString(const std::string& section, const std::string& key,
                                const std::string& value) {
  if (std::string bad = CheckEntry(section, key, value); !bad.empty()) throw SettingsWriteError(bad);

  const std::filesystem::path directory = file_.has_parent_path() ? file_.parent_path() : ".";
  std::error_code ec;
  // A first run on a fresh account may find no configuration directory yet.
  std::filesystem::create_directories(directory, ec);
  if (ec) throw SettingsWriteError("cannot create " + directory.string() + ": " + ec.message());
  // Another copy of the program may write another key at the same time: one at a time, each
  // reading what the other wrote, so neither key is lost.
  DirectoryLock lock(directory);
  Update(section, key, value);
}

void SettingsStore::Update(const std::string& section, const std::string& key, const std::string& value) {
  std::string contents;
  std::string err;
  // A file that exists but cannot be read must not be replaced by one holding only this key.
  if (ReadWholeFile(file_.string(), &contents, &err) == ReadStatus::OtherError) {
    throw SettingsWriteError("cannot read " + file_.string() + ": " + err);
  }
  const std::vector<Line> lines = SplitLines(contents);
  const Location where = Find(lines, section, key);
  std::vector<std::string> updated;
  for (const Line& line : lines) updated.emplace_back(line.text);
  const std::string entry = key + "=" + value;
  if (where.entry != std::string_view::npos) {
    updated[where.entry] = entry;
  } else if (where.section != std::string_view::npos) {
    updated.insert(updated.begin() + static_cast<std::ptrdiff_t>(where.sectionEnd), entry);
  } else {
    if (!updated.empty() && !Trim(updated.back()).empty()) updated.emplace_back();
    updated.push_back("[" + section + "]");
    updated.push_back(entry);
  }
  // A file someone keeps with Windows line endings keeps them.
  const std::string eol = contents.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  std::string text(contents.starts_with(kByteOrderMark) ? kByteOrderMark : "");
  for (const std::string& line : updated) text.append(line).append(eol);
  if (!ReplaceFile(file_.string(), text, &err)) throw SettingsWriteError(file_.string() + ": " + err);
}

std::string defaultSourcePattern() { return HomeDirectory() + "/*.S19"; }

std::string defaultTargetDirectory() { return HomeDirectory() + "/*.*"; }

}  // namespace varnick
