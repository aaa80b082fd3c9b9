// Errors of the lexer and parser runtime: recorded in the object that found them, or thrown.
#pragma once

#include <stdexcept>
#include <string>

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

/// The first error a runtime object found. Texts are cut to kMaxLength characters.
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

 private:
  bool failed_ = false;
  std::string text_;
};
