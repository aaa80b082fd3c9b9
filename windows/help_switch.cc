// Linked in front of the main of every command-line program of ours on Windows (the link's
// --wrap=main, cmake/windows.cmake): "/?" alone, how Windows users ask a program for help, is
// read as --help, which every program takes.
#include <cstring>

extern "C" int __real_main(int argc, char** argv, char** envp);

extern "C" int __wrap_main(int argc, char** argv, char** envp) {
  static char help[] = "--help";
  if (argc == 2 && std::strcmp(argv[1], "/?") == 0) argv[1] = help;
  return __real_main(argc, argv, envp);
}
