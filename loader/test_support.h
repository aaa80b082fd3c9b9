// Helpers useful for tests: temporary files and well-formed records with correct checksums.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

namespace quarnel::test {

/// A directory that lives as long as the object.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quarnel-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  /// Writes `content` to `name` in the directory and returns its path.
  std::string write(const std::string& name, const std::string& content) const {
    const auto file = path_ / name;
    std::ofstream(file, std::ios::binary) << content;
    return file.string();
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string hex(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  char pair[3];
  for (const std::uint8_t b : bytes) {
    std::snprintf(pair, sizeof pair, "%02X", b);
    out += pair;
  }
  return out;
}

/// Returns an S-record line of `type` ('0', '1' or '3') with a correct checksum.
inline std::string sRecord(char type, std::uint32_t address, const std::vector<std::uint8_t>& data) {
  const int addressBytes = type == '3' ? 4 : 2;
  std::vector<std::uint8_t> body{static_cast<std::uint8_t>(data.size() + addressBytes + 1)};
  for (int i = addressBytes - 1; i >= 0; --i) body.push_back(static_cast<std::uint8_t>(address >> (8 * i)));
  body.insert(body.end(), data.begin(), data.end());
  const auto sum = std::accumulate(body.begin(), body.end(), 0u);
  body.push_back(static_cast<std::uint8_t>(~sum));
  return std::string("S") + type + hex(body) + "\n";
}

/// Returns an Intel HEX line with a correct checksum.
inline std::string intelRecord(std::uint8_t type, std::uint16_t address, const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> body{static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(address >> 8),
                                 static_cast<std::uint8_t>(address), type};
  body.insert(body.end(), data.begin(), data.end());
  const auto sum = std::accumulate(body.begin(), body.end(), 0u);
  body.push_back(static_cast<std::uint8_t>(0x100 - (sum & 0xFF)));
  return ":" + hex(body) + "\n";
}

}  // namespace quarnel::test
