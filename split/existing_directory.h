// Whether a name leads to a directory that files can be put into, or to a file, per platform:
// on Windows by the name's wide form, since a narrow name is UTF-8 there and the standard
// library would read it in another code page.
#pragma once

#include <string>

namespace varnick {

/// Returns true when `path` (links followed) is an existing directory; else false with the
/// system's reason in *err ("No such file or directory", "Not a directory", ...).
bool isExistingDirectory(const std::string& path, std::string* err);

/// Returns true when `path` (links followed) is an existing regular file.
bool isExistingFile(const std::string& path);

}  // namespace varnick
