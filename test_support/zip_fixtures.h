// Helper useful for tests: zip archives of ROM sets, written with libzip.
#pragma once

#include <map>
#include <string>

namespace test_support {

/// Writes a zip archive at `path` holding `files` (name -> bytes), stored without compression
/// so a test can find and change a file's bytes in the archive. With a `password`, each file is
/// encrypted with it (traditional PKWARE encryption). Fails the test when it cannot.
void writeZip(const std::string& path, const std::map<std::string, std::string>& files,
              const char* password = nullptr);

}  // namespace test_support
