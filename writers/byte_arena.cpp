/*
 * Gets arena blocks and buffer storage from AllocateLarge and returns them with FreeLarge.
 */
#include "writers/byte_arena.h"

#include <algorithm>
#include <cstring>

namespace glossmill {

void ByteArena::NewBlock(size_t size) {
  // A piece larger than kBlockSize gets a block of exactly its size; the old block's unused tail
  // is abandoned.
  const size_t bytes = std::max(size, kBlockSize);
  char* block = static_cast<char*>(AllocateLarge(bytes));
  blocks_.emplace_back(block);
  next_ = block;
  limit_ = block + bytes;
}

void ByteArena::Clear() {
  blocks_.clear();
  // Also gives back the vector's own storage.
  blocks_.shrink_to_fit();
  next_ = nullptr;
  limit_ = nullptr;
  taken_ = 0;
}

void ByteBuffer::Grow(size_t size) {
  const size_t capacity = std::max({2 * capacity_, size_ + size, size_t{4096}});
  char* grown = static_cast<char*>(AllocateLarge(capacity));
  if (size_ != 0) std::memcpy(grown, data_, size_);
  FreeLarge(data_);
  data_ = grown;
  capacity_ = capacity;
}

}  // namespace glossmill
