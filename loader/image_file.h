// Writing quarnel-load's image file so that a failed write never leaves half a file.
#pragma once

#include <cstddef>

namespace quarnel {

/// What writeImage declines to write to without trying.
enum class ImageRefusal {
  kNone,         ///< nothing refused: writeImage wrote, or failed with errno set
  kNoReader,     ///< a FIFO that no process has open for reading (writing would wait forever)
  kDanglingLink, ///< a symbolic link to a missing file (the link would be replaced by a file)
  kSourceFile,   ///< the file being loaded, under this name or another
};

/// Writes `size` bytes to `path`. A regular file (or one a link names) is replaced whole: the
/// bytes go to a new file in its directory that is put in its place once complete, so a failed
/// write leaves the old file as it was. Anything else (a device, a pipe, a FIFO with a reader)
/// is written straight to. `source` is the file that was loaded, never written over. Returns
/// false with *refusal set when it refused `path`, else false with errno set when it failed.
bool writeImage(const char* path, const char* source, const unsigned char* data, std::size_t size,
                ImageRefusal* refusal);

}  // namespace quarnel
