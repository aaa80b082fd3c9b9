/*
 * Asks stat() once per call and judges by the file's type; stat() follows links, so a link whose
 * target is gone counts as missing, with ENOENT's text.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "existing_directory.h"

namespace varnick {

bool isExistingDirectory(const std::string& path, std::string* err) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    *err = std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(status.st_mode)) {
    *err = std::strerror(ENOTDIR);
    return false;
  }
  return true;
}

bool isExistingFile(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace varnick
