// What both platforms' file work shares: reading a whole file, carrying bytes of the old file
// over into its replacement, and replacing a file with new bytes in one call. Opening, reading, writing and putting the new file in place
// are each platform's own (atomic_file_posix.cc, atomic_file_win.cc).
#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "atomic_file.h"

namespace varnick {

std::string utf8Text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::filesystem::path utf8Path(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

ReadStatus readWholeFile(const std::string& path, std::string* contents, std::string* err, SizeRefusal refuse) {
  contents->clear();
  FileDescriptor fd;
  FileOffset size = 0;
  const ReadStatus status = openRegularFile(path, &fd, &size, err);
  if (status != ReadStatus::Okay) return status;
  if (refuse) {
    if (std::optional<std::string> refusal = refuse(static_cast<std::uint64_t>(size))) {
      *err = std::move(*refusal);
      return ReadStatus::OtherError;
    }
  }
  // Room for the whole file at once, so its text is never copied again as it grows; a file
  // larger than there is memory for is refused before anything of it is read.
  try {
    contents->reserve(static_cast<std::size_t>(size));
  } catch (const std::exception&) {  // bad_alloc, or length_error beyond what a string holds
    *err = "cannot read: " + std::to_string(size) + " bytes, more than there is memory for";
    return ReadStatus::OtherError;
  }
  if (!readAt(fd.get(), 0, static_cast<std::size_t>(size), contents, err)) {
    *err = "cannot read: " + *err;
    contents->clear();
    return ReadStatus::OtherError;
  }
  return ReadStatus::Okay;
}

bool FileReplacement::copyFrom(NativeFile source, FileOffset from, FileOffset to, std::string* err) {
  constexpr std::size_t kChunk = 65536;
  std::string chunk;
  for (FileOffset at = from; at < to; at += static_cast<FileOffset>(chunk.size())) {
    const std::size_t want = static_cast<std::size_t>(std::min<FileOffset>(to - at, kChunk));
    if (!readAt(source, at, want, &chunk, err)) {
      *err = "cannot read the old file: " + *err;
      failed_ = true;
      discard();
      return false;
    }
    if (chunk.empty()) break;  // the file got shorter since it was opened
    if (!write(chunk, err)) return false;
  }
  return true;
}

bool replaceFile(const std::string& path, std::string_view contents, std::string* err, DanglingLink dangling) {
  FileReplacement replacement;
  return replacement.begin(path, err, dangling) && replacement.write(contents, err) && replacement.commit(err);
}

}  // namespace varnick
