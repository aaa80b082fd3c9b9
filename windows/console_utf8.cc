// Linked into every program of ours on Windows: the console shows the UTF-8 text the programs
// print (their code page is UTF-8 by their manifest), whatever code page it had.
#include <windows.h>

namespace {

const bool consoleIsUtf8 = [] { return ::SetConsoleOutputCP(CP_UTF8) != 0; }();

}  // namespace
