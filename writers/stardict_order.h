// The order and the keys of StarDict's index files (.idx, .syn).
//
// StarDict finds words by binary search under its own comparison, so the
// index must be sorted by exactly that: ASCII letters folded to lower case
// (no other letter is), compared as unsigned bytes, a string that ends
// first sorting first; ties broken by the raw bytes.
//
// Keys must be valid UTF-8 shorter than 256 bytes, without CR or LF, not
// empty and without blanks at either end, or StarDict's reader and its
// verifier refuse them.
#ifndef GLOSSMILL_WRITERS_STARDICT_ORDER_H_
#define GLOSSMILL_WRITERS_STARDICT_ORDER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace glossmill {

// Negative, zero or positive as `a` sorts before, with or after `b`.
int StardictCompare(std::string_view a, std::string_view b);

inline bool StardictLess(std::string_view a, std::string_view b) {
  return StardictCompare(a, b) < 0;
}

// Longest key StarDict indexes, in bytes.
inline constexpr size_t kStardictMaxKeyBytes = 255;

// Whether `text` is printable ASCII (0x20 - 0x7E), not empty, without a
// blank at either end: a line that cleaning leaves as it is.
bool IsCleanAsciiLine(std::string_view text);

struct StardictKey {
  std::string key;   // "" when nothing of the term is left
  bool cut = false;  // the term was longer than a key may be
};

// The index key for `term`: made valid UTF-8, each run of control
// characters (CR, LF, TAB ...) turned into one space, blanks trimmed from
// both ends, and cut at a character boundary to at most
// kStardictMaxKeyBytes bytes (then trimmed again).
StardictKey MakeStardictKey(std::string_view term);

}  // namespace glossmill

#endif  // GLOSSMILL_WRITERS_STARDICT_ORDER_H_
