// Helpers useful for tests: the system error numbers the file reader puts into its messages,
// which differ between Linux (errno values) and Windows (the system's own numbers).
#pragma once

namespace test_support {

/// Returns the number the reader gives for a directory: EISDIR, or 336 (not supported on a
/// directory) on Windows.
long directoryErrorNumber();

/// Returns the number the reader gives for a missing file: ENOENT, or ERROR_FILE_NOT_FOUND.
long missingFileErrorNumber();

}  // namespace test_support
