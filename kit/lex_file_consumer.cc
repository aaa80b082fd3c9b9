/*
 * Loads raw bytes into a page buffer and turns them in place into the text the lexer reads. Both
 * readAll, which the constructor feeds through a callback, and fromBytes allocate one spare byte,
 * fill the buffer and finish with prepare, which sets size_. A failed read never gets that far, so
 * its text stays empty.
 */
#include "lex_file_consumer.h"

#include <cstring>
#include <new>

namespace {

constexpr unsigned char kCarriageReturn = 0x0D;
constexpr unsigned char kLineFeed = 0x0A;
constexpr unsigned char kEndOfText = 0x1A;

}  // namespace

void SSLexFileConsumer::readAll(
    const char* path, std::size_t expected,
    const std::function<long long(unsigned char* into, std::size_t want, long* error)>& readSome) {
  // One byte more than the text can need, for the line feed that completes a last line.
  data_ = SSPages(expected + 1);
  if (!data_.data()) {
    error_.raiseForPath("SSLex0104e: Not enough memory to read file", path, static_cast<long>(expected));
    return;
  }
  std::size_t got = 0;
  while (got < expected) {
    long error = 0;
    const long long n = readSome(data_.data() + got, expected - got, &error);
    if (n < 0) {
      error_.raiseForPath("SSLex0102e: Invalid file length or read error", path, error);
      data_ = SSPages();
      return;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // An `expected` of 0 ends here too, so an empty file is an error with number 0, while fromBytes
  // accepts empty input.
  if (got == 0) {
    error_.raiseForPath("SSLex0102e: Invalid file length or read error", path, 0L);
    data_ = SSPages();
    return;
  }
  prepare(got);
}

SSLexFileConsumer SSLexFileConsumer::fromBytes(std::string_view raw) {
  SSLexFileConsumer consumer;
  consumer.data_ = SSPages(raw.size() + 1);
  if (!consumer.data_.data()) throw std::bad_alloc();
  std::memcpy(consumer.data_.data(), raw.data(), raw.size());
  consumer.prepare(raw.size());
  return consumer;
}

// Cuts at 0x1A first, so nothing behind it is moved. The bytes a CR LF b 0x1A c are cut to 4,
// shrink to a LF b and end as a LF b LF, size_ 4.
void SSLexFileConsumer::prepare(std::size_t rawSize) {
  unsigned char* text = data_.data();
  if (const void* stop = std::memchr(text, kEndOfText, rawSize)) {
    rawSize = static_cast<std::size_t>(static_cast<const unsigned char*>(stop) - text);
  }
  // Carriage returns stand at line ends, if at all: the text between them moves down a run at a
  // time, each run found with memchr.
  std::size_t out = rawSize;
  if (const void* first = std::memchr(text, kCarriageReturn, rawSize)) {
    out = static_cast<std::size_t>(static_cast<const unsigned char*>(first) - text);
    std::size_t in = out;
    while (in < rawSize) {
      if (text[in] == kCarriageReturn) {
        ++in;
        continue;
      }
      const void* next = std::memchr(text + in, kCarriageReturn, rawSize - in);
      const std::size_t stop = next ? static_cast<std::size_t>(static_cast<const unsigned char*>(next) - text) : rawSize;
      // The ranges can overlap, as `out` trails `in` only by the carriage returns dropped so far.
      std::memmove(text + out, text + in, stop - in);
      out += stop - in;
      in = stop;
    }
  }
  // Fits even when nothing was dropped, thanks to the spare byte; input of carriage returns alone
  // stays empty.
  if (out > 0 && text[out - 1] != kLineFeed) text[out++] = kLineFeed;
  size_ = out;
}
