#include "writers/chunk_list.h"

#include <sys/mman.h>

#include <limits>
#include <new>
#include <stdexcept>

namespace glossmill {
namespace chunk_list_internal {

Chunk NewChunk(size_t index) {
  // aligned_alloc takes blocks this large straight from the system,
  // untouched, so advice given before the first write still decides the
  // page size.
  char* const chunk =
      static_cast<char*>(std::aligned_alloc(kChunkBytes, kChunkBytes));
  if (chunk == nullptr) throw std::bad_alloc();
  // A refusal costs only speed.
  if (index > 0) (void)::madvise(chunk, kChunkBytes, MADV_HUGEPAGE);
  return Chunk(chunk);
}

Chunk NewBlock(size_t bytes) {
  if (bytes < kChunkBytes) {
    char* const block = static_cast<char*>(std::malloc(bytes > 0 ? bytes : 1));
    if (block == nullptr) throw std::bad_alloc();
    return Chunk(block);
  }
  const size_t rounded = (bytes + kChunkBytes - 1) / kChunkBytes * kChunkBytes;
  char* const block =
      static_cast<char*>(std::aligned_alloc(kChunkBytes, rounded));
  if (block == nullptr) throw std::bad_alloc();
  (void)::madvise(block, rounded, MADV_HUGEPAGE);
  return Chunk(block);
}

}  // namespace chunk_list_internal

uint32_t KeyArena::Add(std::string_view key) {
  if (key.size() > kMaxKeyBytes) {
    throw std::length_error("an index key longer than 255 bytes");
  }
  if (used_ + 1 + key.size() > kChunkBytes) {
    if ((chunks_.size() + 1) * uint64_t{kChunkBytes} >
        uint64_t{std::numeric_limits<uint32_t>::max()} + 1) {
      throw std::length_error("more index keys than 4 GiB hold");
    }
    chunks_.push_back(chunk_list_internal::NewChunk(chunks_.size()));
    used_ = 0;
  }
  char* const to = chunks_.back().get() + used_;
  to[0] = static_cast<char>(key.size());
  std::memcpy(to + 1, key.data(), key.size());
  const size_t at = (chunks_.size() - 1) * kChunkBytes + used_;
  used_ += 1 + key.size();
  return static_cast<uint32_t>(at);
}

}  // namespace glossmill
