# Loaded by cpack before it builds the packages: unless SOURCE_DATE_EPOCH is set already, every
# timestamp in the packages is the date of the latest packaging/changelog entry, so that two
# builds of the same tree give the same packages byte for byte.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND dpkg-parsechangelog --file ${CPACK_VARNICK_CHANGELOG} --show-field Timestamp
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()
