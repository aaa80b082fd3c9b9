/* Uses every name quarnel.h gives, for the tests that compile the header as each C and C++
 * standard with -pedantic -Werror. */
#include <errno.h>
#include <string.h>

#include "quarnel.h"

int main(void) {
  const char* answers[] = {QUARNEL_OK, QUARNEL_BAD_HEADER_CHECKSUM, QUARNEL_BAD_DATA_CHECKSUM,
                           QUARNEL_BAD_32BIT_DATA_CHECKSUM, QUARNEL_PARSE_ERROR, QUARNEL_OPEN_ERROR,
                           QUARNEL_READ_ERROR, QUARNEL_MEMORY_ERROR, QUARNEL_INVALID_TOKEN,
                           QUARNEL_END_IN_RECORD};
  const unsigned long size = QUARNEL_IMAGE_SIZE;
  const char* (*load)(const char*) = ParseMotorolaFile;
  const unsigned char* (*read)(unsigned long) = ReadDataArray;
  return strcmp(answers[0], "OK") == 0 && size > 0 && QUARNEL_NOT_REGULAR_FILE != 0 && load && read ? 0 : 1;
}
