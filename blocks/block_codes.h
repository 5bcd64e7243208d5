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
// Codes and search patterns are kept as the hexadecimal texts the format is
// described in and turned into numbers by HexValue at compile time.
#ifndef GLOSSMILL_BLOCKS_BLOCK_CODES_H_
#define GLOSSMILL_BLOCKS_BLOCK_CODES_H_

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace glossmill {

// The value of a hexadecimal text of digits 0-9 and A-F: "4612" -> 17938,
// "0A" -> 10. Only ever given the program's own constant texts.
constexpr int32_t HexValue(std::string_view text) {
  int32_t value = 0;
  for (char c : text) {
    value = value * 16 + (c >= 'A' ? c - 'A' + 10 : c - '0');
  }
  return value;
}

// A set of block codes, built from their texts.
class CodeSet {
 public:
  constexpr CodeSet(std::initializer_list<std::string_view> texts) {
    for (std::string_view text : texts) member_[HexValue(text) & 0xFF] = true;
  }
  constexpr bool Contains(uint8_t code) const { return member_[code]; }

 private:
  std::array<bool, 256> member_{};
};

// Entries, one-byte length field.
inline constexpr uint8_t kCodeEntry01 = HexValue("01");
inline constexpr uint8_t kCodeEntry0A = HexValue("0A");
// Attached file, one-byte length field.
inline constexpr uint8_t kCodeFile02 = HexValue("02");
// Entries, two-byte length field.
inline constexpr uint8_t kCodeEntry11 = HexValue("11");
inline constexpr uint8_t kCodeEntry1A = HexValue("1A");
inline constexpr uint8_t kCodeEntry1B = HexValue("1B");
// Attached file, two-byte length field.
inline constexpr uint8_t kCodeFile12 = HexValue("12");
// Attached file, three-byte length field.
inline constexpr uint8_t kCodeFile22 = HexValue("22");
// Not a block: a walker that meets it says the file may end here.
inline constexpr uint8_t kCodePossibleEnd = HexValue("03");

// Every block code.
inline constexpr CodeSet kReadPoints{"01", "02", "0A", "11",
                                     "12", "1A", "1B", "22"};
// Codes whose payload is a dictionary entry.
inline constexpr CodeSet kEntryCodes{"01", "0A", "11", "1A", "1B"};
// Codes whose payload is an attached file.
inline constexpr CodeSet kAttachedFileCodes{"02", "12", "22"};
// Codes with a two-byte length field; "22" has three, the rest one.
inline constexpr CodeSet kTwoByteLengthCodes{"11", "12", "1A", "1B"};
inline constexpr CodeSet kThreeByteLengthCodes{"22"};

}  // namespace glossmill

#endif  // GLOSSMILL_BLOCKS_BLOCK_CODES_H_
