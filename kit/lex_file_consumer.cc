#include "lex_file_consumer.h"

#include <cstring>
#include <new>

namespace {

constexpr unsigned char kCarriageReturn = 0x0D;
constexpr unsigned char kLineFeed = 0x0A;
constexpr unsigned char kEndOfText = 0x1A;

}  // namespace

SSLexFileConsumer SSLexFileConsumer::fromBytes(std::string_view raw) {
  SSLexFileConsumer consumer;
  consumer.data_ = SSPages(raw.size() + 1);
  if (!consumer.data_.data()) throw std::bad_alloc();
  std::memcpy(consumer.data_.data(), raw.data(), raw.size());
  consumer.prepare(raw.size());
  return consumer;
}

void SSLexFileConsumer::prepare(std::size_t rawSize) {
  unsigned char* text = data_.data();
  if (const void* stop = std::memchr(text, kEndOfText, rawSize)) {
    rawSize = static_cast<std::size_t>(static_cast<const unsigned char*>(stop) - text);
  }
  // Carriage returns are rare outside line ends; skip to the first one before compacting.
  std::size_t out = 0;
  if (const void* first = std::memchr(text, kCarriageReturn, rawSize)) {
    out = static_cast<std::size_t>(static_cast<const unsigned char*>(first) - text);
    for (std::size_t in = out; in < rawSize; ++in) {
      if (text[in] != kCarriageReturn) text[out++] = text[in];
    }
  } else {
    out = rawSize;
  }
  if (out > 0 && text[out - 1] != kLineFeed) text[out++] = kLineFeed;
  size_ = out;
}
