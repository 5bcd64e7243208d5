// Readers of block codes, length fields and big-endian numbers.
//
// Every reader reads one byte at a time from the stream's position and
// advances it by the bytes actually read. None raises: a byte at or past
// the end of the data counts as 0 and the position stays where the data
// ended (or where it was, when it already lay past the end).
#ifndef GLOSSMILL_BLOCKS_BLOCK_READER_H_
#define GLOSSMILL_BLOCKS_BLOCK_READER_H_

#include <cstdint>

#include "base/byte_stream.h"
#include "blocks/block_codes.h"

namespace glossmill {

// True exactly for the eight block codes.
inline bool IsReadPoint(uint8_t code) { return kReadPoints.Contains(code); }

// The next byte, 0 when there is none.
inline uint32_t ReadByteOrZero(ByteStream& stream) {
  uint8_t byte = 0;
  stream.ReadByte(byte);
  return byte;
}

// Two bytes, the first the high one.
inline uint16_t ReadBE16(ByteStream& stream) {
  const uint32_t high = ReadByteOrZero(stream);
  return static_cast<uint16_t>(high << 8 | ReadByteOrZero(stream));
}

// Three bytes, the first the highest.
inline int32_t ReadBE24(ByteStream& stream) {
  const uint32_t high = ReadByteOrZero(stream);
  const uint32_t middle = ReadByteOrZero(stream);
  return static_cast<int32_t>(high << 16 | middle << 8 |
                              ReadByteOrZero(stream));
}

// The length field of a block whose code byte has just been read: one byte
// for 01, 02 and 0A, ReadBE16 for 11, 12, 1A and 1B, ReadBE24 for 22.
// REQUIRES: IsReadPoint(code).
inline int32_t ReadBlockLength(uint8_t code, ByteStream& stream) {
  if (kTwoByteLengthCodes.Contains(code)) return ReadBE16(stream);
  if (kThreeByteLengthCodes.Contains(code)) return ReadBE24(stream);
  return static_cast<int32_t>(ReadByteOrZero(stream));
}

}  // namespace glossmill

#endif  // GLOSSMILL_BLOCKS_BLOCK_READER_H_
