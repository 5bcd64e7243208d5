#ifndef GLOSSMILL_WRITERS_BYTE_BUFFER_H_
#define GLOSSMILL_WRITERS_BYTE_BUFFER_H_

#include <cstddef>
#include <cstring>
#include <string_view>
#include <utility>

#include "writers/large_vector.h"

namespace glossmill {

// ByteBuffer: bytes put together one piece after the other, written
// through a pointer (no zero-filling first, as a string's resize does),
// in one block that grows as needed and is kept when cleared, so that a
// buffer reused soon stops growing. Growing moves the bytes: pointers
// into the buffer last until the next Room.
class ByteBuffer {
 public:
  ByteBuffer() = default;
  ~ByteBuffer() { FreeLarge(data_); }
  ByteBuffer(ByteBuffer&& other) noexcept { Swap(other); }
  ByteBuffer& operator=(ByteBuffer&& other) noexcept {
    Swap(other);
    return *this;
  }

  // Room for `size` bytes after those written: write at most `size` bytes
  // from the returned pointer, then pass where they end to Took. Throws
  // std::bad_alloc.
  char* Room(size_t size) {
    if (capacity_ - size_ < size) Grow(size);
    return data_ + size_;
  }
  void Took(char* end) { size_ = static_cast<size_t>(end - data_); }
  // Appends `bytes`. Throws std::bad_alloc.
  void Append(std::string_view bytes) {
    char* const room = Room(bytes.size());
    if (!bytes.empty()) std::memcpy(room, bytes.data(), bytes.size());
    Took(room + bytes.size());
  }
  // Drops the bytes from `size` on. REQUIRES: size <= Size().
  void CutTo(size_t size) { size_ = size; }
  void Clear() { size_ = 0; }

  const char* data() const { return data_; }
  char* data() { return data_; }
  size_t Size() const { return size_; }
  std::string_view View() const { return std::string_view(data_, size_); }

  void Swap(ByteBuffer& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

 private:
  void Grow(size_t size);

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace glossmill

#endif  // GLOSSMILL_WRITERS_BYTE_BUFFER_H_
