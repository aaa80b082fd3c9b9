#include "load_explain.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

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
  return end == rest.c_str() ? -1 : value;
}

}  // namespace

std::string explainLoaderMessage(const std::string& loaderMessage) {
  const std::string_view message = loaderMessage;
  if (startsWith(message, "SSLex0101e:")) return readerErrorReason(trailingNumber(message));
  if (startsWith(message, "SSLex0102e:")) {
    const long error = trailingNumber(message);
    return error == 0 ? "the file is empty" : readerErrorReason(error);
  }
  if (startsWith(message, "SSLex0104e:")) return "the file is too large to read into memory";
  if (startsWith(message, "SSLex0105e:")) {
    const long line = numberAfter(message, "Line ");
    if (line == 1) return "not a text file of records (S-records or Intel HEX)";
    return "line " + std::to_string(line) +
           " holds a character that cannot stand there (an S2 or S4 record, a lower-case s, a "
           "blank inside a record, or binary bytes)";
  }
  if (startsWith(message, "SSYacc0106e:")) return "the text ends inside a record, or holds no record at all";
  if (message == "Parse error.")
    return "a line is not a whole record: it breaks off after its count and address";
  if (message == "Bad Header checksum." || message == "Bad Data checksum." ||
      message == "Bad 32 bit Data checksum.") {
    return "a record's checksum or length does not fit its bytes: the file is damaged or was "
           "changed by hand";
  }
  return {};
}

}  // namespace varnick
