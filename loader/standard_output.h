// How every program of the project ends its standard output: what it printed must have been
// written, or it says so. Uses only the C library, so quarnel-load may link it.
#pragma once

namespace quarnel {

/// Flushes standard output. Returns true when everything printed to it has been written, or
/// when its reader has gone away (a closed pipe: the reader chose to stop reading). Otherwise
/// prints "`program`: cannot write standard output: REASON" on standard error and returns
/// false, for the program to exit with a failure status.
bool finishStandardOutput(const char* program);

/// Returns true when standard output is a pipe or socket that nobody reads any more
/// (standard_output_posix.cc, standard_output_win.cc).
bool standardOutputReaderGone();

}  // namespace quarnel
