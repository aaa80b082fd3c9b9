# Run by CPack after it built the packages, on each package that needs it:
# - Adds the Multi-Arch field that CPACK_DEBIAN_<COMPONENT>_PACKAGE_MULTIARCH asks for, which
#   this CPack cannot write itself.
# - Takes the postinst and postrm that CPack adds to a package holding a shared library, which
#   only call ldconfig. The library package's ldconfig trigger (packaging/triggers) has dpkg run
#   ldconfig once after all installs and removals, so the scripts are redundant.
# The package is built again with dpkg-deb, which takes its timestamps from SOURCE_DATE_EPOCH
# as CPack does (source_date_epoch.cmake), so the result stays reproducible.
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${component} COMPONENT)
  set(multiarch_of_${CPACK_DEBIAN_${COMPONENT}_PACKAGE_NAME} "${CPACK_DEBIAN_${COMPONENT}_PACKAGE_MULTIARCH}")
endforeach()

foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND dpkg-deb --field ${deb} Package OUTPUT_VARIABLE package
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(multiarch "${multiarch_of_${package}}")
  set(tree ${deb}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb --raw-extract ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  set(changed OFF)

  if(multiarch)
    # A line feed in front, so that every field, the first too, starts after one.
    file(READ ${tree}/DEBIAN/control control)
    set(control "\n${control}")
    if(control MATCHES "\nMulti-Arch:" OR NOT control MATCHES "\nArchitecture:")
      message(FATAL_ERROR "${deb}: its control file has a Multi-Arch field already, or no Architecture")
    endif()
    string(REGEX REPLACE "(\nArchitecture: [^\n]*\n)" "\\1Multi-Arch: ${multiarch}\n" control "${control}")
    string(SUBSTRING "${control}" 1 -1 control)
    file(WRITE ${tree}/DEBIAN/control "${control}")
    set(changed ON)
  endif()

  if(EXISTS ${tree}/DEBIAN/triggers)
    foreach(script postinst postrm)
      if(NOT EXISTS ${tree}/DEBIAN/${script})
        continue()
      endif()
      file(READ ${tree}/DEBIAN/${script} text)
      if(NOT text MATCHES "^#!/bin/sh\n+set -e\n+if \\[ \"\\$1\" = \"(configure|remove)\" \\]; then\n\tldconfig\nfi\n*$")
        message(FATAL_ERROR "${deb}: its ${script} does more than call ldconfig:\n${text}")
      endif()
      file(REMOVE ${tree}/DEBIAN/${script})
      set(changed ON)
    endforeach()
  endif()

  if(changed)
    execute_process(COMMAND dpkg-deb --root-owner-group --build ${tree} ${deb} OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  endif()
  file(REMOVE_RECURSE ${tree})
endforeach()
