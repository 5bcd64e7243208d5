/*
 * Allocates the chunks behind ChunkList and KeyArena, the first by malloc and later ones through
 * AllocateLarge, and stores keys: Add writes each as a length byte plus its bytes and returns its
 * offset across all chunks.
 */
#include "writers/chunk_list.h"

#include <limits>
#include <new>
#include <stdexcept>

#include "writers/large_vector.h"

namespace glossmill {
namespace chunk_list_internal {

Chunk NewChunk(size_t index) {
  if (index == 0) {
    char* const chunk = static_cast<char*>(std::malloc(kChunkBytes));
    if (chunk == nullptr) throw std::bad_alloc();
    return Chunk(chunk);
  }
  return Chunk(static_cast<char*>(AllocateLarge(kChunkBytes)));
}

Chunk NewBlock(size_t bytes) {
  return Chunk(static_cast<char*>(AllocateLarge(bytes)));
}

}  // namespace chunk_list_internal

uint32_t KeyArena::Add(std::string_view key) {
  if (key.size() > kMaxKeyBytes) {
    throw std::length_error("an index key longer than 255 bytes");
  }
  // used_ starts at kChunkBytes, so the first Add opens a chunk; a key that does not fit starts a
  // new one, so no key spans two.
  if (used_ + 1 + key.size() > kChunkBytes) {
    // This allows at most 2048 chunks of 2 MiB, so every offset fits 32 bits.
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
  // For example, in the second chunk with used_ 10, the offset is 2097162.
  const size_t at = (chunks_.size() - 1) * kChunkBytes + used_;
  used_ += 1 + key.size();
  return static_cast<uint32_t>(at);
}

}  // namespace glossmill
