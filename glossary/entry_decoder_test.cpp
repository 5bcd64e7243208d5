/*
 * Checks DecodeEntry against payloads built by the glossary builder helpers. The narrow types 1,
 * 7, 10 and 13 and the wide type 11 must give back their term, definition and alternates. Empty
 * alternates must be counted, not kept. A field cut one byte short must fail the entry, and a
 * reused RawEntry must hold nothing of the entry before. Decode and Strings only adapt strings to
 * the decoder's byte pointers and its views.
 */
#include "glossary/entry_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/glossary_builder.h"

namespace glossmill {
namespace glossary {
namespace {

using testing::BigEndian;
using testing::EntryPayload;
using testing::WideEntryPayload;

// The entry's fields view `payload`, so the string must outlive every use of `entry`.
bool Decode(uint8_t type, const std::string& payload, RawEntry& entry) {
  return DecodeEntry(type, reinterpret_cast<const uint8_t*>(payload.data()),
                     payload.size(), entry);
}

// Copies the views into owned strings, so that gtest can compare them with a vector of
// std::string.
std::vector<std::string> Strings(const std::vector<std::string_view>& views) {
  return {views.begin(), views.end()};
}

TEST(EntryDecoder, ReadsEveryLayout) {
  const std::vector<std::string> none;
  const std::vector<std::string> one = {"alt"};
  // The empty middle one must be counted: expected kept {"b", "b"}, 1 empty.
  const std::vector<std::string> three = {"b", "", "b"};  // duplicates kept
  // 300 bytes overflow the narrow u8 headword length and 70000 the u16 definition length, so only
  // the wide layout can hold this row.
  const std::string long_term(300, 't');
  const std::string long_definition(70000, 'd');
  const struct {
    uint8_t type;
    std::string term;
    std::string definition;
    std::vector<std::string> alternates;
  } kRows[] = {
      {1, "a", "def", none},
      {1, "a", "def", one},
      {1, "a", "def", three},
      {7, "a", "def", none},
      {7, "a", "", one},
      {7, "", "def", three},
      {10, "a", "def", none},
      {10, "a", "d", one},
      {10, "a", "d", three},
      {13, "a", "def", none},
      {13, "a", "d", one},
      {13, "a", "d", three},
      {11, "a", "def", none},
      {11, "a", "d", {"x", "yy"}},
      {11, long_term, long_definition, {long_term, ""}},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(static_cast<int>(row.type));
    // Type 11 has its own layout; every other row's type shares the narrow one.
    const std::string payload =
        row.type == 11
            ? WideEntryPayload(row.term, row.definition, row.alternates)
            : EntryPayload(row.term, row.definition, row.alternates);
    RawEntry entry;
    ASSERT_TRUE(Decode(row.type, payload, entry));
    EXPECT_EQ(entry.term, row.term);
    EXPECT_EQ(entry.definition, row.definition);
    // Empty alternates are counted, not kept.
    std::vector<std::string> kept;
    // Applies the decoder's rule to the row: `three` gives kept {"b", "b"} and empty 1.
    uint64_t empty = 0;
    for (const std::string& alternate : row.alternates) {
      if (alternate.empty()) {
        ++empty;
      } else {
        kept.push_back(alternate);
      }
    }
    EXPECT_EQ(Strings(entry.alternates), kept);
    EXPECT_EQ(entry.empty_alternates, empty);
  }
}

// An entry of millions of empty alternates, a few stored bytes each, takes
// no memory for them: they are counted only. Kept, each took a view of 16
// bytes, four times what it was stored in.
TEST(EntryDecoder, EmptyAlternatesTakeNoMemory) {
  // The wide payload declares kCount + 1 alternates: kCount zero 4-byte lengths, then "a". In the
  // narrow one, each zero byte is a u8 length of 0, and "\x01a" is the one alternate kept.
  constexpr uint64_t kCount = 2000000;
  const struct {
    const char* why;
    uint8_t type;
    std::string payload;
  } kRows[] = {
      {"wide layout", 11,
       BigEndian(1, 5) + "t" + BigEndian(kCount + 1, 4) +
           std::string(kCount * 4, '\0') + BigEndian(1, 4) + "a" +
           BigEndian(1, 4) + "d"},
      {"narrow layout", 1,
       EntryPayload("t", "d") + std::string(kCount, '\0') + "\x01" + "a"},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.why);
    RawEntry entry;
    ASSERT_TRUE(Decode(row.type, row.payload, entry));
    EXPECT_EQ(Strings(entry.alternates), std::vector<std::string>{"a"});
    EXPECT_EQ(entry.empty_alternates, kCount);
    // A small capacity shows that no room was reserved or pushed for the empties.
    EXPECT_LT(entry.alternates.capacity(), 16u);
    // Counted afresh for each entry.
    ASSERT_TRUE(Decode(1, EntryPayload("e", "f", {"", "g"}), entry));
    EXPECT_EQ(entry.empty_alternates, 1u);
  }
}

// Each field overrunning its payload by one byte drops the entry.
TEST(EntryDecoder, FieldOverrunningThePayloadFails) {
  // Each row below declares a length, or a count, one step past what the bytes hold. "definition"
  // declares 11 bytes for a 10-byte word, with the explicit size 17 keeping its zero byte. "wide
  // count past the alternates" fails on the second missing length, not by sizing anything from
  // 0xFFFFFFFF.
  const std::string narrow = EntryPayload("term", "definition", {"alt"});
  const std::string wide = WideEntryPayload("term", "definition", {"alt"});
  const struct {
    const char* why;
    uint8_t type;
    std::string payload;
  } kRows[] = {
      {"empty payload", 1, ""},
      {"headword", 1,
       "\x05"
       "term"},
      {"definition length", 1,
       "\x04"
       "term\x00"},
      {"definition", 10,
       std::string("\x04"
                   "term\x00\x0B"
                   "definition",
                   17)},
      {"alternate", 13, narrow.substr(0, narrow.size() - 1)},
      {"alternate length only", 7, narrow + "\x01"},
      {"wide headword length", 11, BigEndian(4, 5).substr(0, 4)},
      {"wide headword", 11, BigEndian(5, 5) + "term"},
      {"wide count", 11, BigEndian(4, 5) + "term" + BigEndian(0, 3)},
      {"wide alternate", 11,
       BigEndian(4, 5) + "term" + BigEndian(1, 4) + BigEndian(4, 4) + "alt"},
      {"wide count past the alternates", 11,
       BigEndian(4, 5) + "term" + BigEndian(0xFFFFFFFF, 4) + BigEndian(1, 4) +
           "a"},
      {"wide definition", 11, wide.substr(0, wide.size() - 1)},
      {"no entry type", 2, narrow},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.why);
    RawEntry entry;
    EXPECT_FALSE(Decode(row.type, row.payload, entry));
  }
}

// The second payload has no alternates, so any left in `entry` would come from the first.
TEST(EntryDecoder, ReusesTheEntryWithoutKeepingOldAlternates) {
  // The entry views its payloads, which must outlive it.
  const std::string first = EntryPayload("a", "b", {"c", "d"});
  const std::string second = EntryPayload("e", "f");
  RawEntry entry;
  ASSERT_TRUE(Decode(1, first, entry));
  ASSERT_TRUE(Decode(1, second, entry));
  EXPECT_EQ(entry.term, "e");
  EXPECT_TRUE(entry.alternates.empty());
}

}  // namespace
}  // namespace glossary
}  // namespace glossmill
