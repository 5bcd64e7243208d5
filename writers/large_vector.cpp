#include "writers/large_vector.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace glossmill {
namespace {

constexpr size_t kHugePage = size_t{2} << 20;

}  // namespace

void* AllocateLarge(size_t bytes) {
  void* block;
  if (bytes < kHugePage) {
    block = std::malloc(bytes == 0 ? 1 : bytes);
  } else {
    // Aligned on a huge page and a whole number of them, so that the
    // advice covers every byte. The pages are touched only as the block
    // is written.
    bytes = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    block = std::aligned_alloc(kHugePage, bytes);
    // A refusal costs only speed.
    if (block != nullptr) (void)::madvise(block, bytes, MADV_HUGEPAGE);
  }
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void FreeLarge(void* block) { std::free(block); }

}  // namespace glossmill
