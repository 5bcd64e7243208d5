#include "base/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace glossmill {
namespace {

// One sequence (or what stands where one would) at the start of a text.
struct SequenceCase {
  std::string text;
  size_t length;        // of the well-formed sequence there; 0 for none
  uint32_t code_point;  // when there is one
};

const SequenceCase kSequences[] = {
    // Well-formed, at the bounds of each length.
    {"a", 1, 'a'},
    {std::string(1, '\0'), 1, 0},
    {"\x7F", 1, 0x7F},
    {"\xC2\x80", 2, 0x80},
    {"\xC3\xA9", 2, 0xE9},
    {"\xDF\xBF", 2, 0x7FF},
    {"\xE0\xA0\x80", 3, 0x800},
    {"\xE2\x82\xAC", 3, 0x20AC},
    {"\xED\x9F\xBF", 3, 0xD7FF},  // just below the surrogates
    {"\xEE\x80\x80", 3, 0xE000},  // just above them
    {"\xEF\xBF\xBF", 3, 0xFFFF},
    {"\xF0\x90\x80\x80", 4, 0x10000},
    {"\xF0\x9F\x98\x80", 4, 0x1F600},
    {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
    // Overlong forms.
    {"\xC0\x80", 0, 0},  // NUL
    {"\xC0\xAF", 0, 0},  // '/'
    {"\xC1\xBF", 0, 0},
    {"\xE0\x80\x80", 0, 0},
    {"\xE0\x80\xAF", 0, 0},
    {"\xE0\x9F\xBF", 0, 0},
    {"\xF0\x80\x80\x80", 0, 0},
    {"\xF0\x8F\xBF\xBF", 0, 0},
    // Surrogates.
    {"\xED\xA0\x80", 0, 0},
    {"\xED\xBF\xBF", 0, 0},
    // Cut short, by the end or by a byte that continues nothing.
    {"\xC3", 0, 0},
    {"\xD8", 0, 0},
    {"\xE2\x82", 0, 0},
    {"\xF0\x9F\x98", 0, 0},
    {"\xD8 ", 0, 0},
    {"\xD8\xC0", 0, 0},
    {"\xE2\x82z", 0, 0},
    // Above U+10FFFF, and lead bytes of nothing.
    {"\xF4\x90\x80\x80", 0, 0},
    {"\xF5\x80\x80\x80", 0, 0},
    {"\xF7\xBF\xBF\xBF", 0, 0},
    {"\xFE", 0, 0},
    {"\xFF", 0, 0},
    // Stray continuation bytes.
    {"\x80", 0, 0},
    {"\xBF", 0, 0},
};

TEST(DecodeUtf8, ReadsWellFormedSequencesOnly) {
  for (const SequenceCase& row : kSequences) {
    SCOPED_TRACE(testing::PrintToString(row.text));
    const Utf8Char read = DecodeUtf8(row.text, 0);
    EXPECT_EQ(read.length, row.length);
    EXPECT_EQ(read.code_point, row.code_point);
    EXPECT_EQ(Utf8SequenceLength(row.text, 0), row.length);
    EXPECT_EQ(IsValidUtf8(row.text), row.length == row.text.size());
    // The same sequence later in a text, and followed by more.
    const std::string later = "ab" + row.text + "cd";
    EXPECT_EQ(DecodeUtf8(later, 2).length, row.length);
    EXPECT_EQ(DecodeUtf8(later, 2).code_point, row.code_point);
    // A text that ends inside it holds none, though the bytes after its
    // end would complete it.
    if (row.length > 1) {
      const std::string_view cut =
          std::string_view(later).substr(0, 2 + row.length - 1);
      EXPECT_EQ(DecodeUtf8(cut, 2).length, 0u);
    }
  }
}

// Texts of several characters and the length of their well-formed prefix.
struct PrefixCase {
  std::string text;
  size_t valid;
};

const PrefixCase kPrefixes[] = {
    {"", 0},
    {"abc", 3},
    {"\xD8\xA7\xD9\x84", 4},      // two-byte sequences
    {"\xC2\x80\xDF\xBF", 4},      // the first and last of them
    {"\xD8\xA7\xD8", 2},          // cut after a whole one
    {"\xE2\x82\xAC\xD8\xA7", 5},  // three bytes, then two
    {"\xF0\x9F\x98\x80x", 5},     // four bytes, then ASCII
    {"\xC3\xA9\x80\xC3\xA9", 2},  // a stray byte between good ones
    {"\xC0\xAF", 0},              // overlong
    {"\xED\xA0\x80", 0},          // a surrogate
    {"\xF4\x90\x80\x80", 0},      // past U+10FFFF
};

// Each case stands between ASCII text: after runs of every length up to
// 40, before a tail.
TEST(ValidUtf8Prefix, StopsAtTheFirstBadSequence) {
  for (const PrefixCase& c : kPrefixes) {
    for (size_t ascii = 0; ascii <= 40; ++ascii) {
      const std::string text = std::string(ascii, 'a') + c.text + "tail";
      const size_t valid = ascii + c.valid;
      const bool whole = c.valid == c.text.size();
      EXPECT_EQ(ValidUtf8Prefix(text), whole ? text.size() : valid)
          << "case of " << c.text.size() << " bytes after " << ascii;
      EXPECT_EQ(IsValidUtf8(text), whole);
    }
  }
}

// What each repair makes of a text.
struct RepairCase {
  std::string text;
  std::string dropped;   // Utf8Repair::kDropByte
  std::string replaced;  // Utf8Repair::kReplaceByte
};

#define FFFD "\xEF\xBF\xBD"

const RepairCase kRepairs[] = {
    {"", "", ""},
    {"plain", "plain", "plain"},
    {"\xC3\xA9", "\xC3\xA9", "\xC3\xA9"},
    {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    {"a\xE9z", "az", "a" FFFD "z"},  // a CP1252 byte
    {"\xC3", "", FFFD},              // cut short by the end
    {"cut\xD8", "cut", "cut" FFFD},
    {"\xE2\x82z", "z", FFFD FFFD "z"},      // cut short by a letter
    {"\xC0\xAF", "", FFFD FFFD},            // overlong: a byte at a time
    {"\xE0\x80\xAF", "", FFFD FFFD FFFD},   // overlong
    {"\xED\xA0\x80", "", FFFD FFFD FFFD},   // surrogate
    {"\xF4\x90\x80\x80", "", FFFD FFFD FFFD FFFD},  // past U+10FFFF
    {"\x80x", "x", FFFD "x"},                       // stray continuation
    // A lead byte cut short by the start of a good sequence: that one
    // stays.
    {"\xE2\xC3\xA9", "\xC3\xA9", FFFD "\xC3\xA9"},
    {"\xFF\xFEok\xC3\xA9\xFF", "ok\xC3\xA9", FFFD FFFD "ok\xC3\xA9" FFFD},
};

TEST(AppendValidUtf8, RepairsEachBadByteAsAsked) {
  for (const RepairCase& row : kRepairs) {
    SCOPED_TRACE(testing::PrintToString(row.text));
    const bool valid = row.dropped == row.text;
    for (const auto& [repair, expected] :
         {std::pair{Utf8Repair::kDropByte, row.dropped},
          std::pair{Utf8Repair::kReplaceByte, row.replaced}}) {
      std::string out = "before ";
      EXPECT_EQ(AppendValidUtf8(out, row.text, repair), valid);
      EXPECT_EQ(out, "before " + expected);
      EXPECT_EQ(ValidUtf8(row.text, repair), expected);
      EXPECT_TRUE(IsValidUtf8(expected));
    }
  }
}

TEST(AppendUtf8, EncodesEveryScalarValueAsDecodeReadsIt) {
  const struct {
    uint32_t code_point;
    std::string bytes;
  } kRows[] = {
      {0, std::string(1, '\0')},
      {'a', "a"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFD, FFFD},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& row : kRows) {
    std::string out = "x";
    AppendUtf8(out, row.code_point);
    EXPECT_EQ(out, "x" + row.bytes) << row.code_point;
  }
  for (uint32_t code_point = 0; code_point <= 0x10FFFF; ++code_point) {
    if (!IsUnicodeScalar(code_point)) continue;
    std::string out;
    AppendUtf8(out, code_point);
    const Utf8Char read = DecodeUtf8(out, 0);
    ASSERT_EQ(read.length, out.size()) << code_point;
    ASSERT_EQ(read.code_point, code_point);
  }
}

// One to four bytes, and a byte that starts no sequence, in UTF-16LE; at
// most twice the bytes, appended after what `out` held.
TEST(AppendUtf16Le, EncodesSurrogatePairsAndRepairsBadBytes) {
  const struct {
    std::string text;
    std::string units;
  } kRows[] = {
      {"", ""},
      {"A\xC3\xA9\xF0\x9F\x98\x80",
       std::string("A\0\xE9\0\x3D\xD8\x00\xDE", 8)},
      {"\xE2\x82\xAC", "\xAC\x20"},
      {"a\xFF" "b", std::string("a\0\xFD\xFF" "b\0", 6)},
  };
  for (const auto& row : kRows) {
    std::string out = "x";
    AppendUtf16Le(out, row.text);
    EXPECT_EQ(out, "x" + row.units) << row.text;
    EXPECT_LE(out.size() - 1, 2 * row.text.size());
  }
}

#undef FFFD

TEST(IsUnicodeScalar, LeavesOutSurrogatesAndWhatIsPastU10FFFF) {
  const struct {
    uint32_t code_point;
    bool scalar;
  } kRows[] = {
      {0, true},          {0xD7FF, true},      {0xD800, false},
      {0xDFFF, false},    {0xE000, true},      {0x10FFFF, true},
      {0x110000, false},  {0xFFFFFFFF, false},
  };
  for (const auto& row : kRows) {
    EXPECT_EQ(IsUnicodeScalar(row.code_point), row.scalar) << row.code_point;
  }
}

TEST(Utf8Prefix, CutsAtACharacterBoundary) {
  const std::string alef = "\xD8\xA7";
  const std::string euro = "\xE2\x82\xAC";
  const std::string clef = "\xF0\x9D\x84\x9E";
  const struct {
    std::string text;
    size_t max_bytes;
    size_t prefix;
  } kRows[] = {
      {"", 0, 0},
      {"abc", 5, 3},  // short enough
      {"abc", 3, 3},
      {"abc", 2, 2},
      {alef + alef, 3, 2},      // the second letter would be split
      {alef + alef, 4, 4},
      {euro, 2, 0},             // nothing fits
      {"a" + euro, 3, 1},
      {"ab" + clef, 5, 2},
      {"ab" + clef + "c", 6, 6},
  };
  for (const auto& row : kRows) {
    EXPECT_EQ(Utf8Prefix(row.text, row.max_bytes), row.prefix)
        << testing::PrintToString(row.text) << " " << row.max_bytes;
  }
}

}  // namespace
}  // namespace glossmill
