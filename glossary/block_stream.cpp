#include "glossary/block_stream.h"

namespace glossmill {
namespace glossary {
namespace {

// High nibbles up to this one have length bytes (h + 1 of them).
constexpr uint8_t kLastLengthForm = 3;
// From this high nibble on, the payload size is h - 4.
constexpr uint8_t kFirstInlineForm = 4;

}  // namespace

bool BlockStream::Next(BlockView& block) {
  if (done_ || position_ >= size_) {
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
    if (size_ - at < width) {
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
  if (size_ - at < size) {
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
