// Whether a name leads to a directory that files can be put into, per platform.
#pragma once

#include <string>

namespace varnick {

/// Returns true when `path` (links followed) is an existing directory; else false with the
/// system's reason in *err ("No such file or directory", "Not a directory", ...).
bool isExistingDirectory(const std::string& path, std::string* err);

}  // namespace varnick
