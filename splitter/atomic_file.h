// Whole-file reads and crash-safe whole-file replacement, shared by the ROM writer and the
// settings file.
#pragma once

#include <string>
#include <string_view>

namespace varnick {

enum class ReadStatus { Okay, NotFound, OtherError };

/// Reads the whole file at `path` into `contents`. Returns NotFound (and leaves `contents` empty)
/// when nothing is there, OtherError with the system's error text in `err` when it cannot be read.
ReadStatus ReadWholeFile(const std::string& path, std::string* contents, std::string* err);

/// Replaces the file at `path` with `contents`: the bytes go to a new file in the same
/// directory, which is flushed to disk and then renamed over `path`. An existing file keeps its
/// permission bits and owner; a symbolic link is followed, so the file it names is replaced.
/// Returns false when any step fails, with the step and the system's error text in `err`
/// ("cannot write: No space left on device"); the old file is then untouched.
bool ReplaceFile(const std::string& path, std::string_view contents, std::string* err);

}  // namespace varnick
