// The command-line frame the table generators share: their usage check, file names in what
// they emit, and one way to report a failure.
#pragma once

#include <exception>
#include <iostream>
#include <string>

namespace ssgen {

/// Returns the file name part of `path`.
inline std::string fileName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

/// Runs `run(argv)` when there are exactly `arguments` arguments, else prints "usage: `usage`"
/// and returns 2. Returns `run`'s status, or 1 after printing "`name`: why" when it throws.
template <typename Run>
int generatorMain(const char* name, const char* usage, int arguments, int argc, char** argv, Run run) {
  if (argc != arguments + 1) {
    std::cerr << "usage: " << name << " " << usage << "\n";
    return 2;
  }
  try {
    return run(argv);
  } catch (const std::exception& e) {
    std::cerr << name << ": " << e.what() << "\n";
    return 1;
  }
}

}  // namespace ssgen
