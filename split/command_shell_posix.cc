/*
 * Answers with the Linux wording as string literals, which callers never free.
 */
#include "command_shell.h"

namespace varnick {

const char* commandShell() { return "/bin/sh -c"; }

const char* commandExample() { return "mame board -window -rompath ~/mame/roms"; }

}  // namespace varnick
