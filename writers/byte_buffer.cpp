/*
 * Grows the buffer's single block.
 */
#include "writers/byte_buffer.h"

#include <algorithm>
#include <cstring>

namespace glossmill {

void ByteBuffer::Grow(size_t size) {
  // Holding 8,000 of 8,192 bytes and asked for 500 more: max(16,384, 8,500, 4,096) gives 16,384.
  const size_t capacity = std::max({2 * capacity_, size_ + size, size_t{4096}});
  char* grown = static_cast<char*>(AllocateLarge(capacity));
  if (size_ != 0) std::memcpy(grown, data_, size_);
  FreeLarge(data_);
  data_ = grown;
  capacity_ = capacity;
}

}  // namespace glossmill
