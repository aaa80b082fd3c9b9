/* quarnel: loads one S-record or Intel HEX file into a 2 MiB memory image.
 * SPDX-License-Identifier: MIT
 *
 * Link with -lquarnel (pkg-config: quarnel; CMake: find_package(quarnel CONFIG), target
 * quarnel::quarnel). The library exports these two functions and nothing else.
 *
 * There is one image per process, addresses 0x000000 to 0x1FFFFF. It is made when the library
 * is loaded into the process, with every byte 0xFF, and lives until the library is unloaded;
 * every program and library in the process that uses quarnel shares it.
 *
 * Calls must not overlap: the library takes no locks and starts no threads. A program that
 * calls from more than one thread serialises the calls itself, and does not read the image
 * while a load runs (it would see a partly loaded image). */
#ifndef QUARNEL_H
#define QUARNEL_H

/* Size of the image in bytes: addresses 0 to QUARNEL_IMAGE_SIZE - 1. */
#define QUARNEL_IMAGE_SIZE 0x200000UL

/* What ParseMotorolaFile answers. A load that worked answers exactly QUARNEL_OK. */
#define QUARNEL_OK "OK"
/* A record that is wrong ends the load with one of these whole texts. */
#define QUARNEL_BAD_HEADER_CHECKSUM "Bad Header checksum."
#define QUARNEL_BAD_DATA_CHECKSUM "Bad Data checksum."
#define QUARNEL_BAD_32BIT_DATA_CHECKSUM "Bad 32 bit Data checksum."
#define QUARNEL_PARSE_ERROR "Parse error."
/* A file that cannot be read, or text that is not records, gets a text that starts with one of
 * these; ", " and the path, line or number it is about follow. */
#define QUARNEL_OPEN_ERROR "SSLex0101e: Error opening file"
#define QUARNEL_READ_ERROR "SSLex0102e: Invalid file length or read error"
#define QUARNEL_MEMORY_ERROR "SSLex0104e: Not enough memory to read file"
#define QUARNEL_INVALID_TOKEN "SSLex0105e: Invalid token"
/* The whole text when the input ends inside a record or holds no record. */
#define QUARNEL_END_IN_RECORD "SSYacc0106e: Error token failed, eof"
/* The number that ends a QUARNEL_OPEN_ERROR text for a path that names neither a regular file
 * nor a directory (a device, a FIFO, a socket): EINVAL, from <errno.h> (included here, so that
 * the macro works wherever quarnel.h does); on Windows (a device name such as NUL or COM1) 87,
 * ERROR_INVALID_PARAMETER. Every other number there is the system's error number for the
 * open: errno, or on Windows GetLastError(). */
#ifdef _WIN32
#define QUARNEL_NOT_REGULAR_FILE 87
#else
#include <errno.h>
#define QUARNEL_NOT_REGULAR_FILE EINVAL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Blanks the image to 0xFF and loads the file at `path` into it, in file order.
 *
 * Returns "OK" when the whole file loaded, else a text that says why the load failed: a
 * checksum or a record that is wrong ("Bad Data checksum.", "Parse error.", ...), a file that
 * cannot be opened or read, or text that is not records. Test for success with
 * strcmp(text, "OK") == 0. After a failure the image keeps what the lines before it stored.
 *
 * The text belongs to the library: do not free or change it. It stays valid until the next
 * call of ParseMotorolaFile, which may overwrite it; copy it to keep it longer.
 *
 * A failed load also beeps: it writes a BEL character (0x07) to the process's controlling
 * terminal, /dev/tty, when the process has one (twice for a wrong S-record checksum), whatever
 * the caller's standard output and error are. A program without a controlling terminal (a
 * daemon, a service, `setsid`) hears nothing. */
const char* ParseMotorolaFile(const char* path);

/* Returns a pointer to the image byte at `address`, or a null pointer when `address` is
 * above 0x1FFFFF (or when the image could not be made at all).
 *
 * The bytes from `address` up to 0x1FFFFF may be read through it; do not write through it.
 * The pointer stays valid while the library is loaded, but the bytes it shows belong to the
 * last load: every later ParseMotorolaFile blanks and refills them. */
const unsigned char* ReadDataArray(unsigned long address);

#ifdef __cplusplus
}
#endif

#endif
