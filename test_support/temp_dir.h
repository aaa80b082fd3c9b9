// Helper useful for tests: a temporary directory that lives as long as the object.
#pragma once

#include <filesystem>
#include <string>

namespace test_support {

/// A fresh directory under the system's temporary directory, removed with all it holds.
class TempDir {
 public:
  /// Makes the directory; throws std::runtime_error when it cannot.
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }
  /// Returns the path of `name` (UTF-8) inside the directory, as UTF-8 text.
  std::string operator/(const std::string& name) const;
  /// Writes `content` to `name` (UTF-8) in the directory and returns its path as UTF-8; throws
  /// std::runtime_error when it cannot.
  std::string write(const std::string& name, const std::string& content) const;

 private:
  std::filesystem::path path_;
};

}  // namespace test_support
