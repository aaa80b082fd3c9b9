#include "exception.h"

#include <cstdarg>
#include <cstdio>

SSExceptionInfo& SSExceptionInfo::instance() {
  static SSExceptionInfo info;
  return info;
}

void SSErrorRecord::raise(const char* format, ...) {
  char buffer[kMaxLength + 1];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (!failed_) {
    failed_ = true;
    text_ = buffer;
  }
  if (SSExceptionInfo::instance().throwing()) throw SSException(buffer);
}
