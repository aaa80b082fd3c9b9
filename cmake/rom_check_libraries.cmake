# The libraries of the ROM checks (QUARNEL_ROM_CHECKS): zlib for CRC32, libgcrypt for SHA-1 and
# libzip for zip archives, as the targets ZLIB::ZLIB, rom_sha1 and rom_zip. On Linux they are the
# system's; the Windows build links Debian's static mingw-w64 builds of zlib and libgcrypt, and
# the static libzip that scripts/windows_deps.sh cross-builds from Debian's source package
# (cmake/windows.cmake says where it is).
find_package(ZLIB REQUIRED)

find_path(GCRYPT_INCLUDE_DIR gcrypt.h)
find_library(GCRYPT_LIBRARY gcrypt)
find_library(GPG_ERROR_LIBRARY gpg-error)
if(NOT GCRYPT_INCLUDE_DIR OR NOT GCRYPT_LIBRARY OR NOT GPG_ERROR_LIBRARY)
  message(FATAL_ERROR "libgcrypt is missing (scripts/setup.sh installs it); "
                      "-DQUARNEL_ROM_CHECKS=OFF builds without the ROM checks")
endif()
add_library(rom_sha1 INTERFACE)
target_include_directories(rom_sha1 SYSTEM INTERFACE ${GCRYPT_INCLUDE_DIR})
# libgcrypt's error library is named too, as a static libgcrypt needs it, and on Windows the
# socket library that the static error library uses.
target_link_libraries(rom_sha1 INTERFACE ${GCRYPT_LIBRARY} ${GPG_ERROR_LIBRARY})
if(WIN32)
  target_link_libraries(rom_sha1 INTERFACE ws2_32)
endif()

add_library(rom_zip INTERFACE)
if(WIN32)
  find_package(libzip 1.7 CONFIG REQUIRED)
  target_link_libraries(rom_zip INTERFACE libzip::zip)
else()
  # Debian's libzip CMake package names its tools, which libzip-dev does not install.
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
  target_link_libraries(rom_zip INTERFACE PkgConfig::LIBZIP)
endif()
