#include "pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <new>
#include <utility>

// Under AddressSanitizer every block comes from the heap, where every byte past the end is
// checked; mapped pages are only checked at their page ends.
#if defined(__SANITIZE_ADDRESS__)
#define SS_PAGES_FROM_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SS_PAGES_FROM_HEAP 1
#endif
#endif

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
#ifndef SS_PAGES_FROM_HEAP
/// Buffers from this size on are mapped: below it the heap serves as well.
constexpr std::size_t kMapFrom = std::size_t{64} << 10;
#endif
/// The largest block kept for the next buffer once it is released.
constexpr std::size_t kKeepUpTo = std::size_t{8} << 20;

std::size_t roundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

/// One released block kept mapped and populated, so that the next load of a file of about
/// the same size (the window loads the same files again and again) faults on no page.
struct KeptBlock {
  std::mutex lock;
  unsigned char* data = nullptr;
  std::size_t mapped = 0;
};

KeptBlock& keptBlock() {
  static KeptBlock* kept = new KeptBlock;  // never destroyed: blocks may be released at exit
  return *kept;
}

}  // namespace

SSPages::SSPages(std::size_t size) {
  if (size == 0 || size > SIZE_MAX / 2) return;  // no system has that much to give
#ifndef SS_PAGES_FROM_HEAP
  if (size >= kMapFrom) {
    mapHuge(size);
    return;
  }
#endif
  data_ = new (std::nothrow) unsigned char[size];
  if (data_) size_ = size;
}

void SSPages::mapHuge(std::size_t size) {
  // From 2 MiB on, 2 MiB pages, but the tail beyond the last whole one on 4 KiB pages: a huge
  // page there would hold up to 2 MiB more than the block needs.
  const bool huge = size >= kHugePage;
  const std::size_t length = roundUp(size, static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)));
  {
    KeptBlock& kept = keptBlock();
    const std::lock_guard<std::mutex> hold(kept.lock);
    if (kept.data && kept.mapped >= length) {
      data_ = std::exchange(kept.data, nullptr);
      size_ = size;
      mapped_ = std::exchange(kept.mapped, 0);
      return;
    }
  }
  // Map 2 MiB more than needed, then give back the ends so the block starts on a 2 MiB line.
  // (Blocks below 2 MiB are aligned too, which costs nothing.)
  void* p = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return;
  auto* raw = static_cast<unsigned char*>(p);
  const auto address = reinterpret_cast<std::uintptr_t>(raw);
  auto* aligned = raw + (roundUp(address, kHugePage) - address);
  if (aligned != raw) ::munmap(raw, static_cast<std::size_t>(aligned - raw));
  const std::size_t tail = static_cast<std::size_t>(raw + length + kHugePage - (aligned + length));
  if (tail > 0) ::munmap(aligned + length, tail);
  // Only advice: without huge pages, or on a kernel too old to populate, it still works.
#ifdef MADV_HUGEPAGE
  if (huge) ::madvise(aligned, length, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
  // The block is about to be filled whole: one call maps every page, instead of one fault per
  // 4 KiB page of the tail that no huge page covers.
  ::madvise(aligned, length, MADV_POPULATE_WRITE);
#endif
  data_ = aligned;
  size_ = size;
  mapped_ = length;
}

void SSPages::release() {
  if (mapped_ > 0 && mapped_ <= kKeepUpTo) {
    KeptBlock& kept = keptBlock();
    const std::lock_guard<std::mutex> hold(kept.lock);
    if (kept.data) ::munmap(kept.data, kept.mapped);
    kept.data = data_;
    kept.mapped = mapped_;
  } else if (mapped_ > 0) {
    ::munmap(data_, mapped_);
  } else {
    delete[] data_;
  }
  data_ = nullptr;
  size_ = 0;
  mapped_ = 0;
}
