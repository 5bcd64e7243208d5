// ChunkList and KeyArena: what a writer gathers by the million (index
// records, their keys) before it sorts them, held in chunks of 2 MiB.
//
// Growing never moves what is held: a vector that doubles copies all of it
// each time and touches about twice the memory, each new page a fault.
// From the second chunk on, chunks are asked to come in huge pages where
// the system gives them (one fault per chunk instead of 512); the first
// is left in small pages, so that a small glossary does not pay for a
// whole chunk.
#ifndef GLOSSMILL_WRITERS_CHUNK_LIST_H_
#define GLOSSMILL_WRITERS_CHUNK_LIST_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

#include "writers/large_vector.h"

namespace glossmill {

// Bytes in each chunk.
inline constexpr size_t kChunkBytes = size_t{2} << 20;

namespace chunk_list_internal {

struct Free {
  void operator()(char* chunk) const { FreeLarge(chunk); }
};
using Chunk = std::unique_ptr<char[], Free>;

// A chunk of kChunkBytes, not yet touched; in huge pages where the
// system gives them unless it is the first (`index` 0). Throws
// std::bad_alloc.
Chunk NewChunk(size_t index);

// A block of at least `bytes` bytes, not yet touched; when that is a chunk
// or more, in huge pages where the system gives them. Throws
// std::bad_alloc.
Chunk NewBlock(size_t bytes);

}  // namespace chunk_list_internal

// An append-only array of T. REQUIRES: T is trivially copyable and its
// size a power of two (so that an index splits into chunk and place by
// shifts).
template <typename T>
class ChunkList {
  static_assert(std::is_trivially_copyable_v<T>);
  static_assert((sizeof(T) & (sizeof(T) - 1)) == 0);

 public:
  static constexpr size_t kPerChunk = kChunkBytes / sizeof(T);

  void push_back(const T& value) {
    const size_t place = size_ % kPerChunk;
    if (place == 0) {
      chunks_.push_back(chunk_list_internal::NewChunk(chunks_.size()));
    }
    std::memcpy(chunks_.back().get() + place * sizeof(T), &value, sizeof(T));
    ++size_;
  }
  T& operator[](size_t i) {
    return reinterpret_cast<T*>(chunks_[i / kPerChunk].get())[i % kPerChunk];
  }
  const T& operator[](size_t i) const {
    return reinterpret_cast<const T*>(
        chunks_[i / kPerChunk].get())[i % kPerChunk];
  }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Lets go of every element.
  void Clear() {
    std::vector<chunk_list_internal::Chunk>().swap(chunks_);
    size_ = 0;
  }

 private:
  std::vector<chunk_list_internal::Chunk> chunks_;
  size_t size_ = 0;
};

// Short strings (up to 255 bytes) one after the other, each known by
// where it starts, a 32-bit number: records that refer to their key take
// 4 bytes for it. A string never spans two chunks.
class KeyArena {
 public:
  static constexpr size_t kMaxKeyBytes = 255;

  // Stores `key` and returns where it starts. Throws std::length_error
  // when the key is longer than kMaxKeyBytes or the arena would pass
  // 4 GiB.
  uint32_t Add(std::string_view key);
  // The key stored at `at` (a value Add returned).
  std::string_view Key(uint32_t at) const {
    const char* const bytes =
        chunks_[at / kChunkBytes].get() + at % kChunkBytes;
    return std::string_view(bytes + 1, static_cast<unsigned char>(bytes[0]));
  }
  // Bytes taken, headers and the ends of chunks left empty counted.
  uint64_t Bytes() const { return chunks_.size() * uint64_t{kChunkBytes}; }
  // Lets go of every key.
  void Clear() {
    std::vector<chunk_list_internal::Chunk>().swap(chunks_);
    used_ = kChunkBytes;
  }

 private:
  // Each key: its length (one byte), then its bytes.
  std::vector<chunk_list_internal::Chunk> chunks_;
  size_t used_ = kChunkBytes;  // bytes used in the last chunk
};

}  // namespace glossmill

#endif  // GLOSSMILL_WRITERS_CHUNK_LIST_H_
