// Block format shared by the start search, the walker and the decoders.
//
// The decompressed content of a BGL file is a stream of blocks:
//
//   code     1 byte      the "ReadPoint", one of the eight codes below
//   length   1-3 bytes   unsigned, most significant byte first; its width
//                        depends on the code
//   payload  length bytes
//
// with nothing between blocks: the next code is the byte after the payload.
#ifndef GLOSSMILL_BLOCKS_BLOCK_CODES_H_
#define GLOSSMILL_BLOCKS_BLOCK_CODES_H_

#include <array>
#include <cstdint>
#include <initializer_list>

namespace glossmill {

// A set of block codes.
class CodeSet {
 public:
  constexpr CodeSet(std::initializer_list<uint8_t> codes) {
    for (uint8_t code : codes) member_[code] = true;
  }
  constexpr bool Contains(uint8_t code) const { return member_[code]; }

 private:
  std::array<bool, 256> member_{};
};

// Entries, one-byte length field.
inline constexpr uint8_t kCodeEntry01 = 0x01;
inline constexpr uint8_t kCodeEntry0A = 0x0A;
// Attached file, one-byte length field.
inline constexpr uint8_t kCodeFile02 = 0x02;
// Entries, two-byte length field.
inline constexpr uint8_t kCodeEntry11 = 0x11;
inline constexpr uint8_t kCodeEntry1A = 0x1A;
inline constexpr uint8_t kCodeEntry1B = 0x1B;
// Attached file, two-byte length field.
inline constexpr uint8_t kCodeFile12 = 0x12;
// Attached file, three-byte length field.
inline constexpr uint8_t kCodeFile22 = 0x22;
// Not a block: a walker that meets it says the file may end here.
inline constexpr uint8_t kCodePossibleEnd = 0x03;

// Every block code.
inline constexpr CodeSet kReadPoints{0x01, 0x02, 0x0A, 0x11,
                                     0x12, 0x1A, 0x1B, 0x22};
// Codes whose payload is a dictionary entry.
inline constexpr CodeSet kEntryCodes{0x01, 0x0A, 0x11, 0x1A, 0x1B};
// Codes whose payload is an attached file.
inline constexpr CodeSet kAttachedFileCodes{0x02, 0x12, 0x22};
// Codes with a two-byte length field; 0x22 has three, the rest one.
inline constexpr CodeSet kTwoByteLengthCodes{0x11, 0x12, 0x1A, 0x1B};
inline constexpr CodeSet kThreeByteLengthCodes{0x22};

// Look-ahead memory of the block stream, 0 at the start of a walk. A
// look-ahead read that finds no byte (at or past the end of the data)
// leaves its field as it was, so the test that follows sees an earlier
// code; the normal end of a walk rests on this.
struct WalkState {
  uint8_t NextReadPoint = 0;    // last code read one block ahead
  uint8_t SecondReadPoint = 0;  // last code read two blocks ahead
};

}  // namespace glossmill

#endif  // GLOSSMILL_BLOCKS_BLOCK_CODES_H_
