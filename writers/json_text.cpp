#include "writers/json_text.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "writers/byte_scan.h"

namespace glossmill {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// The bytes a JSON string does not take as they are: controls (below
// 0x20), '"', '\\' and DEL, escaped; and bytes of 0x80 and above, which
// start a UTF-8 sequence to check (or are invalid).
struct JsonStops {
  static constexpr std::array<bool, 256> kTable =
      byte_scan::StopTable(0x20, true, {'"', '\\', 0x7F});
  static bool WordMayHold(uint64_t word) {
    return (byte_scan::HasByteBelow(word, 0x20) | byte_scan::HasHighByte(word) |
            byte_scan::HasByte(word, '"') | byte_scan::HasByte(word, '\\') |
            byte_scan::HasByte(word, 0x7F)) != 0;
  }
#if defined(__SSE2__)
  static int Mask(__m128i bytes) {
    // Below 0x20 or of 0x80 and above: one signed compare.
    __m128i stops = _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20));
    stops = _mm_or_si128(stops, byte_scan::MaskOf(bytes, '"'));
    stops = _mm_or_si128(stops, byte_scan::MaskOf(bytes, '\\'));
    stops = _mm_or_si128(stops, byte_scan::MaskOf(bytes, 0x7F));
    return _mm_movemask_epi8(stops);
  }
#endif
};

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

// Writes the escape of `byte`, a stop below 0x80, at `at`; returns where it
// ends.
inline char* WriteEscape(char* at, uint8_t byte) {
  *at++ = '\\';
  switch (byte) {
    case '"':
      *at++ = '"';
      break;
    case '\\':
      *at++ = '\\';
      break;
    case '\b':
      *at++ = 'b';
      break;
    case '\f':
      *at++ = 'f';
      break;
    case '\n':
      *at++ = 'n';
      break;
    case '\r':
      *at++ = 'r';
      break;
    case '\t':
      *at++ = 't';
      break;
    default:
      std::memcpy(at, "u00", 3);
      at[3] = kHexDigits[byte >> 4];
      at[4] = kHexDigits[byte & 0x0F];
      at += 5;
  }
  return at;
}

// Writes `text`, which holds a stop, without the quotes. Out of line, so
// that the plain strings' path saves no registers for this loop.
__attribute__((noinline)) char* WriteJsonStringWithStops(
    char* at, std::string_view text) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* p = begin;
  while ((p = byte_scan::CopyPlain<JsonStops>(at, p, begin, end)) < end) {
    // The stops one by one while they follow each other (beyond ASCII,
    // most often more of it).
    do {
      const uint8_t byte = static_cast<uint8_t>(*p);
      if (byte >= 0x80) {
        const size_t length =
            ValidSequence(text, static_cast<size_t>(p - begin));
        if (length != 0) {
          std::memcpy(at, p, length);
          at += length;
          p += length;
        } else {
          std::memcpy(at, kReplacement, 3);
          at += 3;
          ++p;
        }
        continue;
      }
      at = WriteEscape(at, byte);
      ++p;
    } while (p < end && JsonStops::kTable[static_cast<uint8_t>(*p)]);
  }
  return at;
}

}  // namespace

char* WriteJsonString(char* at, std::string_view text) {
  *at++ = '"';
  // Most strings need no care at all.
  if (byte_scan::CopyIfPlain<JsonStops>(at, text.data(), text.size())) {
    at += text.size();
  } else {
    at = WriteJsonStringWithStops(at, text);
  }
  *at++ = '"';
  return at;
}

void AppendJsonString(std::string& out, std::string_view text) {
  const size_t start = out.size();
  out.resize(start + JsonStringRoom(text.size()));
  char* const end = WriteJsonString(out.data() + start, text);
  out.resize(static_cast<size_t>(end - out.data()));
}

char* WriteHex(char* at, std::string_view bytes) {
  for (const char c : bytes) {
    const uint8_t byte = static_cast<uint8_t>(c);
    *at++ = kHexDigits[byte >> 4];
    *at++ = kHexDigits[byte & 0x0F];
  }
  return at;
}

void AppendHex(std::string& out, std::string_view bytes) {
  const size_t start = out.size();
  out.resize(start + 2 * bytes.size());
  WriteHex(out.data() + start, bytes);
}

}  // namespace glossmill
