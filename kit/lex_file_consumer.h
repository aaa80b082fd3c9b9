// The input reader of the lexer: the whole file in memory, as single-byte text.
#pragma once

#include <cerrno>
#include <cstddef>
#include <functional>
#include <string_view>

#include "exception.h"
#include "pages.h"

/// The number an open failure ends with for a path that is neither a regular file nor a
/// directory (a device, a FIFO, a socket; on Windows a device name such as NUL or COM1): such
/// files are not read. On Windows it is ERROR_INVALID_PARAMETER, among the system's own numbers.
#ifdef _WIN32
inline constexpr long kSSLexNotRegularFile = 87;
#else
inline constexpr long kSSLexNotRegularFile = EINVAL;
#endif

/// Reads a whole file at construction and closes it at once. The text keeps every byte as one
/// character, drops every carriage return, ends at the first 0x1A, and a non-empty text that does
/// not end in a line feed gets one, so its last line is complete.
class SSLexFileConsumer {
 public:
  /// Reads the file at `path` (on Windows in the process's ANSI code page). On failure the text
  /// is empty and error() says why, with the system's error number.
  explicit SSLexFileConsumer(const char* path);

  /// Helper ctor useful for tests: takes `raw` as if it were the file's content.
  static SSLexFileConsumer fromBytes(std::string_view raw);

  /// Returns the prepared text.
  std::string_view text() const { return {reinterpret_cast<const char*>(data_.data()), size_}; }
  const SSErrorRecord& error() const { return error_; }

 private:
  SSLexFileConsumer() = default;
  /// Reads the `expected` bytes of the open file at `path` through `readSome`, which reads at
  /// most `want` bytes to `into` and returns how many (0 at the end), or -1 with the system's
  /// error number in *error. The file may shrink meanwhile: whatever it still has is taken.
  /// Raises the reader's error when there is no memory, a read fails or nothing was read.
  void readAll(const char* path, std::size_t expected,
               const std::function<long long(unsigned char* into, std::size_t want, long* error)>& readSome);
  void prepare(std::size_t rawSize);

  SSPages data_;
  std::size_t size_ = 0;
  SSErrorRecord error_;
};
