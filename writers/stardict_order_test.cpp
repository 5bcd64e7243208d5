#include "writers/stardict_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/utf8.h"

namespace glossmill {
namespace {

struct OrderPair {
  const char* first;  // sorts before `second`
  const char* second;
};

// Each pair in StarDict's order; the reverse must compare the other way.
const OrderPair kOrderPairs[] = {
    {"a", "B"},                // case folded first: a < b
    {"B", "b"},                // equal when folded; raw bytes then: 'B' < 'b'
    {"Apple", "apple"},        // the same tie broken on the first letter
    {"z", "\xC3\xA9"},         // é is not folded and sorts by its bytes (0xC3)
    {"\xC3\x89", "\xC3\xA9"},  // É before é: bytes, no folding
    {"ab", "abc"},             // a prefix first
    {"AB", "abc"},             // a folded prefix first
    {"[", "a"},                // '[' (0x5B) is below 'a' once 'A'..'Z' fold
    {"[", "Z"},                // raw 'Z' (0x5A) is below '[', but folds to 0x7A
    {"_", "a"},                // '_' (0x5F) below 'a'
    {"", "a"},                 // the empty string first
    {"a b", "ab"},             // space (0x20) below letters
    {"abcd", "abCe"},          // past equal bytes, a case difference folds
    // Differences far into the keys:
    {"abcdefghijA", "ABCDEFGHIJb"},      // folded a < b beats the raw a > A
    {"ABCDEFGHIJKLm", "abcdefghijklm"},  // equal folded: raw 'A' < 'a'
    {"0123456789abcdefA", "0123456789abcdefa"},     // raw tie after 16 equal
    {"0123456789abcdefgh", "0123456789abcdefghi"},  // a long prefix first
};

TEST(StardictCompare, PairsSortAsStardictDoes) {
  for (const OrderPair& pair : kOrderPairs) {
    EXPECT_LT(StardictCompare(pair.first, pair.second), 0)
        << pair.first << " / " << pair.second;
    EXPECT_GT(StardictCompare(pair.second, pair.first), 0)
        << pair.second << " / " << pair.first;
    EXPECT_TRUE(StardictLess(pair.first, pair.second));
    EXPECT_FALSE(StardictLess(pair.second, pair.first));
  }
}

TEST(StardictCompare, EqualKeysCompareEqualAndStaySortedStably) {
  EXPECT_EQ(StardictCompare("Word", "Word"), 0);
  struct Keyed {
    std::string key;
    int stored;
  };
  std::vector<Keyed> keys = {{"b", 0}, {"a", 1}, {"b", 2}, {"A", 3}, {"b", 4}};
  std::stable_sort(keys.begin(), keys.end(),
                   [](const Keyed& x, const Keyed& y) {
                     return StardictLess(x.key, y.key);
                   });
  std::vector<int> order;
  for (const Keyed& k : keys) order.push_back(k.stored);
  EXPECT_EQ(order, (std::vector<int>{3, 1, 0, 2, 4}));
}

struct KeyCase {
  std::string term;
  std::string key;
  bool cut;
};

std::string Repeat(const std::string& piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(MakeStardictKey, CleansAndCutsAtCharacterBoundaries) {
  const std::string alef = "\xD8\xA7";          // 2 bytes
  const std::string euro = "\xE2\x82\xAC";      // 3 bytes
  const std::string clef = "\xF0\x9D\x84\x9E";  // 4 bytes
  const KeyCase cases[] = {
      {"word", "word", false},
      {"  word\t ", "word", false},          // trimmed
      {"two\r\nlines", "two lines", false},  // CR LF run -> one space
      {"a\nb\rc", "a b c", false},           // each break a space
      {"\r\n", "", false},                   // nothing left
      {"", "", false},
      {"bad\xFF"
       "byte",
       "bad\xEF\xBF\xBD"
       "byte",
       false},                                      // not UTF-8
      {Repeat("a", 255), Repeat("a", 255), false},  // longest key kept
      {Repeat("a", 256), Repeat("a", 255), true},   // one byte over
      // 127 two-byte letters are 254 bytes; the 128th would end at 256.
      {Repeat(alef, 128), Repeat(alef, 127), true},
      // 85 three-byte signs: 255 bytes, fits.
      {Repeat(euro, 85), Repeat(euro, 85), false},
      {Repeat(euro, 86), Repeat(euro, 85), true},
      // 63 four-byte signs: 252; the 64th would reach 256.
      {"abc" + Repeat(clef, 64), "abc" + Repeat(clef, 63), true},
      // A cut that leaves a blank at the end drops it.
      {Repeat("a", 254) + " b", Repeat("a", 254), true},
  };
  for (const KeyCase& row : cases) {
    const StardictKey key = MakeStardictKey(row.term);
    EXPECT_EQ(key.key, row.key) << row.term;
    EXPECT_EQ(key.cut, row.cut) << row.term;
    EXPECT_LE(key.key.size(), kStardictMaxKeyBytes);
    EXPECT_TRUE(IsValidUtf8(key.key));
  }
}

}  // namespace
}  // namespace glossmill
