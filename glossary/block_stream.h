// BlockStream: the walk over the decompressed data of a glossary, block by
// block from offset 0.
//
// Each block starts with a code byte: its low nibble is the block type,
// its high nibble h says where the length is:
//
//   h = 0 .. 3    the next h + 1 bytes, big-endian, then the payload
//   h = 4 .. 15   no length bytes: the payload is h - 4 bytes (0 to 11)
//
// Type 4 marks the end of the glossary, and in an intact glossary only an
// empty type-5 block follows it. Blocks after it are read all the same
// while data remain: a byte damaged before it may have made the walk meet
// a 4 inside some text, and nothing after that must be lost unseen. A
// block whose length bytes or payload cross the end of the data is
// damage, and the walk ends there; after an end block it is only bytes
// that follow the glossary's end (a builder's padding), and the walk ends
// there quietly.
#ifndef GLOSSMILL_GLOSSARY_BLOCK_STREAM_H_
#define GLOSSMILL_GLOSSARY_BLOCK_STREAM_H_

#include <cstddef>
#include <cstdint>

#include "base/byte_stream.h"

namespace glossmill {
namespace glossary {

// Block types with a meaning.
inline constexpr uint8_t kTypeMetadata = 0;
inline constexpr uint8_t kTypeEntry = 1;
inline constexpr uint8_t kTypeResource = 2;
inline constexpr uint8_t kTypeInfo = 3;
inline constexpr uint8_t kTypeEnd = 4;
inline constexpr uint8_t kTypeAfterEnd = 5;
inline constexpr uint8_t kTypeEntry7 = 7;
inline constexpr uint8_t kTypeEntry10 = 10;
inline constexpr uint8_t kTypeWideEntry = 11;
inline constexpr uint8_t kTypeEntry13 = 13;

// Whether blocks of `type` hold entries.
constexpr bool IsEntryType(uint8_t type) {
  return type == kTypeEntry || type == kTypeEntry7 || type == kTypeEntry10 ||
         type == kTypeWideEntry || type == kTypeEntry13;
}

// One block, pointing into the walked data.
struct BlockView {
  uint8_t code = 0;
  uint8_t type = 0;     // code & 0x0F
  uint64_t offset = 0;  // of the code byte
  const uint8_t* payload = nullptr;
  uint64_t size = 0;  // of the payload
};

class BlockStream {
 public:
  // Walks `data` (`size` bytes), which must outlive the stream.
  BlockStream(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // Walks the content of `data`, also while a fill still produces it
  // (ByteStream::Fill): a block is read once its bytes have arrived, and
  // the end is the end of the fill. `data` must outlive the stream.
  explicit BlockStream(ByteStream& data)
      : data_(data.Data()), size_(0), arriving_(&data) {}

  // Reads the next block into `block`. Returns false at the end of the
  // data, or at a block that crosses it (then CrossedEnd() is true, unless
  // an end block came before).
  bool Next(BlockView& block);

  // Whether the walk ended at a block crossing the end of the data, with
  // no end block before it; that block starts at CrossingOffset().
  bool CrossedEnd() const { return crossed_end_; }
  uint64_t CrossingOffset() const { return crossing_offset_; }
  // Whether the walk met an end block.
  bool SawEndBlock() const { return saw_end_; }
  // Where the walk stands: after the last block read.
  uint64_t Position() const { return position_; }

 private:
  // Whether `end` bytes exist, waiting for them while they may arrive.
  bool Has(uint64_t end) {
    return end <= size_ || (arriving_ != nullptr && Wait(end));
  }
  bool Wait(uint64_t end);
  // Ends the walk at the block at position_, which crosses the end.
  bool EndAtCrossing() {
    if (!saw_end_) {
      crossed_end_ = true;
      crossing_offset_ = position_;
    }
    done_ = true;
    return false;
  }

  // High nibbles up to this one have length bytes (h + 1 of them).
  static constexpr uint8_t kLastLengthForm = 3;
  // From this high nibble on, the payload size is h - 4.
  static constexpr uint8_t kFirstInlineForm = 4;

  const uint8_t* data_;
  size_t size_;  // bytes known to exist
  ByteStream* arriving_ = nullptr;
  uint64_t position_ = 0;
  bool saw_end_ = false;
  bool done_ = false;
  bool crossed_end_ = false;
  uint64_t crossing_offset_ = 0;
};

// Here, to be inlined into the walks: it runs once per block.
inline bool BlockStream::Next(BlockView& block) {
  if (done_ || !Has(position_ + 1)) {
    done_ = true;
    return false;
  }
  const uint8_t code = data_[position_];
  const uint8_t form = code >> 4;
  uint64_t at = position_ + 1;
  uint64_t size;
  if (form <= kLastLengthForm) {
    const unsigned width = form + 1u;
    if (!Has(at + width)) return EndAtCrossing();
    size = 0;
    for (unsigned i = 0; i < width; ++i) size = size << 8 | data_[at + i];
    at += width;
  } else {
    size = form - kFirstInlineForm;
  }
  if (!Has(at + size)) return EndAtCrossing();
  block.code = code;
  block.type = code & 0x0F;
  block.offset = position_;
  block.payload = data_ + at;
  block.size = size;
  position_ = at + size;
  if (block.type == kTypeEnd) saw_end_ = true;
  return true;
}

}  // namespace glossary
}  // namespace glossmill

#endif  // GLOSSMILL_GLOSSARY_BLOCK_STREAM_H_
