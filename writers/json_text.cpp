#include "writers/json_text.h"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// A bit for each of the 16 bytes that needs care: below 0x20 or of 0x80
// and above (one signed compare), '"', '\\' and DEL.
inline int CareMask(__m128i bytes) {
  __m128i care = _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20));
  care = _mm_or_si128(care, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')));
  care = _mm_or_si128(care, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\')));
  care = _mm_or_si128(care, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x7F)));
  return _mm_movemask_epi8(care);
}
#endif

// Copies `text` to `at` when no byte of it needs care, with loads and
// stores that may overlap (no byte-by-byte loop, no call); returns false,
// having written what it may, when some byte does.
inline bool CopyWithoutCare(char* at, std::string_view text) {
  const char* const p = text.data();
  const size_t size = text.size();
  if (size >= 16) {
#if defined(__SSE2__)
    // Every piece of 16, the last one ending with the text.
    for (size_t i = 0;; i += 16) {
      if (i > size - 16) i = size - 16;
      const __m128i bytes =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      if (CareMask(bytes) != 0) return false;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at + i), bytes);
      if (i == size - 16) return true;
    }
#else
    return false;
#endif
  }
  if (size >= 8) {
    uint64_t first;
    uint64_t last;
    std::memcpy(&first, p, 8);
    std::memcpy(&last, p + size - 8, 8);
    if (MayNeedCare(first) || MayNeedCare(last)) return false;
    std::memcpy(at, &first, 8);
    std::memcpy(at + size - 8, &last, 8);
    return true;
  }
  if (size >= 4) {
    uint32_t first;
    uint32_t last;
    std::memcpy(&first, p, 4);
    std::memcpy(&last, p + size - 4, 4);
    // The other four bytes of the word: letters, which need no care.
    constexpr uint64_t kFill = kOnes * 'a' << 32;
    if (MayNeedCare(kFill | first) || MayNeedCare(kFill | last)) return false;
    std::memcpy(at, &first, 4);
    std::memcpy(at + size - 4, &last, 4);
    return true;
  }
  for (size_t i = 0; i < size; ++i) {
    if (kClasses[static_cast<uint8_t>(p[i])] != 0) return false;
    at[i] = p[i];
  }
  return true;
}

}  // namespace

char* WriteJsonString(char* at, std::string_view text) {
  *at++ = '"';
  // Most strings need no care at all.
  if (CopyWithoutCare(at, text)) {
    at += text.size();
    *at++ = '"';
    return at;
  }
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* p = begin;
  // Up to here the bytes are looked at one by one: a word that may need
  // care, and a sequence that runs past it.
  const char* bytewise_until = begin;
  while (p < end) {
    const size_t left = static_cast<size_t>(end - p);
    if (p >= bytewise_until) {
#if defined(__SSE2__)
      if (left >= 16 || text.size() >= 16) {
        // Sixteen at a time, or the last bytes in the piece of 16 that
        // ends with them (the bits of the bytes before `p` shifted out).
        const char* const piece = left >= 16 ? p : end - 16;
        const __m128i bytes =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(piece));
        const unsigned care =
            static_cast<unsigned>(CareMask(bytes)) >> (p - piece);
        if (care == 0 && left >= 16) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(at), bytes);
          at += 16;
          p += 16;
          continue;
        }
        // Those before the first that needs care are copied (the room
        // holds six bytes for each one left: at least 16 when they are).
        const size_t plain = care == 0 ? left : __builtin_ctz(care);
        if (piece == p) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(at), bytes);
        } else {
          std::memcpy(at, p, plain);
        }
        at += plain;
        p += plain;
        if (p == end) break;
        // An escape: back to whole pieces after it. Beyond ASCII: most
        // often more of it, so the rest of this piece byte by byte.
        bytewise_until = static_cast<uint8_t>(*p) < 0x80 ? p + 1 : piece + 16;
      } else
#endif
          if (left >= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        if (!MayNeedCare(word)) {
          std::memcpy(at, &word, 8);
          at += 8;
          p += 8;
          continue;
        }
        bytewise_until = p + 8;
      } else if (text.size() >= 8) {
        // The last bytes, in the word that ends with them: that word may
        // flag a byte before `p`, and then they go byte by byte.
        uint64_t word;
        std::memcpy(&word, end - 8, 8);
        if (!MayNeedCare(word)) {
          std::memcpy(at, p, left);
          at += left;
          break;
        }
        bytewise_until = end;
      }
    }
    const uint8_t byte = static_cast<uint8_t>(*p);
    const uint8_t cls = kClasses[byte];
    if (cls == 0) {
      *at++ = static_cast<char>(byte);
      ++p;
      continue;
    }
    if (cls == 2) {
      const size_t length = ValidSequence(text, static_cast<size_t>(p - begin));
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
    ++p;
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
