// A second reading of a source file, line by line, for what the loader's answer does not say:
// on which line a load failed, and what a load passed over without a word. The loader's texts
// and its two functions stay as they are; this reads the file again by the same record rules.
#pragma once

#include <string>
#include <vector>

namespace varnick {

/// Returns the line, counted from 1, on which the load of `path` that answered `loaderMessage`
/// failed: the line a lexer message names, the first record whose checksum or count does not
/// fit (of the kind the message names), the first record that breaks off after its fixed
/// fields ("Parse error."), or the last line holding text when the text ends inside a record.
/// Returns 0 when the answer is not about a line (the file cannot be read, "OK"), or when the
/// file as it is now has no such line (it changed since).
long failingLine(const std::string& path, const std::string& loaderMessage);

/// Returns true when the last record of the text at `path` is an end record: S7, S8 or S9, or
/// an Intel HEX end-of-file record (type 01). A writer that has not finished (half a file
/// written, the rest to be appended) has not written it yet. False when it cannot be read.
bool endsWithEndRecord(const std::string& path);

/// Something a load of the file did without a word, and the first line it concerns.
struct LoadNote {
  enum class Kind { IgnoredSegment, DroppedAboveImage, SkippedS3 };
  Kind kind;
  long line;
  std::string text;  ///< "line 3: ...", what was done and what it means
};

/// What the file held that the last load of it left out or read differently than its writer
/// meant, for a file that loaded "OK": Intel HEX segment address records (type 02) with a
/// segment, which the loader ignores, so the data after them lies lower than meant; Intel HEX
/// data above the 2 MiB image, which is dropped; S3 records from 0x80000 up, which are skipped.
/// Returns nothing for a file without such lines, or one that cannot be read.
std::vector<LoadNote> loadNotes(const std::string& path);

}  // namespace varnick
