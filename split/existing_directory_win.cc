// Whether a name is a directory on Windows, by its wide name, so long paths work too.
#include <windows.h>

#include "existing_directory.h"
#include "win_system.h"

namespace varnick {

bool isExistingDirectory(const std::string& path, std::string* err) {
  const std::wstring name = sswin::widePath(path);
  const DWORD attributes = name.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(name.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too, so this test must come
  // before the next one, or a missing name would pass as a directory. An empty name made no system
  // call, so its reason is a fixed code and not GetLastError().
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    *err = sswin::systemErrorText(name.empty() ? ERROR_FILE_NOT_FOUND : ::GetLastError());
    return false;
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || sswin::isDeviceName(name)) {
    *err = sswin::systemErrorText(ERROR_DIRECTORY);
    return false;
  }
  return true;
}

bool isExistingFile(const std::string& path) {
  const std::wstring name = sswin::widePath(path);
  const DWORD attributes = name.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !sswin::isDeviceName(name);
}

}  // namespace varnick
