// The input reader of the lexer: the whole file in memory, as single-byte text.
#pragma once

#include <cerrno>
#include <cstddef>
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
  void prepare(std::size_t rawSize);

  SSPages data_;
  std::size_t size_ = 0;
  SSErrorRecord error_;
};
