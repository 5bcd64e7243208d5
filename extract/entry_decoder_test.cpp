#include "extract/entry_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "testing/glossary_builder.h"

namespace glossmill {
namespace {

using testing::EntryPayload;

// Option states: the "$" rule, the inside term, the outside terms.
constexpr EntryOptions kStartOptions{};
constexpr EntryOptions kDollarOff{false, false, true};
constexpr EntryOptions kInsideOn{true, true, true};
constexpr EntryOptions kInsideOnly{true, true, false};
constexpr EntryOptions kOutsideOff{true, false, false};

// The entry's text as the run writes it: headline, definition and an
// empty line, each ended by CR LF.
std::string Decoded(std::string_view payload, const EntryOptions& options,
                    EntryText& text) {
  DecodeEntry(payload, options, text);
  return std::string(text.headline) + "\r\n" + std::string(text.definition) +
         "\r\n\r\n";
}

struct EntryCase {
  const char* name;
  EntryOptions options;
  std::string payload;
  std::string headline;
  std::string definition;
};

class DecodeEntryTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(DecodeEntryTest, GivesTheHeadlineAndTheDefinition) {
  const EntryCase& c = GetParam();
  EntryText text;
  DecodeEntry(c.payload, c.options, text);
  EXPECT_EQ(text.headline, c.headline);
  EXPECT_EQ(text.definition, c.definition);
}

std::string Bytes(const char* bytes, size_t size) {
  return std::string(bytes, size);
}

INSTANTIATE_TEST_SUITE_P(
    DollarRule, DecodeEntryTest,
    ::testing::Values(
        EntryCase{"On1", kStartOptions, EntryPayload("apple$1$", "d"), "apple",
                  "d"},
        EntryCase{"On2", kStartOptions, EntryPayload("abc$", "d"), "abc", "d"},
        EntryCase{"On3", kStartOptions, EntryPayload("$1$", "d"), "", "d"},
        EntryCase{"On4", kStartOptions, EntryPayload("$$", "d"), "", "d"},
        EntryCase{"On5", kStartOptions, EntryPayload("a$b$c$", "d"), "ac$",
                  "d"},
        // The last byte is not "$": the rule does not apply.
        EntryCase{"On6", kStartOptions, EntryPayload("a$b", "d"), "a$b", "d"},
        EntryCase{"Off1", kDollarOff, EntryPayload("apple$1$", "d"), "apple$1$",
                  "d"},
        EntryCase{"Off2", kDollarOff, EntryPayload("$$", "d"), "$$", "d"},
        EntryCase{"Off3", kDollarOff, EntryPayload("a$b$c$", "d"), "a$b$c$",
                  "d"},
        // The rule cuts terms, never definitions.
        EntryCase{"DefinitionKept", kStartOptions, EntryPayload("t", "x$1$"),
                  "t", "x$1$"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    DefinitionField, DecodeEntryTest,
    ::testing::Values(
        // All seven bytes are consumed; the extra term starts after them.
        EntryCase{"TextThen14", kStartOptions,
                  EntryPayload("T", "text\x14\x02\x05", {"x"}), "T | x | ",
                  "text"},
        EntryCase{"Starts14", kStartOptions,
                  EntryPayload("T", "\x14text", {"x"}), "T | x | ", ""},
        EntryCase{"LengthZero", kStartOptions, EntryPayload("T", "", {"x"}),
                  "T | x | ", ""},
        EntryCase{"InsideAfter14", kInsideOn,
                  EntryPayload("T",
                               "def\x14\x18\x03"
                               "Abc"),
                  "T | Abc", "def"},
        // Before any 0x14 the 0x18 is still text, as its last byte.
        EntryCase{"InsideBefore14", kInsideOn,
                  EntryPayload("T", "ab\x18\x02xy"), "T | xy", "ab\x18"},
        EntryCase{"InsideOff", kStartOptions, EntryPayload("T", "ab\x18\x02xy"),
                  "T", "ab\x18\x02xy"},
        // Reading goes on right after the inside term: the rest of the
        // field is read as outside terms.
        EntryCase{"AfterInsideTermReadsOn", kInsideOn,
                  EntryPayload("T", "d\x18\x01Z\x01Q"), "T | Z | Q | ",
                  "d\x18"},
        EntryCase{"InsideWithoutOutside", kInsideOnly,
                  EntryPayload("T", "d\x14\x18\x01I", {"out"}), "T | I", "d"},
        // Only the first 0x18 starts an inside term.
        EntryCase{"SecondInsideMarkerIsOutsideData", kInsideOn,
                  EntryPayload("T", Bytes("\x18\x01I\x00\x18\x01J", 7)),
                  Bytes("T | I |  | \x01J | ", 16), "\x18"},
        EntryCase{"InsideTermOfLengthZero", kInsideOn,
                  EntryPayload("T", Bytes("d\x14\x18\x00", 4)), "T", "d"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    OutsideTerms, DecodeEntryTest,
    ::testing::Values(
        EntryCase{"TwoTerms", kStartOptions,
                  EntryPayload("T", "d", {"apple", "apples"}),
                  "T | apple | apples | ", "d"},
        EntryCase{"NothingAfterDefinition", kStartOptions,
                  EntryPayload("T", "d"), "T", "d"},
        EntryCase{"DollarRuleApplies", kStartOptions,
                  EntryPayload("T", "d", {"apple$2$"}), "T | apple | ", "d"},
        EntryCase{"DollarRuleOff", kDollarOff,
                  EntryPayload("T", "d", {"apple$2$"}), "T | apple$2$ | ", "d"},
        EntryCase{"EmptyItem", kStartOptions, EntryPayload("T", "d", {""}),
                  "T |  | ", "d"},
        EntryCase{"ItemThatIsOnlyDollars", kStartOptions,
                  EntryPayload("T", "d", {"$$", "b"}), "T |  | b | ", "d"},
        EntryCase{"OptionOff", kOutsideOff, EntryPayload("T", "d", {"apple"}),
                  "T", "d"},
        EntryCase{"InsideAndOutside", kInsideOn,
                  EntryPayload("T", "d\x14\x18\x01I", {"o1", "o2"}),
                  "T | I | o1 | o2 | ", "d"},
        // An empty term leaves the headline empty, extra terms and all.
        EntryCase{"EmptyTerm", kInsideOn,
                  EntryPayload("", "d\x14\x18\x01I", {"o1"}), "", "d"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    RawBytes, DecodeEntryTest,
    ::testing::Values(EntryCase{"HighBytesCrLfAndZero", kStartOptions,
                                EntryPayload(Bytes("\x80\xFF\r\n\x00t", 6),
                                             Bytes("a\x00\r\nb\xE9\x81", 7)),
                                Bytes("\x80\xFF\r\n\x00t", 6),
                                Bytes("a\x00\r\nb\xE9\x81", 7)},
                      EntryCase{"EmptyPayload", kStartOptions, "", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Fields whose length runs past the end of the payload are written with
// the bytes that exist; a missing length byte reads as 0.
INSTANTIATE_TEST_SUITE_P(
    CutShort, DecodeEntryTest,
    ::testing::Values(
        EntryCase{"Term", kStartOptions,
                  "\x0A"
                  "abc",
                  "abc", ""},
        EntryCase{"DefinitionLengthHalf", kStartOptions, Bytes("\x01T\x00", 3),
                  "T", ""},
        // One length byte left: it is the high byte, 0x0100 bytes.
        EntryCase{"DefinitionLengthHighByteOnly", kStartOptions, "\x01T\x01",
                  "T", ""},
        EntryCase{"Definition", kStartOptions,
                  Bytes("\x01T\x00\x0A"
                        "abc",
                        7),
                  "T", "abc"},
        EntryCase{"InsideTerm", kInsideOn,
                  Bytes("\x01T\x00\x02\x18\x05"
                        "ab",
                        8),
                  "T | ab", "\x18"},
        EntryCase{"InsideTermLength", kInsideOn, Bytes("\x01T\x00\x01\x18", 5),
                  "T", "\x18"},
        EntryCase{"OutsideItem", kStartOptions,
                  Bytes("\x01T\x00\x01"
                        "d\x05"
                        "ap",
                        8),
                  "T | ap | ", "d"},
        // The loop still ends: the missing bytes are counted.
        EntryCase{"OutsideItemWithNoBytes", kStartOptions,
                  Bytes("\x01T\x00\x01"
                        "d\xFF",
                        6),
                  "T |  | ", "d"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeEntry, NothingOfOneEntryCarriesOverToTheNext) {
  EntryText text;
  std::string written = Decoded(
      EntryPayload("long term", "long definition\x14\x18\x02IT", {"extra"}),
      kInsideOn, text);
  written += Decoded(EntryPayload("", "d2"), kInsideOn, text);  // empty term
  written += Decoded(EntryPayload("t3", ""), kInsideOn, text);  // no inside
  written += Decoded(std::string("\x0A"
                                 "ab",
                                 3),
                     kInsideOn, text);  // cut short
  EXPECT_EQ(written,
            "long term | IT | extra | \r\nlong definition\r\n\r\n"
            "\r\nd2\r\n\r\n"
            "t3\r\n\r\n\r\n"
            "ab\r\n\r\n\r\n");
}

TEST(DecodeEntry, OptionsAreThoseOfEachCall) {
  EntryText text;
  const std::string payload = EntryPayload("a$1$", "d", {"x"});
  std::string written = Decoded(payload, kStartOptions, text);
  written += Decoded(payload, kDollarOff, text);
  written += Decoded(payload, kOutsideOff, text);
  EXPECT_EQ(written,
            "a | x | \r\nd\r\n\r\n"
            "a$1$ | x | \r\nd\r\n\r\n"
            "a\r\nd\r\n\r\n");
}

TEST(DecodeEntry, ReadsThePayloadFromItsStart) {
  // The walker hands a view into the middle of the data.
  const std::string data = "xyz" + EntryPayload("t", "d") + "\x01\x02";
  EntryText text;
  EXPECT_EQ(Decoded(std::string_view(data).substr(3, data.size() - 5),
                    kStartOptions, text),
            "t\r\nd\r\n\r\n");
}

struct DollarCase {
  std::string in;
  std::string out;
};

TEST(RemoveDollarPart, CutsFromTheFirstDollarThroughTheNext) {
  const DollarCase cases[] = {
      {"apple$1$", "apple"},
      {"abc$", "abc"},
      {"$1$", ""},
      {"$$", ""},
      {"a$b$c$", "ac$"},
      {"a$b", "ab"},  // called directly, the rule's "last byte" test is moot
      {"abc", "abc"},
      {"", ""},
      // Both searches stop at the first zero byte.
      {std::string("ab\0$c$", 6), std::string("ab\0$c$", 6)},
      {std::string("a$b\0c$", 6), std::string("ab\0c$", 5)},
  };
  for (const DollarCase& c : cases) {
    EXPECT_EQ(RemoveDollarPart(c.in), c.out) << c.in;
  }
}

}  // namespace
}  // namespace glossmill
