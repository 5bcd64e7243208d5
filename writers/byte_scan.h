// Byte scanning for the text writers' escaping: finding the bytes of a text
// that stop a plain copy (those a writer escapes or checks), and copying the
// plain bytes between them 16 bytes at a time (SSE2) or 8 (a 64-bit word).
//
// A set of stop bytes is a type with three static members, all describing
// the same set:
//   static constexpr std::array<bool, 256> kTable;   // true for each stop
//   static bool WordMayHold(uint64_t word);          // eight bytes at once
//   static int Mask(__m128i bytes);                  // (with SSE2 only)
// WordMayHold may flag a word without a stop (a cheaper superset), never
// miss one; Mask is exact: bit i set when byte i is a stop. The word
// helpers below (HasByte, HasByteBelow, HasHighByte) and MaskOf build them.
//
// The contract of the copies: they read only within the text
// [begin, end) (the pieces of 8 and 16 overlap inside it instead of
// reading past it) and write at most as many bytes as they read past `p`,
// so a destination with room for the rest of the text is enough.
#ifndef GLOSSMILL_WRITERS_BYTE_SCAN_H_
#define GLOSSMILL_WRITERS_BYTE_SCAN_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace glossmill {
namespace byte_scan {

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;

// Nonzero when `word` holds `byte` (exact as to whether; a set bit above
// the first match may be spurious).
inline uint64_t HasByte(uint64_t word, uint8_t byte) {
  const uint64_t x = word ^ (kOnes * byte);
  return (x - kOnes) & ~x & kHighs;
}
// Nonzero when `word` holds a byte below `limit` (at most 0x80).
inline uint64_t HasByteBelow(uint64_t word, uint8_t limit) {
  return (word - kOnes * limit) & ~word & kHighs;
}
// Nonzero when `word` holds a byte of 0x80 or above.
inline uint64_t HasHighByte(uint64_t word) { return word & kHighs; }

// The 256-entry table of a set: every byte below `below`, every byte of
// 0x80 and above when `high`, and `bytes`.
constexpr std::array<bool, 256> StopTable(
    uint8_t below, bool high, std::initializer_list<uint8_t> bytes) {
  std::array<bool, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    table[byte] = byte < below || (high && byte >= 0x80);
  }
  for (const uint8_t byte : bytes) table[byte] = true;
  return table;
}

#if defined(__SSE2__)
// A 0xFF lane for each byte of `bytes` equal to `byte`.
inline __m128i MaskOf(__m128i bytes, char byte) {
  return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(byte));
}
#endif

// Copies the `size` bytes at `p` to `at` when none is a stop, with loads
// and stores that may overlap (no byte-by-byte loop, no call), and returns
// true; returns false, having written some of them, when one is, or when
// a text of 4 to 15 bytes (or any text, without SSE2) is flagged by
// WordMayHold. `at` has room for `size` bytes.
template <class Stops>
inline bool CopyIfPlain(char* at, const char* p, size_t size) {
  if (size >= 16) {
#if defined(__SSE2__)
    // Every piece of 16, the last one ending with the text.
    for (size_t i = 0;; i += 16) {
      if (i > size - 16) i = size - 16;
      const __m128i bytes =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      if (Stops::Mask(bytes) != 0) return false;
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
    if (Stops::WordMayHold(first) || Stops::WordMayHold(last)) return false;
    std::memcpy(at, &first, 8);
    std::memcpy(at + size - 8, &last, 8);
    return true;
  }
  if (size >= 4) {
    uint32_t first;
    uint32_t last;
    std::memcpy(&first, p, 4);
    std::memcpy(&last, p + size - 4, 4);
    // The other four bytes of the word: letters, in no set of stops.
    constexpr uint64_t kFill = kOnes * 'a' << 32;
    static_assert(!Stops::kTable['a'], "the fill byte is a stop");
    if (Stops::WordMayHold(kFill | first) || Stops::WordMayHold(kFill | last)) {
      return false;
    }
    std::memcpy(at, &first, 4);
    std::memcpy(at + size - 4, &last, 4);
    return true;
  }
  for (size_t i = 0; i < size; ++i) {
    if (Stops::kTable[static_cast<uint8_t>(p[i])]) return false;
    at[i] = p[i];
  }
  return true;
}

// Copies the plain bytes from `p` up to the first stop of the text
// [begin, end) at or after `p` to `at`, and advances `at` past them;
// returns where that stop is (`end` when there is none). `p` lies in
// [begin, end]; `at` has room for end - p bytes.
template <class Stops>
inline const char* CopyPlain(char*& at, const char* p, const char* begin,
                             const char* end) {
  while (p < end) {
    const size_t left = static_cast<size_t>(end - p);
#if defined(__SSE2__)
    if (end - begin >= 16) {
      // Sixteen at a time, or the last bytes in the piece of 16 that ends
      // with them (the bits of the bytes before `p` shifted out).
      const char* const piece = left >= 16 ? p : end - 16;
      const __m128i bytes =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(piece));
      const unsigned stops =
          static_cast<unsigned>(Stops::Mask(bytes)) >> (p - piece);
      if (stops == 0 && left >= 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), bytes);
        at += 16;
        p += 16;
        continue;
      }
      const size_t plain = stops == 0 ? left : __builtin_ctz(stops);
      if (piece == p) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), bytes);  // left >= 16
      } else {
        std::memcpy(at, p, plain);
      }
      at += plain;
      return p + plain;
    }
#endif
    // A word at a time; a flagged word (or the last bytes, in the word
    // that ends with them) is looked at byte by byte.
    const char* bytewise_until = end;
    if (left >= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      if (!Stops::WordMayHold(word)) {
        std::memcpy(at, &word, 8);
        at += 8;
        p += 8;
        continue;
      }
      bytewise_until = p + 8;
    } else if (end - begin >= 8) {
      uint64_t word;
      std::memcpy(&word, end - 8, 8);
      if (!Stops::WordMayHold(word)) {
        std::memcpy(at, p, left);
        at += left;
        return end;
      }
    }
    for (; p < bytewise_until; ++p) {
      if (Stops::kTable[static_cast<uint8_t>(*p)]) return p;
      *at++ = *p;
    }
  }
  return p;
}

}  // namespace byte_scan
}  // namespace glossmill

#endif  // GLOSSMILL_WRITERS_BYTE_SCAN_H_
