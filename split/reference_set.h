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
/// A ROM file of the board is looked up by its part number, whatever names the set uses and
/// whatever place follows it ("136021.214", "136021.214.1f" and "136021-214.1f" are one file),
/// never as another part; any other name as given, else in any letter case. In a zip, an entry
/// in a folder counts by its last name. A name the set does not hold is no error; two entries
/// for one file are a warning (see warnings), and the one named as asked, else the one with
/// today's MAME name, else the first, is used.
class ReferenceSet {
 public:
  /// Reads the files `names` of the set at `path`: a directory, or else a zip archive. Returns
  /// false and says why in *err: the set is missing; it, or a file asked for in the directory,
  /// is not a regular file (a FIFO or a device, never waited on nor read); a file asked for is
  /// larger than a ROM file can be (kMaxRomFileSize, told by its size before any of it is
  /// read); the set is not a zip archive; the archive is encrypted; or it is damaged (its
  /// directory, or the data or checksum of a file asked for).
  bool open(const std::string& path, const std::vector<std::string>& names, std::string* err);

  /// Returns the bytes of the file `name` (one of the names opened with, or the same part under
  /// other names), or nullptr when the set does not hold it.
  const std::string* find(const std::string& name) const;

  /// What a person should know about one file of the set as opened.
  struct Warning {
    std::string name;  ///< The name it was asked for by.
    std::string text;  ///< "the reference set REF holds 136021.214 and 136021.214.1f for one ROM
                       ///< file: 136021.214.1f is used"
  };
  /// Returns the warnings of the set as opened, one a file asked for.
  const std::vector<Warning>& warnings() const { return warnings_; }

  /// Returns the path the set was opened with.
  const std::string& path() const { return path_; }

 private:
  bool openDirectory(const std::vector<std::string>& names, std::string* err);
  bool openZip(const std::vector<std::string>& names, std::string* err);

  /// Returns which of `available` (names the set holds) stands for `wanted`, or nullptr when
  /// none; notes a warning when several do, naming them as `shown` (by the same index) does.
  const std::string* match(const std::string& wanted, const std::vector<std::string>& available,
                           const std::vector<std::string>& shown);

  std::string path_;
  std::map<std::string, std::string> files_;  ///< key (see fileKey) -> bytes
  std::vector<Warning> warnings_;
};

}  // namespace varnick
