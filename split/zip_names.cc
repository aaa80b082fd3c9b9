// The names in a zip archive, read with libzip.
#include <memory>

#include "rom_names.h"
#include "zip_open.h"

namespace varnick {

std::vector<std::string> zipEntryNames(const std::string& path) {
  struct Closer {
    void operator()(zip_t* archive) const { zip_discard(archive); }
  };
  int code = 0;
  std::unique_ptr<zip_t, Closer> archive(openZipArchive(path, ZIP_RDONLY, &code));
  std::vector<std::string> names;
  if (!archive) return names;
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* entry = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0);
    if (!entry) continue;
    const std::string name = entry;
    // An entry in a folder counts by its last name, as emulators read a set's zip.
    names.push_back(name.substr(name.find_last_of('/') + 1));
  }
  return names;
}

}  // namespace varnick
