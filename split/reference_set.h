// A reference ROM set to compare written ROM files with: a directory of ROM files, or a .zip of
// them as emulators keep their sets.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace varnick {

/// The ROM files of a reference set that a caller asks for, read whole when the set is opened,
/// so a damaged archive is reported before anything else is done.
///
/// A name is looked up as given, else in any letter case; in a zip, an entry in a folder counts
/// by its last name. A name the set does not hold is no error.
class ReferenceSet {
 public:
  /// Files larger than this are not ROM files of this board; a set holding one is refused.
  static constexpr std::uint64_t kMaxFileSize = 64u << 20;

  /// Reads the files `names` of the set at `path`: a directory, or else a zip archive. Returns
  /// false and says why in *err: the set is missing, is not a zip archive, or the archive is
  /// damaged (its directory, or the data or checksum of a file asked for).
  bool open(const std::string& path, const std::vector<std::string>& names, std::string* err);

  /// Returns the bytes of the file `name` (one of the names opened with), or nullptr when the
  /// set does not hold it.
  const std::string* find(const std::string& name) const;

  /// Returns the path the set was opened with.
  const std::string& path() const { return path_; }

 private:
  bool openDirectory(const std::vector<std::string>& names, std::string* err);
  bool openZip(const std::vector<std::string>& names, std::string* err);

  std::string path_;
  std::map<std::string, std::string> files_;  ///< asked-for name -> bytes
};

}  // namespace varnick
