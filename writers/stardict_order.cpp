/*
 * Orders StarDict index keys and turns raw terms into keys. StardictCompare folds only ASCII A-Z
 * and lets a shorter string sort first. MakeStardictKey keeps fitting printable-ASCII terms as
 * they are and cleans all others.
 */
#include "writers/stardict_order.h"

#include "base/utf8.h"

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
  // Bytes that are equal are equal folded too.
  size_t i = 0;
  while (i < common && a[i] == b[i]) ++i;
  for (; i < common; ++i) {
    const int fa = FoldAscii(static_cast<unsigned char>(a[i]));
    const int fb = FoldAscii(static_cast<unsigned char>(b[i]));
    // This is the difference of folded unsigned bytes, so bytes from 0x80 up sort after all ASCII.
    if (fa != fb) return fa - fb;
  }
  // When the strings are folded-equal up to the shorter length, "ab" sorts before "ABC"; at equal
  // lengths "Apple" comes before "apple" by raw bytes, 65 being below 97.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  // Equal but for the case of ASCII letters: the raw bytes decide
  // (compare() takes them as unsigned).
  return a.compare(b);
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
  // Most terms: printable ASCII, nothing to clean.
  if (term.size() <= kStardictMaxKeyBytes && IsCleanAsciiLine(term)) {
    return StardictKey{std::string(term), false};
  }
  std::string key;
  // in_controls makes a run such as CR LF become a single space.
  bool in_controls = false;
  for (char c : ValidUtf8(term, Utf8Repair::kReplaceByte)) {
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
  StardictKey result;
  if (trimmed.size() > kStardictMaxKeyBytes) {
    result.cut = true;
    // The cut keeps at most 255 bytes at a character boundary, and the loop below then trims any
    // spaces the cut left at the end.
    trimmed = trimmed.substr(0, Utf8Prefix(trimmed, kStardictMaxKeyBytes));
    while (!trimmed.empty() && IsBlank(trimmed.back())) {
      trimmed.remove_suffix(1);
    }
  }
  result.key.assign(trimmed);
  return result;
}

}  // namespace glossmill
