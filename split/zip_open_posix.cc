// Linux takes the UTF-8 path as it is.
#include "zip_open.h"

namespace varnick {

zip_t* openZipArchive(const std::string& path, int flags, int* code) {
  return zip_open(path.c_str(), flags, code);
}

}  // namespace varnick
