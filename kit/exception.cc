#include "exception.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

/// A UTF-8 character is at most four bytes: a lead byte and up to three continuation bytes.
constexpr std::size_t kMaxContinuationBytes = 3;

bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // "…"

/// Returns where the character that byte `i` of `text` belongs to begins: `i` itself unless it
/// is a continuation byte that a lead byte at most three bytes before it begins. Continuation
/// bytes without such a lead byte are no character and stand on their own.
std::size_t characterStart(std::string_view text, std::size_t i) {
  std::size_t start = i;
  for (std::size_t back = 0; back < kMaxContinuationBytes && start > 0 && isContinuation(text[start]); ++back) {
    --start;
  }
  return isContinuation(text[start]) ? i : start;
}

}  // namespace

SSExceptionInfo& SSExceptionInfo::instance() {
  static SSExceptionInfo info;
  return info;
}

std::string_view SSCutUtf8(std::string_view text, std::size_t maxBytes) {
  return text.size() <= maxBytes ? text : text.substr(0, characterStart(text, maxBytes));
}

std::string SSShortenMiddle(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  if (maxBytes < kEllipsis.size()) return std::string(SSCutUtf8(text, maxBytes));
  // The end usually names the file, so it gets the odd byte.
  const std::size_t room = maxBytes - kEllipsis.size();
  const std::string_view head = SSCutUtf8(text, room / 2);
  std::size_t tailStart = text.size() - (room - room / 2);
  if (tailStart < text.size() && characterStart(text, tailStart) != tailStart) {
    while (tailStart < text.size() && isContinuation(text[tailStart])) ++tailStart;
  }
  return std::string(head) + std::string(kEllipsis) + std::string(text.substr(tailStart));
}

void SSErrorRecord::raise(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  std::vector<char> buffer(length > 0 ? static_cast<std::size_t>(length) + 1 : 1, '\0');
  std::vsnprintf(buffer.data(), buffer.size(), format, args);
  va_end(args);
  const std::string text(SSCutUtf8(buffer.data(), kMaxLength));
  if (!failed_) {
    failed_ = true;
    text_ = text;
  }
  if (SSExceptionInfo::instance().throwing()) throw SSException(text);
}

void SSErrorRecord::raiseForPath(const char* what, const char* path, long number) {
  const int fixed = std::snprintf(nullptr, 0, "%s, , %ld", what, number);
  const std::size_t room = fixed > 0 && static_cast<std::size_t>(fixed) < kMaxLength ? kMaxLength - fixed : 0;
  raise("%s, %s, %ld", what, SSShortenMiddle(path, room).c_str(), number);
}
