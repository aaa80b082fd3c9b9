// What both platforms' buffers share: moving a buffer, and giving it back at the end. Getting
// and releasing its memory is each platform's own (pages_posix.cc, pages_win.cc).
#include "pages.h"

#include <utility>

SSPages::~SSPages() { release(); }

SSPages::SSPages(SSPages&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

SSPages& SSPages::operator=(SSPages&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
  }
  return *this;
}
