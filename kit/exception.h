// Errors of the lexer and parser runtime: recorded in the object that found them, or thrown.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

/// Thrown for a runtime error while the process-wide throw switch is on.
class SSException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Process-wide exception settings of the runtime, made on first use.
class SSExceptionInfo {
 public:
  /// Returns the one instance for the process.
  static SSExceptionInfo& instance();

  /// With the switch on (the default) runtime errors are thrown as SSException; with it off
  /// they are only recorded in the object that found them.
  void setThrow(bool on) { throwing_ = on; }
  bool throwing() const { return throwing_; }

 private:
  SSExceptionInfo() = default;
  bool throwing_ = true;
};

/// Returns the longest start of `text` of at most `maxBytes` bytes that does not end inside a
/// UTF-8 character.
std::string_view SSCutUtf8(std::string_view text, std::size_t maxBytes);

/// Returns `text` when it has at most `maxBytes` bytes; else its start and its end joined by
/// "…" in at most `maxBytes` bytes, cut only between UTF-8 characters.
std::string SSShortenMiddle(std::string_view text, std::size_t maxBytes);

/// The first error a runtime object found. Texts are cut to kMaxLength bytes, never inside a
/// UTF-8 character.
class SSErrorRecord {
 public:
  static constexpr std::size_t kMaxLength = 127;

  /// Returns true once an error has been recorded.
  bool failed() const { return failed_; }
  /// Returns the text of the first error, or an empty text when there was none.
  const std::string& text() const { return text_; }

  /// Records a printf-style error text unless one is recorded already; then throws it as an
  /// SSException when the throw switch is on.
  void raise(const char* format, ...) __attribute__((format(printf, 2, 3)));

  /// Records "WHAT, PATH, NUMBER" like raise(), with the path shortened in its middle so that
  /// the number at the end survives the cut to kMaxLength.
  void raiseForPath(const char* what, const char* path, long number);

 private:
  bool failed_ = false;
  std::string text_;
};
