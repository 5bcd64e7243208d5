// Memory for the large arrays a writer fills as a glossary streams through
// (records per entry, hash tables, text): blocks of 2 MiB and more are
// aligned on huge pages and advised to be backed by them, so that filling
// tens of MiB costs a few page faults instead of thousands (each costs
// microseconds, more so in a virtual machine). Smaller blocks come from
// malloc as usual.
#ifndef GLOSSMILL_WRITERS_LARGE_VECTOR_H_
#define GLOSSMILL_WRITERS_LARGE_VECTOR_H_

#include <cstddef>
#include <vector>

namespace glossmill {

// A block of at least `bytes` bytes, to be given back to FreeLarge. Throws
// std::bad_alloc.
void* AllocateLarge(size_t bytes);
void FreeLarge(void* block);

// The allocator of such arrays.
template <typename T>
struct HugePageAllocator {
  using value_type = T;
  HugePageAllocator() = default;
  template <typename U>
  HugePageAllocator(const HugePageAllocator<U>&) {}  // NOLINT: implicit
  T* allocate(size_t count) {
    return static_cast<T*>(AllocateLarge(count * sizeof(T)));
  }
  void deallocate(T* block, size_t) { FreeLarge(block); }
  template <typename U>
  bool operator==(const HugePageAllocator<U>&) const {
    return true;
  }
  template <typename U>
  bool operator!=(const HugePageAllocator<U>&) const {
    return false;
  }
};

template <typename T>
using LargeVector = std::vector<T, HugePageAllocator<T>>;

}  // namespace glossmill

#endif  // GLOSSMILL_WRITERS_LARGE_VECTOR_H_
