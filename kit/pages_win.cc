// Large buffers on Windows: committed pages straight from VirtualAlloc, small ones from the heap.
#include <windows.h>

#include <cstdint>
#include <new>

#include "pages.h"

namespace {

/// Buffers from this size on get pages of their own: below it the heap serves as well.
constexpr std::size_t kMapFrom = std::size_t{64} << 10;

}  // namespace

SSPages::SSPages(std::size_t size) {
  if (size == 0 || size > SIZE_MAX / 2) return;  // no system has that much to give
  if (size >= kMapFrom) {
    data_ = static_cast<unsigned char*>(::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (data_) {
      size_ = size;
      mapped_ = size;
    }
    return;
  }
  data_ = new (std::nothrow) unsigned char[size];
  if (data_) size_ = size;
}

void SSPages::release() {
  if (mapped_ > 0) {
    ::VirtualFree(data_, 0, MEM_RELEASE);
  } else {
    delete[] data_;
  }
  data_ = nullptr;
  size_ = 0;
  mapped_ = 0;
}
