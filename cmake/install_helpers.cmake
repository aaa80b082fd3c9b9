# How the programs and their manual pages are installed.

# The directories the dynamic linker searches without being told.
set(quarnel_system_library_dirs ${CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES} ${CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES})

# Installs the program `target` into bin/. In any prefix it finds libquarnel through a search
# path relative to itself ($ORIGIN/../lib); where that library directory is one the dynamic
# linker searches anyway (a /usr install, as in the Debian package), the path is dropped again
# at install time, since the prefix is only known then.
function(quarnel_install_program target)
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(CODE "
    set(system_library_dirs \"${quarnel_system_library_dirs}\")
    list(FIND system_library_dirs \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}\" found)
    if(found GREATER -1)
      file(RPATH_REMOVE FILE
           \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${target}>\")
    endif()")
endfunction()

find_program(SCDOC scdoc REQUIRED)

# Turns the scdoc source `NAME.SECTION.scd` into the gzipped manual page NAME.SECTION.gz and
# installs it under share/man/manSECTION.
function(quarnel_man_page source)
  get_filename_component(page ${source} NAME_WLE)
  string(REGEX MATCH "[0-9]$" section ${page})
  set(roff ${CMAKE_CURRENT_BINARY_DIR}/${page})
  add_custom_command(
    OUTPUT ${roff}.gz
    COMMAND sh -c "exec \"$0\" < \"$1\" > \"$2\"" ${SCDOC} ${CMAKE_CURRENT_SOURCE_DIR}/${source} ${roff}
    COMMAND gzip -9nf ${roff}
    DEPENDS ${source}
    COMMENT "Manual page ${page}"
    VERBATIM)
  add_custom_target(man-${page} ALL DEPENDS ${roff}.gz)
  install(FILES ${roff}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()
