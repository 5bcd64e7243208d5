#include "writers/stardict_order.h"

#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "glossary/encodings.h"

namespace glossmill {
namespace {

inline unsigned char FoldAscii(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte + 32)
                                      : byte;
}

bool IsBlank(char c) { return c == ' '; }

}  // namespace

int StardictCompare(std::string_view a, std::string_view b) {
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  // The first difference of the raw bytes, which decides when the folded
  // bytes and the lengths are equal.
  int raw = 0;
  for (size_t i = 0; i < common;) {
    // Bytes that are equal are equal folded too: skip them 8 at a time.
    if (i + 8 <= common) {
      uint64_t x;
      uint64_t y;
      std::memcpy(&x, a.data() + i, 8);
      std::memcpy(&y, b.data() + i, 8);
      if (x == y) {
        i += 8;
        continue;
      }
    }
    const int ra = static_cast<unsigned char>(a[i]);
    const int rb = static_cast<unsigned char>(b[i]);
    if (ra != rb) {
      const int fa = FoldAscii(static_cast<unsigned char>(ra));
      const int fb = FoldAscii(static_cast<unsigned char>(rb));
      if (fa != fb) return fa - fb;
      if (raw == 0) raw = ra - rb;
    }
    ++i;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return raw;
}

uint64_t StardictSortPrefix(std::string_view key) {
  uint64_t prefix = 0;
  for (size_t i = 0; i < 8; ++i) {
    const unsigned char byte =
        i < key.size() ? FoldAscii(static_cast<unsigned char>(key[i])) : 0;
    prefix = (prefix << 8) | byte;
  }
  return prefix;
}

size_t Utf8Prefix(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text.size();
  size_t end = max_bytes;
  // Step back over continuation bytes to the start of the character that
  // would be split.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
    --end;
  }
  return end;
}

std::string ValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendValidUtf8(out, text);
  return out;
}

// The length of the longest prefix of `text` that is valid UTF-8. ASCII,
// the most of most texts, is passed sixteen or eight bytes at a time, and
// two-byte sequences (Latin, Greek, Cyrillic, Arabic, Hebrew ...) without
// a call.
size_t ValidUtf8Prefix(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  size_t at = 0;
  while (at < size) {
#ifdef __SSE2__
    if (at + 16 <= size &&
        _mm_movemask_epi8(_mm_loadu_si128(
            reinterpret_cast<const __m128i*>(bytes + at))) == 0) {
      at += 16;
      continue;
    }
#endif
    if (at + 8 <= size) {
      uint64_t word;
      std::memcpy(&word, bytes + at, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        at += 8;
        continue;
      }
    }
    const unsigned char lead = bytes[at];
    if (lead < 0x80) {
      ++at;
      continue;
    }
    if (lead >= 0xC2 && lead <= 0xDF && at + 1 < size &&
        (bytes[at + 1] & 0xC0) == 0x80) {
      at += 2;
      continue;
    }
    const size_t length = glossary::Utf8SequenceLength(text, at);
    if (length == 0) return at;
    at += length;
  }
  return at;
}

void AppendValidUtf8(std::string& out, std::string_view text) {
  for (;;) {
    const size_t valid = ValidUtf8Prefix(text);
    out.append(text.data(), valid);
    if (valid == text.size()) return;
    out += "\xEF\xBF\xBD";
    text.remove_prefix(valid + 1);
  }
}

bool IsCleanAsciiLine(std::string_view text) {
  if (text.empty() || text.front() == ' ' || text.back() == ' ') return false;
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F) return false;
  }
  return true;
}

StardictKey MakeStardictKey(std::string_view term) {
  StardictKey result;
  MakeStardictKey(term, &result);
  return result;
}

std::string_view StardictKeyOf(std::string_view term, StardictKey* scratch) {
  if (term.size() <= kStardictMaxKeyBytes && IsCleanAsciiLine(term)) {
    scratch->cut = false;
    return term;
  }
  MakeStardictKey(term, scratch);
  return scratch->key;
}

void MakeStardictKey(std::string_view term, StardictKey* result) {
  result->cut = false;
  if (term.size() <= kStardictMaxKeyBytes && IsCleanAsciiLine(term)) {
    // Most keys: printable ASCII, nothing to clean.
    result->key.assign(term);
    return;
  }
  const std::string valid = ValidUtf8(term);
  std::string key;
  key.reserve(valid.size());
  bool in_controls = false;
  for (char c : valid) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      if (!in_controls) key += ' ';
      in_controls = true;
      continue;
    }
    in_controls = false;
    key += c;
  }
  size_t begin = 0;
  while (begin < key.size() && IsBlank(key[begin])) ++begin;
  size_t end = key.size();
  while (end > begin && IsBlank(key[end - 1])) --end;
  std::string_view trimmed(key.data() + begin, end - begin);
  if (trimmed.size() > kStardictMaxKeyBytes) {
    result->cut = true;
    trimmed = trimmed.substr(0, Utf8Prefix(trimmed, kStardictMaxKeyBytes));
    while (!trimmed.empty() && IsBlank(trimmed.back())) {
      trimmed.remove_suffix(1);
    }
  }
  result->key.assign(trimmed);
}

}  // namespace glossmill
