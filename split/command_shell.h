// How the system's shell is named to a person who types the emulator's command line: the
// command runner runs it with /bin/sh -c on Linux and cmd.exe /c on Windows.
#pragma once

namespace varnick {

/// Returns the shell and its option, as the command runner starts it: "/bin/sh -c".
const char* commandShell();
/// Returns a command line as a person of this system would type it, for the dialog's example.
const char* commandExample();

}  // namespace varnick
