/*
 * Matches the loader's message against the texts from quarnel.h, by prefix where details follow
 * and by equality where the text is fixed, and returns words for a person. The details come from
 * the message itself: the system's error number from its end, the line from after "Line ". A text
 * that matches nothing gives an empty string, and the overload that takes a line passes that on,
 * so a line number is not shown without an explanation.
 */
#include "load_explain.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "quarnel.h"
#include "system_reason.h"

namespace varnick {
namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

/// Returns the number that ends `message` after its last ", ", or -1 when it ends otherwise.
/// The path before it may hold commas, or be shortened, so only the end is read.
long trailingNumber(std::string_view message) {
  const std::size_t comma = message.rfind(", ");
  if (comma == std::string_view::npos) return -1;
  const std::string digits(message.substr(comma + 2));
  // Nine digits fit a long even where it has 32 bits, so strtol cannot overflow; a longer number
  // gives -1, as other text does.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9)
    return -1;
  return std::strtol(digits.c_str(), nullptr, 10);
}

/// Returns the number after `label` in `message` ("Line 3" gives 3), or -1.
long numberAfter(std::string_view message, std::string_view label) {
  const std::size_t at = message.find(label);
  if (at == std::string_view::npos) return -1;
  const std::string rest(message.substr(at + label.size()));
  char* end = nullptr;
  const long value = std::strtol(rest.c_str(), &end, 10);
  // strtol leaves `end` at the start when it found no number, which tells a missing number from a
  // real 0.
  return end == rest.c_str() ? -1 : value;
}

}  // namespace

std::string explainLoaderMessage(const std::string& loaderMessage) {
  const std::string_view message = loaderMessage;
  if (startsWith(message, QUARNEL_OPEN_ERROR)) return readerErrorReason(trailingNumber(message));
  if (startsWith(message, QUARNEL_READ_ERROR)) {
    const long error = trailingNumber(message);
    // The loader reports an empty file as a read error with number 0.
    return error == 0 ? "the file is empty" : readerErrorReason(error);
  }
  if (startsWith(message, QUARNEL_MEMORY_ERROR)) return "the file is too large to read into memory";
  if (startsWith(message, QUARNEL_INVALID_TOKEN)) {
    const long line = numberAfter(message, "Line ");
    // The message ends with the characters read for the token that failed.
    const std::size_t comma = message.rfind(", ");
    const std::string_view read =
        comma == std::string_view::npos ? std::string_view() : message.substr(comma + 2);
    if (startsWith(read, "S2") || startsWith(read, "S4")) {
      return "line " + std::to_string(line) + " is an " + std::string(read.substr(0, 2)) +
             " record, which is not read: only S1 and S3 records carry data here (have the file "
             "written with 16-bit or 32-bit addresses)";
    }
    if (line == 1) return "not a text file of records (S-records or Intel HEX)";
    return "line " + std::to_string(line) +
           " holds a character that cannot stand there (an S2 or S4 record, a lower-case s, a "
           "blank inside a record, or binary bytes)";
  }
  if (message == QUARNEL_END_IN_RECORD) return "the text ends inside a record, or holds no record at all";
  if (message == QUARNEL_PARSE_ERROR)
    return "a line is not a whole record: it breaks off after its count and address";
  if (message == QUARNEL_BAD_HEADER_CHECKSUM || message == QUARNEL_BAD_DATA_CHECKSUM ||
      message == QUARNEL_BAD_32BIT_DATA_CHECKSUM) {
    return "a record's checksum or length does not fit its bytes: the file is damaged or was "
           "changed by hand";
  }
  return {};
}

std::string explainLoaderMessage(const std::string& loaderMessage, long line) {
  std::string explanation = explainLoaderMessage(loaderMessage);
  if (line <= 0 || explanation.empty() || startsWith(explanation, "line ")) return explanation;
  return "line " + std::to_string(line) + ": " + explanation;
}

}  // namespace varnick
