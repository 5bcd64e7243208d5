#include "writers/byte_arena.h"

#include <algorithm>

namespace glossmill {

void ByteArena::NewBlock(size_t size) {
  const size_t bytes = std::max(size, kBlockSize);
  char* block = static_cast<char*>(AllocateLarge(bytes));
  blocks_.emplace_back(block);
  next_ = block;
  limit_ = block + bytes;
}

void ByteArena::Clear() {
  blocks_.clear();
  blocks_.shrink_to_fit();
  next_ = nullptr;
  limit_ = nullptr;
  taken_ = 0;
}

}  // namespace glossmill
