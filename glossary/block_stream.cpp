#include "glossary/block_stream.h"

#include <algorithm>

namespace glossmill {
namespace glossary {

bool BlockStream::Wait(uint64_t end) {
  // Bytes arrive a chunk at a time: waiting for more than the one block
  // needs would only delay it.
  const int32_t wanted = static_cast<int32_t>(
      std::min<uint64_t>(end, static_cast<uint64_t>(ByteStream::kMaxSize)));
  const int32_t available = arriving_->Available(wanted);
  // The stream's memory stays in place while it fills; it is first had
  // once something was produced.
  data_ = arriving_->Data();
  size_ = static_cast<size_t>(available);
  return end <= size_;
}

}  // namespace glossary
}  // namespace glossmill
