// ByteArena: bytes a writer keeps until Finish, written one piece after the
// other into large blocks that never move, so that a pointer to a piece
// stays valid as long as the arena (no copy when it grows, as a string's
// would be). The blocks are large ones (writers/large_vector.h): in huge
// pages where the system gives them. Also ByteBuffer, the bytes of a
// piece being put together.
#ifndef GLOSSMILL_WRITERS_BYTE_ARENA_H_
#define GLOSSMILL_WRITERS_BYTE_ARENA_H_

#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "writers/large_vector.h"

namespace glossmill {

class ByteArena {
 public:
  // The size of a block; a larger piece gets a block of its own.
  static constexpr size_t kBlockSize = size_t{4} << 20;

  ByteArena() = default;
  ByteArena(const ByteArena&) = delete;
  ByteArena& operator=(const ByteArena&) = delete;

  // Room for `size` bytes in one piece, after the bytes taken so far in
  // the same block (or at the start of a new one): write at most `size`
  // bytes from the returned pointer, then pass where they end to Took.
  // Until then the room is not taken; a second Room call gives room that
  // may start at the same place. Throws std::bad_alloc.
  char* Room(size_t size) {
    if (size > static_cast<size_t>(limit_ - next_)) NewBlock(size);
    return next_;
  }
  // Takes the bytes written into the last Room, up to `end`.
  void Took(char* end) {
    taken_ += static_cast<size_t>(end - next_);
    next_ = end;
  }
  // The bytes taken in all.
  size_t Size() const { return taken_; }
  // Lets go of every block: every piece is gone.
  void Clear();

 private:
  struct Free {
    void operator()(char* block) const { FreeLarge(block); }
  };
  void NewBlock(size_t size);

  std::vector<std::unique_ptr<char, Free>> blocks_;
  char* next_ = nullptr;
  char* limit_ = nullptr;
  size_t taken_ = 0;
};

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

#endif  // GLOSSMILL_WRITERS_BYTE_ARENA_H_
