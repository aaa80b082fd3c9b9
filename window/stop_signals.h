// Ctrl-C, SIGTERM and the other signals sent to end a program close the window as a person would, so that what it started (the
// emulator and its processes) is ended on the way out, not left running.
#pragma once

namespace varnick {

/// Makes SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1 and SIGUSR2 end the application's event loop (QApplication::quit)
/// instead of the process. Call once, after the application object is made. Returns false
/// when the signals cannot be caught; they then end the process as before.
bool quitOnStopSignals();

}  // namespace varnick
