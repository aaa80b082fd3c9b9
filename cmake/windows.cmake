# What the Windows build (cmake/mingw-w64-x86_64.cmake) does differently: programs and the
# library carry their runtimes, tests run under wine, programs declare their code page, and the
# table generators come from a build for the build machine.

if(NOT CMAKE_CROSSCOMPILING)
  message(FATAL_ERROR "The Windows build is a cross build: configure it with scripts/build-windows.sh")
endif()

# No Qt window (Qt for Windows is not in Debian; window_win/ is the native one).
set(QUARNEL_BUILD_GUI OFF CACHE BOOL "" FORCE)

# Nothing but the system's own DLLs is needed beside our files: the C, C++ and threads runtimes
# are linked in, and so is every library found (their static archives, never an import library).
add_link_options(-static -static-libgcc -static-libstdc++)
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# The ROM checks link Debian's Windows builds of zlib and libgcrypt, and libzip, which Debian
# builds for Linux only: scripts/windows_deps.sh cross-builds it from Debian's source package
# into QUARNEL_WINDOWS_DEPS (scripts/build-windows.sh runs it first).
set(QUARNEL_WINDOWS_DEPS ${CMAKE_BINARY_DIR}/deps CACHE PATH "Where scripts/windows_deps.sh installed libzip")
if(QUARNEL_ROM_CHECKS)
  if(NOT EXISTS ${QUARNEL_WINDOWS_DEPS}/libzip.stamp)
    message(FATAL_ERROR "libzip for Windows is not in ${QUARNEL_WINDOWS_DEPS}: build it with "
                        "scripts/windows_deps.sh ${QUARNEL_WINDOWS_DEPS} (scripts/build-windows.sh does), "
                        "or configure with -DQUARNEL_ROM_CHECKS=OFF")
  endif()
  set(libzip_DIR ${QUARNEL_WINDOWS_DEPS}/lib/cmake/libzip CACHE PATH "" FORCE)
endif()
# Programs find quarnel.dll beside themselves: every program and DLL goes into bin/.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
# windows.h without its min and max macros and rarely used parts; a 64-bit off_t; the C99
# printf formats of mingw-w64's own stdio, as on Linux.
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _FILE_OFFSET_BITS=64 __USE_MINGW_ANSI_STDIO=1)

# lexgen, yaccgen and tablepack run during the build, so they are the build machine's programs: imported
# from a build of this project for it (QUARNEL_HOST_TOOLS, written there as host_tools.cmake).
set(QUARNEL_HOST_TOOLS "" CACHE FILEPATH "host_tools.cmake of a build for the build machine")
if(NOT EXISTS "${QUARNEL_HOST_TOOLS}")
  message(FATAL_ERROR "QUARNEL_HOST_TOOLS must name the host_tools.cmake of a native build "
                      "(scripts/build-windows.sh makes one)")
endif()
include(${QUARNEL_HOST_TOOLS})
set_target_properties(lexgen yaccgen tablepack PROPERTIES IMPORTED_GLOBAL ON)

# GoogleTest built from Debian's source package (googletest) with the cross compiler, without
# our warning flags: it is not our code.
set(googletest_source /usr/src/googletest CACHE PATH "GoogleTest's source tree")
get_directory_property(our_options COMPILE_OPTIONS)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${googletest_source} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${our_options}")
# GoogleTest names its targets GTest::gtest and GTest::gtest_main itself.

# Under wine every process start costs a good fraction of a second, so a suite runs as one test
# (one process) instead of one process per test case.
# Suites run with the programs' manifest, so their narrow paths are UTF-8 as the programs' are.
function(gtest_discover_tests target)
  quarnel_windows_program(${target})
  add_test(NAME ${target} COMMAND ${target})
  set_tests_properties(${target} PROPERTIES TIMEOUT 300)
endfunction()

set(windows_dir ${PROJECT_SOURCE_DIR}/windows)

# Gives the program `target` the manifest (UTF-8 code page, long paths) and a UTF-8 console.
function(quarnel_windows_program target)
  target_sources(${target} PRIVATE ${windows_dir}/program.rc ${windows_dir}/console_utf8.cc)
  set_property(SOURCE ${windows_dir}/program.rc APPEND PROPERTY OBJECT_DEPENDS ${windows_dir}/program.manifest)
endfunction()

# Gives the program or DLL `target` its version information (windows/version.rc.in): the
# project's version, LICENSE's copyright, and `description` as what Explorer and the task
# manager name it by.
function(quarnel_version_resource target description)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    set(file_type VFT_DLL)
    set(file_name ${target}.dll)
  else()
    set(file_type VFT_APP)
    set(file_name ${target}.exe)
  endif()
  set(internal_name ${target})
  # FILEVERSION has four numbers; a part project() was not given is 0.
  set(version_numbers "")
  foreach(part MAJOR MINOR PATCH TWEAK)
    if(PROJECT_VERSION_${part} STREQUAL "")
      list(APPEND version_numbers 0)
    else()
      list(APPEND version_numbers ${PROJECT_VERSION_${part}})
    endif()
  endforeach()
  list(JOIN version_numbers "," version_numbers)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${windows_dir}/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

# Installs the command-line program `target` into bin/, beside quarnel.dll; it takes "/?" as
# --help (windows/help_switch.cc, put in front of its main).
function(quarnel_install_program target)
  quarnel_windows_program(${target})
  target_sources(${target} PRIVATE ${windows_dir}/help_switch.cc)
  target_link_options(${target} PRIVATE -Wl,--wrap=main)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# Manual pages and shell completions are a Linux matter; the programs' --help texts go into
# the download instead.
function(quarnel_man_page source)
endfunction()
function(quarnel_shell_completions program)
endfunction()

# quarnel.dll: no "lib" prefix, the import library quarnel.lib, exactly the exports that
# DEF_FILE lists, undecorated; every build checks the DLL's export table with objdump -p.
function(quarnel_windows_library target def_file)
  target_sources(${target} PRIVATE ${def_file})
  set_target_properties(${target} PROPERTIES PREFIX "" IMPORT_PREFIX "" IMPORT_SUFFIX ".lib")
  target_link_options(${target} PRIVATE -Wl,--no-undefined)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DLISTER=objdump -DTOOL=${CMAKE_OBJDUMP} -DLIBRARY=$<TARGET_FILE:${target}>
            -DDEF_FILE=${def_file} -P ${PROJECT_SOURCE_DIR}/cmake/check_exports.cmake
    COMMENT "Checking the export table of $<TARGET_FILE_NAME:${target}>"
    VERBATIM)
endfunction()
