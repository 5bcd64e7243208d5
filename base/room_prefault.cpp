#include "base/room_prefault.h"

#include <sys/mman.h>

#include <algorithm>

namespace glossmill {

bool RoomPrefault::Ahead(int32_t produced) {
  if (!enabled_ || room_ == nullptr) return false;
  const uintptr_t base = reinterpret_cast<uintptr_t>(room_);
  const uintptr_t at = base + static_cast<uintptr_t>(produced);
  const uintptr_t from =
      std::max(prepared_end_, (at + kStep - 1) / kStep * kStep);
  if (from - at > kAhead || from + kStep > base + size_) return false;
  if (madvise(reinterpret_cast<void*>(from), kStep, MADV_POPULATE_WRITE) != 0) {
    // A system without it, or no memory to spare: the producer touches
    // its pages itself, as it would anyway.
    enabled_ = false;
    return false;
  }
  prepared_end_ = from + kStep;
  return true;
}

}  // namespace glossmill
