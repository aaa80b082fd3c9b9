#include "settings_store.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

#include "atomic_file.h"
#include "directory_lock.h"

namespace varnick {
namespace {

/// True on Windows (the system whose paths separate with a backslash), where programs write
/// text with CR LF line ends.
constexpr bool kWindowsLineEnds = std::filesystem::path::preferred_separator == '\\';

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

/// Returns true when `a` and `b` are equal ignoring ASCII case, as INI names are matched.
bool sameName(std::string_view a, std::string_view b) {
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
  bool isSection(std::string_view* name) const {
    std::string_view t = trim(text);
    if (t.empty() || t.front() != '[') return false;
    const auto close = t.find(']');
    if (close == std::string_view::npos) return false;
    *name = trim(t.substr(1, close - 1));
    return true;
  }
  /// Returns true and the key and value when the line is "key=value" (not a comment).
  bool isEntry(std::string_view* key, std::string_view* value) const {
    std::string_view t = trim(text);
    if (t.empty() || t.front() == ';' || t.front() == '#' || t.front() == '[') return false;
    const auto equals = t.find('=');
    if (equals == std::string_view::npos) return false;
    *key = trim(t.substr(0, equals));
    *value = trim(t.substr(equals + 1));
    return true;
  }
};

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

/// How long a write waits for another copy of the program to finish its own.
constexpr std::chrono::milliseconds kLockWait{30000};

/// Returns the lines of `contents`; a "\r" before a line feed is not part of a line, and the
/// byte order mark some editors put first is not part of the first.
std::vector<Line> splitLines(std::string_view contents) {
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

Location locate(const std::vector<Line>& lines, std::string_view section, std::string_view key) {
  Location where;
  bool inside = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view name;
    std::string_view value;
    if (lines[i].isSection(&name)) {
      if (inside) break;  // Only the first section of that name counts, as readers do.
      inside = sameName(name, section);
      if (inside) where.section = where.sectionEnd = i;
      continue;
    }
    if (!inside) continue;
    if (!trim(lines[i].text).empty()) where.sectionEnd = i;
    if (where.entry == std::string_view::npos && lines[i].isEntry(&name, &value) && sameName(name, key)) {
      where.entry = i;
    }
  }
  ++where.sectionEnd;
  return where;
}

/// Returns `value` cut to at most kMaxSettingLength bytes, never inside a UTF-8 sequence.
std::string capped(std::string_view value) {
  if (value.size() <= kMaxSettingLength) return std::string(value);
  std::size_t cut = kMaxSettingLength;
  while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
  return std::string(value.substr(0, cut));
}

/// Checks that `section`, `key` and `value` can be stored as one line each. Returns false and
/// says why in *err.
bool checkEntry(const std::string& section, const std::string& key, const std::string& value, std::string* err) {
  // A line break would let a value (a file name, say) add lines of its own to the file.
  auto breaks = [](const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; };
  if (trim(section).empty() || breaks(section) || section.find(']') != std::string::npos ||
      trim(section) != section) {
    *err = "invalid section name \"" + section + "\"";
    return false;
  }
  if (trim(key).empty() || breaks(key) || key.find('=') != std::string::npos || trim(key) != key ||
      key.front() == ';' || key.front() == '#' || key.front() == '[') {
    *err = "invalid key \"" + key + "\"";
    return false;
  }
  if (breaks(value)) {
    *err = "a value cannot hold a line break";
    return false;
  }
  return true;
}

}  // namespace

SettingsWriteError::SettingsWriteError() : SettingsWriteError(std::string()) {}

SettingsWriteError::SettingsWriteError(std::string reason)
    : std::runtime_error(std::string("Unable to write to ") + kSettingsFileName),
      reason_(std::move(reason)) {}

SettingsStore::SettingsStore(std::filesystem::path file) : file_(std::move(file)) {}

namespace {

/// Reads at most kMaxSettingsFileSize bytes of the settings file `file`, whole lines only, into
/// *contents. Returns the status as readWholeFile does; *whole is false when the file is larger.
ReadStatus readBounded(const std::filesystem::path& file, std::string* contents, bool* whole, std::string* err) {
  contents->clear();
  *whole = true;
  FileDescriptor fd;
  FileOffset size = 0;
  const ReadStatus status = openRegularFile(utf8Text(file), &fd, &size, err);
  if (status != ReadStatus::Okay) return status;
  *whole = size <= static_cast<FileOffset>(kMaxSettingsFileSize);
  if (!readAt(fd.get(), 0, static_cast<std::size_t>(std::min<FileOffset>(size, kMaxSettingsFileSize)), contents, err)) {
    *err = "cannot read: " + *err;
    contents->clear();
    return ReadStatus::OtherError;
  }
  // A line cut by the bound is no line of the file.
  if (!*whole) contents->erase(std::min(contents->size(), contents->rfind('\n') + 1));
  return ReadStatus::Okay;
}

}  // namespace

std::string SettingsStore::readString(const std::string& section, const std::string& key,
                                      const std::string& defaultValue) const {
  std::string contents;
  std::string err;
  bool whole = true;
  if (readBounded(file_, &contents, &whole, &err) != ReadStatus::Okay) return defaultValue;
  if (!whole && oversizeWarning_.empty()) {
    oversizeWarning_ = utf8Text(file_) + " is larger than any settings file (over " +
                       std::to_string(kMaxSettingsFileSize >> 20) +
                       " MiB): only the settings in its first MiB were read, and it is not rewritten";
  }
  const std::vector<Line> lines = splitLines(contents);
  const Location where = locate(lines, section, key);
  if (where.entry == std::string_view::npos) return defaultValue;
  std::string_view name;
  std::string_view value;
  lines[where.entry].isEntry(&name, &value);
  return capped(value);
}

void SettingsStore::writeString(const std::string& section, const std::string& key, const std::string& value) {
  std::string err;
  if (!checkEntry(section, key, value, &err)) throw SettingsWriteError(err);

  const std::filesystem::path directory = file_.has_parent_path() ? file_.parent_path() : ".";
  std::error_code ec;
  // A first run on a fresh account may find no configuration directory yet.
  std::filesystem::create_directories(directory, ec);
  if (ec) throw SettingsWriteError("cannot create " + utf8Text(directory) + ": " + ec.message());
  // Another copy of the program may write another key at the same time: one at a time, each
  // reading what the other wrote, so neither key is lost.
  DirectoryLock lock;
  switch (lock.lock(utf8Text(directory), kLockWait, &err)) {
    case DirectoryLock::Status::Held:
      break;
    case DirectoryLock::Status::Busy:
      throw SettingsWriteError("another program keeps " + utf8Text(directory) + " locked");
    case DirectoryLock::Status::Unsupported:
    case DirectoryLock::Status::Failed:
      throw SettingsWriteError("cannot lock " + utf8Text(directory) + ": " + err);
  }
  // A write killed while putting the file in place leaves a hidden file beside it; no other
  // writer can be at work now.
  const std::string name = utf8Text(file_.filename());
  const std::string_view names[] = {name};
  removeStaleTemporaries(utf8Text(directory), names);
  if (!update(section, key, value, &err)) throw SettingsWriteError(err);
}

bool SettingsStore::update(const std::string& section, const std::string& key, const std::string& value,
                           std::string* err) {
  std::string contents;
  bool whole = true;
  // A file that exists but cannot be read must not be replaced by one holding only this key,
  // nor one far larger than a settings file by its first part.
  if (readBounded(file_, &contents, &whole, err) == ReadStatus::OtherError) {
    *err = utf8Text(file_) + ": " + *err;
    return false;
  }
  if (!whole) {
    *err = utf8Text(file_) + " is larger than " + std::to_string(kMaxSettingsFileSize >> 20) +
           " MiB, far more than a settings file holds: it is left as it is";
    return false;
  }
  const std::vector<Line> lines = splitLines(contents);
  const Location where = locate(lines, section, key);
  std::vector<std::string> updated;
  for (const Line& line : lines) updated.emplace_back(line.text);
  const std::string entry = key + "=" + value;
  if (where.entry != std::string_view::npos) {
    updated[where.entry] = entry;
  } else if (where.section != std::string_view::npos) {
    updated.insert(updated.begin() + static_cast<std::ptrdiff_t>(where.sectionEnd), entry);
  } else {
    if (!updated.empty() && !trim(updated.back()).empty()) updated.emplace_back();
    updated.push_back("[" + section + "]");
    updated.push_back(entry);
  }
  // Windows line ends on Windows; elsewhere, a file someone keeps with them keeps them.
  const std::string eol = kWindowsLineEnds || contents.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  std::string text(contents.starts_with(kByteOrderMark) ? kByteOrderMark : "");
  for (const std::string& line : updated) text.append(line).append(eol);
  // A settings file kept elsewhere through a link that does not lead anywhere yet is created there.
  if (!replaceFile(utf8Text(file_), text, err, DanglingLink::CreateTarget)) {
    *err = utf8Text(file_) + ": " + *err;
    return false;
  }
  return true;
}

}  // namespace varnick
