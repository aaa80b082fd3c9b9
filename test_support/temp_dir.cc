#include "temp_dir.h"

#include <fstream>
#include <random>
#include <stdexcept>

namespace test_support {

TempDir::TempDir() {
  // A name no other directory has: creating it fails when one does, and another is tried.
  std::random_device seed;
  std::mt19937_64 names(seed());
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  std::error_code ec;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate = base / ("quarnel-test-" + std::to_string(names() % 1000000000000));
    if (std::filesystem::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
    if (ec) break;
  }
  throw std::runtime_error("cannot make a temporary directory in " + base.string() + ": " + ec.message());
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

namespace {

/// Returns `name` (UTF-8) as a path: on Windows a narrow text would be read in another code page.
std::filesystem::path utf8Path(const std::string& name) {
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

/// Returns `path` as UTF-8 text.
std::string utf8Text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

std::string TempDir::operator/(const std::string& name) const { return utf8Text(path_ / utf8Path(name)); }

std::string TempDir::write(const std::string& name, const std::string& content) const {
  const std::filesystem::path file = path_ / utf8Path(name);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << content;
  out.close();
  if (!out) throw std::runtime_error("cannot write " + utf8Text(file));
  return utf8Text(file);
}

}  // namespace test_support
