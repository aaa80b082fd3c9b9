/* quarnel: loads one S-record or Intel HEX file into a 2 MiB memory image.
 *
 * The library owns one image per process, addresses 0x000000 to 0x1FFFFF, every byte 0xFF
 * until a file gives it. Calls must not overlap: the library takes no locks. */
#ifndef QUARNEL_H
#define QUARNEL_H

/* Size of the image in bytes: addresses 0 to QUARNEL_IMAGE_SIZE - 1. */
#define QUARNEL_IMAGE_SIZE 0x200000UL

#ifdef __cplusplus
extern "C" {
#endif

/* Blanks the image to 0xFF and loads the file at `path` into it.
 * Returns "OK" on success, else a text that says why the load failed. The text is static
 * storage of the library: do not free or change it, and compare it with "OK" at once. */
const char* ParseMotorolaFile(const char* path);

/* Returns a pointer to the image byte at `address`, or a null pointer when `address` is
 * above 0x1FFFFF. The bytes from `address` up to 0x1FFFFF may be read through it; it stays
 * valid while the library is loaded, and every later load blanks and refills them. */
const unsigned char* ReadDataArray(unsigned long address);

#ifdef __cplusplus
}
#endif

#endif
