/* load_example: loads one S-record or Intel HEX file with libquarnel and prints the loader's
 * answer and the 16 image bytes from an address.
 *   load_example FILE [ADDRESS]     ADDRESS in C notation (0x8000), default 0
 * Exit status 0 when the file loaded, 1 when not, 2 for a usage error. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <quarnel.h>

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: load_example FILE [ADDRESS]\n");
    return 2;
  }
  unsigned long address = 0;
  if (argc == 3) {
    char* end = NULL;
    address = strtoul(argv[2], &end, 0);
    if (*argv[2] == '\0' || *end != '\0') {
      fprintf(stderr, "load_example: not an address: %s\n", argv[2]);
      return 2;
    }
  }

  /* The text is only good until the next load, so it is used at once. */
  const char* message = ParseMotorolaFile(argv[1]);
  const int loaded = strcmp(message, "OK") == 0;
  printf("%s: %s\n", argv[1], message);

  /* The image ends at 0x1FFFFF: read no further than that. */
  const unsigned char* bytes = ReadDataArray(address);
  if (bytes == NULL) {
    fprintf(stderr, "load_example: 0x%lX is outside the image\n", address);
    return 1;
  }
  const unsigned long last = 0x1FFFFF;
  const unsigned long count = last - address + 1 < 16 ? last - address + 1 : 16;
  printf("%06lX:", address);
  for (unsigned long i = 0; i < count; ++i) printf(" %02X", bytes[i]);
  printf("\n");
  return loaded ? 0 : 1;
}
