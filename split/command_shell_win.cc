/*
 * Answers with the Windows wording as string literals; each `\\` yields one backslash.
 */
#include "command_shell.h"

namespace varnick {

const char* commandShell() { return "cmd.exe /c"; }

const char* commandExample() { return "C:\\mame\\mame.exe board -window -rompath C:\\mame\\roms"; }

}  // namespace varnick
