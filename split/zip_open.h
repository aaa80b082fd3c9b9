// Opening a zip archive with libzip by the platform's own file names: a UTF-8 path on Linux, the
// wide name every other file of the Windows programs is opened by (long and non-ASCII paths).
#pragma once

#include <zip.h>

#include <string>

namespace varnick {

/// Opens the zip archive at `path` (UTF-8) with libzip's `flags` (ZIP_RDONLY, ...), as zip_open
/// does. Returns nullptr and libzip's error code in *code when it cannot (ZIP_ER_NOENT for a
/// name that is no file's, such as a device name on Windows).
zip_t* openZipArchive(const std::string& path, int flags, int* code);

}  // namespace varnick
