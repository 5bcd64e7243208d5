#include "writers/json_text.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace glossmill {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// For each byte: 0 = copy, 1 = needs an escape, 2 = starts a multi-byte
// sequence (or is invalid) to be checked.
constexpr std::array<uint8_t, 256> MakeClasses() {
  std::array<uint8_t, 256> classes{};
  for (int byte = 0; byte < 0x20; ++byte) classes[byte] = 1;
  classes['"'] = 1;
  classes['\\'] = 1;
  classes[0x7F] = 1;
  for (int byte = 0x80; byte < 0x100; ++byte) classes[byte] = 2;
  return classes;
}
constexpr std::array<uint8_t, 256> kClasses = MakeClasses();

// Length of the valid UTF-8 sequence at text[i], 0 when there is none.
size_t ValidSequence(std::string_view text, size_t i) {
  const auto at = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  const uint8_t lead = at(i);
  const size_t left = text.size() - i;
  const auto cont = [&](size_t k) { return (at(i + k) & 0xC0) == 0x80; };
  if (lead >= 0xC2 && lead <= 0xDF) {
    return left >= 2 && cont(1) ? 2 : 0;
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (left < 3 || !cont(1) || !cont(2)) return 0;
    const uint8_t second = at(i + 1);
    if (lead == 0xE0 && second < 0xA0) return 0;   // overlong
    if (lead == 0xED && second >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (left < 4 || !cont(1) || !cont(2) || !cont(3)) return 0;
    const uint8_t second = at(i + 1);
    if (lead == 0xF0 && second < 0x90) return 0;   // overlong
    if (lead == 0xF4 && second >= 0x90) return 0;  // past U+10FFFF
    return 4;
  }
  return 0;
}

// Eight bytes at a time: whether a word may hold a byte that is not plain
// ASCII to copy. It never misses one.
constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;
inline uint64_t HasByte(uint64_t word, uint8_t byte) {
  const uint64_t x = word ^ (kOnes * byte);
  return (x - kOnes) & ~x & kHighs;
}
inline bool MayNeedCare(uint64_t word) {
  const uint64_t control = (word - kOnes * 0x20) & ~word & kHighs;
  return (control | (word & kHighs) | HasByte(word, '"') | HasByte(word, '\\') |
          HasByte(word, 0x7F)) != 0;
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  size_t run_start = 0;
  size_t i = 0;
  size_t bytewise_until = 0;
  while (i < text.size()) {
    if (i >= bytewise_until && i + 8 <= text.size()) {
      uint64_t word;
      std::memcpy(&word, text.data() + i, 8);
      if (!MayNeedCare(word)) {
        i += 8;
        continue;
      }
      bytewise_until = i + 8;  // this word byte by byte
    }
    const uint8_t byte = static_cast<uint8_t>(text[i]);
    const uint8_t cls = kClasses[byte];
    if (cls == 0) {
      ++i;
      continue;
    }
    if (cls == 2) {
      const size_t length = ValidSequence(text, i);
      if (length != 0) {
        i += length;
        continue;
      }
    }
    out.append(text.data() + run_start, i - run_start);
    if (cls == 2) {
      out += kReplacement;
    } else {
      switch (byte) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          out += "\\u00";
          out += kHexDigits[byte >> 4];
          out += kHexDigits[byte & 0x0F];
      }
    }
    ++i;
    run_start = i;
  }
  out.append(text.data() + run_start, text.size() - run_start);
  out += '"';
}

void AppendHex(std::string& out, std::string_view bytes) {
  for (const char c : bytes) {
    const uint8_t byte = static_cast<uint8_t>(c);
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0x0F];
  }
}

}  // namespace glossmill
