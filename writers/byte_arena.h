// ByteArena: bytes a writer keeps until Finish, written one piece after the
// other into large blocks that never move, so that a pointer to a piece
// stays valid as long as the arena (no copy when it grows, as a string's
// would be). The blocks are large ones (writers/large_vector.h): in huge
// pages where the system gives them.
#ifndef GLOSSMILL_WRITERS_BYTE_ARENA_H_
#define GLOSSMILL_WRITERS_BYTE_ARENA_H_

#include <cstddef>
#include <memory>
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

}  // namespace glossmill

#endif  // GLOSSMILL_WRITERS_BYTE_ARENA_H_
