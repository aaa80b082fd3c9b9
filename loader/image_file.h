// Writing quarnel-load's image file so that a failed write never leaves half a file.
#pragma once

#include <cstddef>

namespace quarnel {

/// Writes `size` bytes to `path`. A regular file (or one a link names) is replaced whole: the
/// bytes go to a new file in its directory that is put in its place once complete, so a failed
/// write leaves the old file as it was. Anything else (a device, a pipe) is written straight
/// to. Returns false with errno set.
bool writeImage(const char* path, const unsigned char* data, std::size_t size);

}  // namespace quarnel
