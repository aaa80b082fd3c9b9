// Large buffers straight from the system (on Linux on 2 MiB pages where it offers them).
#pragma once

#include <cstddef>

/// A block of memory for a buffer that is filled once (a whole input file, the image). Blocks of
/// 64 KiB and more are mapped from the system and populated in one call, so filling them takes
/// no fault per 4 KiB page; from 2 MiB on they are aligned to 2 MiB and advised onto huge
/// pages (below that, a huge page would hold more memory than the block needs). The last such
/// block released (up to 8 MiB) is kept for the next, so repeated loads fault on nothing.
/// Smaller blocks come from the heap, which reuses its memory as well.
/// The bytes are not initialised.
class SSPages {
 public:
  SSPages() = default;
  /// Gets `size` bytes; data() is null when the system has no memory for them or size is 0.
  explicit SSPages(std::size_t size);
  ~SSPages();
  SSPages(SSPages&& other) noexcept;
  SSPages& operator=(SSPages&& other) noexcept;
  SSPages(const SSPages&) = delete;
  SSPages& operator=(const SSPages&) = delete;

  /// Returns the first byte, or nullptr when nothing is mapped.
  unsigned char* data() const { return data_; }
  /// Returns the number of bytes asked for, or 0 when nothing is mapped.
  std::size_t size() const { return size_; }

 private:
  void mapHuge(std::size_t size);
  void release();

  unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t mapped_ = 0;  ///< length of the mapping; 0 for a block from the heap
};
