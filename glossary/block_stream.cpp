#include "glossary/block_stream.h"

#include <algorithm>

namespace glossmill {
namespace glossary {
namespace {

// High nibbles up to this one have length bytes (h + 1 of them).
constexpr uint8_t kLastLengthForm = 3;
// From this high nibble on, the payload size is h - 4.
constexpr uint8_t kFirstInlineForm = 4;

}  // namespace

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

bool BlockStream::Next(BlockView& block) {
  if (done_ || !Has(position_ + 1)) {
    done_ = true;
    return false;
  }
  const uint8_t code = data_[position_];
  const uint8_t form = code >> 4;
  if (saw_end_ && code != (kFirstInlineForm << 4 | kTypeAfterEnd)) {
    // Only an empty type-5 block may follow the end block.
    done_ = true;
    return false;
  }
  uint64_t at = position_ + 1;
  uint64_t size;
  if (form <= kLastLengthForm) {
    const unsigned width = form + 1u;
    if (!Has(at + width)) {
      crossed_end_ = true;
      crossing_offset_ = position_;
      done_ = true;
      return false;
    }
    size = 0;
    for (unsigned i = 0; i < width; ++i) size = size << 8 | data_[at + i];
    at += width;
  } else {
    size = form - kFirstInlineForm;
  }
  if (!Has(at + size)) {
    crossed_end_ = true;
    crossing_offset_ = position_;
    done_ = true;
    return false;
  }
  block.code = code;
  block.type = code & 0x0F;
  block.offset = position_;
  block.payload = data_ + at;
  block.size = size;
  position_ = at + size;
  if (block.type == kTypeEnd) {
    saw_end_ = true;
  } else if (saw_end_) {
    done_ = true;  // the type-5 block after the end: the last one
  }
  return true;
}

}  // namespace glossary
}  // namespace glossmill
