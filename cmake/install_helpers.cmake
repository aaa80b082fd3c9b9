# How the programs and their manual pages are installed.

# The directories the dynamic linker searches without being told.
set(quarnel_system_library_dirs ${CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES} ${CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES})

# Installs the program `target` into bin/, as part of the install component `component`. In any prefix it finds libquarnel through a search
# path relative to itself ($ORIGIN/../lib); where that library directory is one the dynamic
# linker searches anyway (a /usr install, as in the Debian package), the path is dropped again
# at install time, since the prefix is only known then.
#
# The program is built with both paths, the installed one first and then the loader's build
# folder, and the build folder's is cut off at install. Letting CMake swap a build-tree path for
# the install path instead would pad the build-tree path with empty entries, which the dynamic
# linker reads as the current directory.
function(quarnel_install_program target component)
  file(RELATIVE_PATH to_library ${CMAKE_CURRENT_BINARY_DIR} ${PROJECT_BINARY_DIR}/loader)
  set(installed "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  set(built "$ORIGIN/${to_library}")
  set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "${installed};${built}")
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
  string(REPLACE "$" "\\$" installed_text "${installed}")
  string(REPLACE "$" "\\$" built_text "${built}")
  install(CODE "
    set(program \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${target}>\")
    set(system_library_dirs \"${quarnel_system_library_dirs}\")
    list(FIND system_library_dirs \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}\" found)
    if(found GREATER -1)
      file(RPATH_REMOVE FILE \"\${program}\")
    else()
      file(RPATH_CHANGE FILE \"\${program}\" OLD_RPATH \"${installed_text}:${built_text}\"
           NEW_RPATH \"${installed_text}\")
    endif()" COMPONENT ${component})
endfunction()

find_program(SCDOC scdoc REQUIRED)

# Installs the completions of the program `program` for bash, zsh and fish, found beside its
# source as PROGRAM.bash, PROGRAM.zsh and PROGRAM.fish, where each shell looks for them.
function(quarnel_shell_completions program component)
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  install(FILES ${dir}/${program}.bash RENAME ${program}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT ${component})
  install(FILES ${dir}/${program}.zsh RENAME _${program}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions COMPONENT ${component})
  install(FILES ${dir}/${program}.fish
          DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d COMPONENT ${component})
endfunction()

set(quarnel_man_glyphs ${CMAKE_CURRENT_LIST_DIR}/man_glyphs.roff)

# Turns the scdoc source `NAME.SECTION.scd` into the gzipped manual page NAME.SECTION.gz and
# installs it under share/man/manSECTION, as part of the install component `component`. The
# page gets ASCII stand-ins for its symbols, for terminals without UTF-8.
function(quarnel_man_page source component)
  get_filename_component(page ${source} NAME_WLE)
  string(REGEX MATCH "[0-9]$" section ${page})
  set(roff ${CMAKE_CURRENT_BINARY_DIR}/${page})
  add_custom_command(
    OUTPUT ${roff}.gz
    COMMAND sh -c "\"$0\" < \"$1\" > \"$3.scdoc\" && sed \"/^\\.TH /r $2\" \"$3.scdoc\" > \"$3\""
            ${SCDOC} ${CMAKE_CURRENT_SOURCE_DIR}/${source} ${quarnel_man_glyphs} ${roff}
    COMMAND gzip -9nf ${roff}
    DEPENDS ${source} ${quarnel_man_glyphs}
    COMMENT "Manual page ${page}"
    VERBATIM)
  add_custom_target(man-${page} ALL DEPENDS ${roff}.gz)
  install(FILES ${roff}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
endfunction()
