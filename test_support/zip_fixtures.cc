/*
 * Builds an archive in one pass: each map entry becomes a buffer source, is added under its name,
 * and is then set to be stored and perhaps encrypted through the index libzip returned.
 */
#include "zip_fixtures.h"

#include <gtest/gtest.h>
#include <zip.h>

namespace test_support {

void writeZip(const std::string& path, const std::map<std::string, std::string>& files, const char* password) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  ASSERT_NE(archive, nullptr) << "cannot make " << path << ": libzip error " << code;
  for (const auto& [name, bytes] : files) {
    // The last argument 0 leaves the bytes owned by `files`, which must therefore stay unchanged
    // until zip_close has returned.
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    ASSERT_NE(source, nullptr);
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE);
    ASSERT_GE(index, 0) << zip_strerror(archive);
    ASSERT_EQ(zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0), 0);
    if (password) {
      ASSERT_EQ(zip_file_set_encryption(archive, static_cast<zip_uint64_t>(index), ZIP_EM_TRAD_PKWARE, password), 0)
          << zip_strerror(archive);
    }
  }
  // The buffers are read when the archive is written, here.
  ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

}  // namespace test_support
