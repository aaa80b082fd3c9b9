// The system's reason for the error number at the end of a loader message, per platform.
#pragma once

#include <string>

namespace varnick {

/// Returns the words for the error `number` that the file reader put into a loader message
/// (an errno value on Linux, a Windows error number on Windows): "No such file or directory",
/// "not a regular file" for what is a device or pipe, ...; empty for 0 or less.
std::string readerErrorReason(long number);

}  // namespace varnick
