/* Uses every name quarnel.h gives, and includes nothing else, for the tests that compile the
 * header alone as each C and C++ standard with -pedantic -Werror: a macro that needs another
 * header fails here. */
#include "quarnel.h"

int main(void) {
  const char* answers[] = {QUARNEL_OK, QUARNEL_BAD_HEADER_CHECKSUM, QUARNEL_BAD_DATA_CHECKSUM,
                           QUARNEL_BAD_32BIT_DATA_CHECKSUM, QUARNEL_PARSE_ERROR, QUARNEL_OPEN_ERROR,
                           QUARNEL_READ_ERROR, QUARNEL_MEMORY_ERROR, QUARNEL_INVALID_TOKEN,
                           QUARNEL_END_IN_RECORD};
  const unsigned long size = QUARNEL_IMAGE_SIZE;
  const int not_regular_file = QUARNEL_NOT_REGULAR_FILE;
  const char* (*load)(const char*) = ParseMotorolaFile;
  const unsigned char* (*read)(unsigned long) = ReadDataArray;
  return answers[0][0] == 'O' && size > 0 && not_regular_file != 0 && load && read ? 0 : 1;
}
