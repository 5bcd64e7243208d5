#include "writers/byte_arena.h"

#include <algorithm>
#include <cstring>

namespace glossmill {

void ByteArena::NewBlock(size_t size) {
  const size_t bytes = std::max(size, kBlockSize);
  char* block = bytes == kBlockSize
                    ? spare_.exchange(nullptr, std::memory_order_acquire)
                    : nullptr;
  if (block == nullptr) block = static_cast<char*>(AllocateLarge(bytes));
  blocks_.emplace_back(block);
  next_ = block;
  limit_ = block + bytes;
}

void ByteArena::PrepareSpare() {
  if (spare_.load(std::memory_order_acquire) != nullptr) return;
  char* block = static_cast<char*>(AllocateLarge(kBlockSize));
  // One write a page makes every page resident, cleared by the system.
  for (size_t at = 0; at < kBlockSize; at += 4096) block[at] = 0;
  spare_.store(block, std::memory_order_release);
}

ByteArena::~ByteArena() { FreeLarge(spare_.exchange(nullptr)); }

void ByteArena::Clear() {
  FreeLarge(spare_.exchange(nullptr));
  blocks_.clear();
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
