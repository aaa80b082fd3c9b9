// Windows opens the archive by the wide name the other file work uses (sswin::widePath: "\\?\"
// for a path beyond 260 characters), never a device such as NUL or COM1.
#include "zip_open.h"

#include "win_system.h"

namespace varnick {

zip_t* openZipArchive(const std::string& path, int flags, int* code) {
  const std::wstring wide = sswin::widePath(path);
  if (wide.empty() || sswin::isDeviceName(wide)) {
    *code = ZIP_ER_NOENT;
    return nullptr;
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_t* archive = nullptr;
  if (zip_source_t* source = zip_source_win32w_create(wide.c_str(), 0, -1, &error)) {
    archive = zip_open_from_source(source, flags, &error);
    // The archive owns its source once opened; not when opening failed.
    if (!archive) zip_source_free(source);
  }
  if (!archive) *code = zip_error_code_zip(&error);
  zip_error_fini(&error);
  return archive;
}

}  // namespace varnick
