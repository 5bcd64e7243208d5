/*
 * Table-driven tests of headword and definition decoding. Each row feeds stored bytes to
 * CleanTerm, DecodeText, DecodeTerm or DecodeDefinition and compares the result with expected
 * UTF-8 bytes. TextDecoders is built from three charset names: a source, a target and a default.
 * DecodeText returns whether every byte decoded. DecodeTerm gives both the decoded text and its
 * cleaned headword, and DecodeDefinition splits a definition at its field mark into Entry members.
 * Outputs start with stale content, so each test also checks that they are replaced rather than
 * appended to.
 */
#include "glossary/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glossmill {
namespace glossary {
namespace {

// The bytes of a literal, NULs included.
template <size_t N>
std::string B(const char (&bytes)[N]) {
  // N counts the literal's terminating NUL, so N - 1 keeps every byte written, embedded NULs
  // included, such as the 0x00 in "d\x14\x28\x00\x03<b>". Building the string from a plain const
  // char* would stop at that NUL.
  return std::string(bytes, N - 1);
}

// The rows fix CleanTerm's rules. A $digits$ index and an empty $$ are removed, and any other $ is
// kept. Ends are trimmed. A run of CR and LF becomes one space. Control characters other than tab
// are removed. Numeric and named references are decoded, with invalid code points becoming U+FFFD.
// Tags are stripped, with a line break becoming a space.
TEST(Text, CleansHeadwords) {
  const struct {
    std::string decoded;
    std::string cleaned;
  } kRows[] = {
      {"plain", "plain"},
      {"$1$", ""},
      {"apple$12$", "apple"},
      {"$3$pear", "pear"},
      {"a$1$b$22$", "ab"},
      {"a$$$$", "a"},
      {"a$$b", "ab"},
      {"x$ab$", "x$ab$"},  // not digits: kept
      {"x$$ab$", "xab$"},
      {"CI$", "CI$"},  // a single $ stays
      {"$", "$"},
      {"$5", "$5"},
      {"  padded \t", "padded"},
      {"a\r\nb", "a b"},
      {"a\n\n\r\nb", "a b"},
      {"a\x01\x1F"
       "b",
       "ab"},
      {"tab\tin", "tab\tin"},
      {"&#1570;&#1587;", "\xD8\xA2\xD8\xB3"},
      {"destined to &#8230;", "destined to \xE2\x80\xA6"},
      {"&#x41;&#X42;", "AB"},
      {"&#65 x", "A x"},                 // ended by a space
      {"&#65", "A"},                     // ended by the end
      {"&#65b", "Ab"},                   // HTML5 reads the digits
      {"&#0;", "\xEF\xBF\xBD"},           // no character: U+FFFD
      {"a&#9;b&#x1F;", "a\tb"},          // control characters, cleaned
      {"a&#10;&#13;b", "a b"},            // as stored line breaks are
      {"&#32;x&#x20;", "x"},             // spaces, then trimmed
      {"&#xD800;", "\xEF\xBF\xBD"},       // a surrogate
      {"&#1114112;", "\xEF\xBF\xBD"},     // past U+10FFFF
      {"&#99999999999999999999;", "\xEF\xBF\xBD"},
      {"&#;", "&#;"},
      {"&quot", "\""},  // named references too, legacy ones without ";"
      {"Tom &amp; Jerry", "Tom & Jerry"},
      {"caf&eacute;", "caf\xC3\xA9"},
      {"&#36;1&#36;", ""},  // references first, then the index
      // Tags go, a line break as a space; then the references.
      {"cloven <Br><B> P </B><BR> x", "cloven P x"},
      {"&lt;b&gt; <b>x</b>", "<b> x"},
      {"<b>a</b>&#36;1&#36;", "a"},
  };
  // The order of steps shows in two rows. In "&#36;1&#36;", the references become $1$ first, which
  // the index rule then removes. In "&lt;b&gt; <b>x</b>", the real tags go before references are
  // decoded, so the <b> they produce is kept as text.
  for (const auto& row : kRows) {
    // Starting from non-empty output checks that CleanTerm overwrites it rather than appending.
    std::string out = "old content";
    CleanTerm(row.decoded, out);
    // Rows have no label, so the input is streamed into the message to name a failing row.
    EXPECT_EQ(out, row.cleaned) << row.decoded;
  }
}

// The rows show which charset each tag letter picks. Untagged text decoded with decoders_.Target()
// uses the target, K and E use the source, and an unknown letter uses the default. So 0xC7 comes
// out as "\xD8\xA7" untagged but "\xC3\x87" under K.
class TextDecodingTest : public ::testing::Test {
 protected:
  // Source CP1252, target CP1256, default CP1251: each tag letter shows.
  TextDecoders decoders_{"CP1252", "CP1256", "CP1251"};
  // Both source and target are UTF-8 here. The headword rows use this to show an incomplete UTF-8
  // sequence being dropped and counted.
  TextDecoders utf8_{"UTF-8", "UTF-8", "CP1252"};
};

// Each row gives stored text, the expected UTF-8 and whether every byte decoded. With c=T, hex
// code points are separated by ';', spaces allowed, and an item of zz or 0 is dropped and marks
// the text unclean. With c=U, UTF-8 bytes are copied through. Tags nest, an unclosed tag runs to
// the end and a stray closing tag vanishes. Text that only looks like a tag, with no space after
// "charset" or cut off before '>', is copied as written.
TEST_F(TextDecodingTest, CharsetSequences) {
  const struct {
    const char* why;
    std::string stored;
    std::string utf8;
    bool clean;
  } kRows[] = {
      {"no tag", "\xC7 x", "\xD8\xA7 x", true},
      {"hex items", "<charset c=T>0041;0042;</charset>", "AB", true},
      {"hex, quoted, any case", "<CharSet  c=\"t\">263a ; 41</CHARSET>",
       "\xE2\x98\xBA"
       "A",
       true},
      {"bad hex item", "<charset c=T>zz;0041;</charset>", "A", false},
      {"hex zero", "<charset c=T>0;</charset>", "", false},
      {"UTF-8 inside CP1256", "\xC7<charset c='U'>\xC3\xA9</charset>\xC7",
       "\xD8\xA7\xC3\xA9\xD8\xA7", true},
      {"bad UTF-8", "<charset c=U>\xC3</charset>", "", false},
      {"K is the source", "<charset c=K>\xC7</charset>", "\xC3\x87", true},
      {"E is the source", "<charset c=E>\xC7</charset>", "\xC3\x87", true},
      {"unknown letter: the default", "<charset c=X>\xC0</charset>", "\xD0\x90",
       true},
      {"G is GBK", "<charset c=G>\xC4\xE3</charset>", "\xE4\xBD\xA0", true},
      {"nested", "<charset c=T>41;<charset c=U>\xC3\xA9</charset>42;</charset>",
       "A\xC3\xA9"
       "B",
       true},
      {"unclosed", "x<charset c=T>41;", "xA", true},
      {"stray closing tag", "a</charset>b", "ab", true},
      {"other tags kept", "<b>\xC7</b><charset>", "<b>\xD8\xA7</b><charset>",
       true},
      {"tag without space", "<charsetc=T>41</charset>", "<charsetc=T>41", true},
      {"cut-short tag", "<charset c=T", "<charset c=T", true},
  };
  for (const auto& row : kRows) {
    // Labels every failure in this iteration with the row's why text.
    SCOPED_TRACE(row.why);
    std::string out;
    // Untagged bytes are read in the charset passed here, the target. This is why the "no tag" row
    // and the "K is the source" row turn the same byte 0xC7 into different characters.
    EXPECT_EQ(DecodeText(row.stored, decoders_.Target(), decoders_, out),
              row.clean);
    EXPECT_EQ(out, row.utf8);
  }
}

// A definition's mark 0x14 followed by code 0x02 and one byte names the part of speech. The named
// bytes run from 0x30 to 0x44, with 0x3B left out.
TEST_F(TextDecodingTest, PartOfSpeechCodes) {
  const struct {
    uint8_t code;
    const char* name;
  } kRows[] = {
      {0x30, "noun"},
      {0x31, "adjective"},
      {0x32, "verb"},
      {0x33, "adverb"},
      {0x34, "interjection"},
      {0x35, "pronoun"},
      {0x36, "preposition"},
      {0x37, "conjunction"},
      {0x38, "suffix"},
      {0x39, "prefix"},
      {0x3A, "article"},
      {0x3C, "abbreviation"},
      {0x3D, "masculine noun and adjective"},
      {0x3E, "feminine noun and adjective"},
      {0x3F, "masculine and feminine noun and adjective"},
      {0x40, "feminine noun"},
      {0x41, "masculine and feminine noun"},
      {0x42, "masculine noun"},
      {0x43, "numeral"},
      {0x44, "participle"},
  };
  for (const auto& row : kRows) {
    Entry entry;
    // Text before the mark becomes the definition. The byte after 0x02 only sets part_of_speech,
    // so other_fields must stay empty.
    EXPECT_TRUE(
        DecodeDefinition(B("text\x14\x02") + char(row.code), decoders_, entry));
    EXPECT_EQ(entry.definition, "text");
    EXPECT_EQ(entry.part_of_speech, row.name);
    EXPECT_TRUE(entry.other_fields.empty());
  }
  // 0x2F and 0x45 lie just outside the named range, 0x3B is the gap in it, and 0x47 is further
  // out. Each must be kept as one raw field of code 0x02 holding that single byte.
  for (uint8_t code : {0x2F, 0x3B, 0x45, 0x47}) {  // no name: kept raw
    Entry entry;
    DecodeDefinition(B("t\x14\x02") + char(code), decoders_, entry);
    EXPECT_EQ(entry.part_of_speech, "");
    ASSERT_EQ(entry.other_fields.size(), 1u);
    EXPECT_EQ(entry.other_fields[0].code, 0x02);
    EXPECT_EQ(entry.other_fields[0].bytes, std::string(1, char(code)));
  }
}

// The rows fix the field codes after the mark. 0x18 holds a title with a one-byte length, decoded
// like the source charset. 0x28 holds a title with a two-byte length. 0x50 and 0x60 with sub-code
// 0x1B hold a transcription with a one- or two-byte length. Other codes are kept raw with their
// code and bytes, and the fields after them are still read. An unknown code such as 0x99 takes the
// rest. A field whose length runs past the end, or a second title, is kept raw.
TEST_F(TextDecodingTest, DefinitionFields) {
  using Fields = std::vector<std::pair<int, std::string>>;
  const struct {
    const char* why;
    std::string stored;
    std::string definition, part_of_speech, title, transcription;
    // The raw fields in the order they appear, each as its code and the bytes after it.
    Fields other;
  } kRows[] = {
      {"title", B("d\x14\x18\x05Ti\xC7le"), "d", "", "Ti\xC3\x87le", "", {}},
      {"title with transcription",
       B("d\x14\x28\x00\x03<b>"),
       "d",
       "",
       "<b>",
       "",
       {}},
      {"short transcription",
       B("d\x14\x50\x1B\x03"
         "abc"),
       "d",
       "",
       "",
       "abc",
       {}},
      {"long transcription",
       B("d\x14\x60\x1B\x00\x03"
         "abc"),
       "d",
       "",
       "",
       "abc",
       {}},
      {"transcription in charset tags",
       B("d\x14\x50\x1B\x1B<charset c=T>259;</charset>"),
       "d",
       "",
       "",
       "\xC9\x99",
       {}},
      {"other transcription sub-code",
       B("d\x14\x50\x10\x01x"),
       "d",
       "",
       "",
       "",
       {{0x50, B("\x10\x01x")}}},
      {"hidden field skipped",
       B("d\x14\x41\x18xy\x02\x30"),
       "d",
       "noun",
       "",
       "",
       {{0x41, "\x18xy"}}},
      {"fields 06, 07, 13, 1A",
       B("d\x14\x06\x01\x07\x01\x02\x13\x01z\x1A\x02yy"),
       "d",
       "",
       "",
       "",
       {{0x06, "\x01"}, {0x07, "\x01\x02"}, {0x13, "\x01z"}, {0x1A, "\x02yy"}}},
      {"several",
       B("d\x14\x02\x31\x18\x02Ti\x50\x1B\x02ph"),
       "d",
       "adjective",
       "Ti",
       "ph",
       {}},
      {"unknown code keeps the rest",
       B("d\x14\x02\x32\x99rest"),
       "d",
       "verb",
       "",
       "",
       {{0x99, "rest"}}},
      {"title overruns",
       B("d\x14\x18\x09"
         "ab"),
       "d",
       "",
       "",
       "",
       {{0x18,
         "\x09"
         "ab"}}},
      {"second title kept raw",
       B("d\x14\x18\x01"
         "a\x18\x01"
         "b"),
       "d",
       "",
       "a",
       "",
       {{0x18,
         "\x01"
         "b"}}},
      {"mark followed by a space", B("a\x14 b"), B("a\x14 b"), "", "", "", {}},
      {"mark as the last byte", B("a\x14"), B("a\x14"), "", "", "", {}},
      {"the first usable mark",
       B("a\x14 b\x14\x02\x30"),
       B("a\x14 b"),
       "noun",
       "",
       "",
       {}},
      {"image-link marks",
       "<img src='\x1Epic.png\x1F'>",
       "<img src='pic.png'>",
       "",
       "",
       "",
       {}},
      {"CR dropped, LF kept", "a\r\nb\n\nc\r", "a\nb\n\nc", "", "", "", {}},
      {"trailing <BR>", "text<BR>", "text", "", "", "", {}},
      {"trailing breaks and space",
       "text<br/> <br />\n",
       "text",
       "",
       "",
       "",
       {}},
      {"leading <br> stays", "<br>only", "<br>only", "", "", "", {}},
      {"other trailing tag stays", "a<b>", "a<b>", "", "", "", {}},
      {"target encoding", "\xC7\xE1", "\xD8\xA7\xD9\x84", "", "", "", {}},
  };
  // Some rows show that the mark counts only when a field can follow it. If a space follows the
  // mark or it is the last byte, it stays in the definition, and the first later usable mark is
  // split instead.
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.why);
    Entry entry;
    // The stale title and raw field check that DecodeDefinition resets fields it does not fill;
    // "stale" must not survive in either.
    entry.title = "stale";
    entry.other_fields.push_back({1, "stale"});
    EXPECT_TRUE(DecodeDefinition(row.stored, decoders_, entry));
    EXPECT_EQ(entry.definition, row.definition);
    EXPECT_EQ(entry.part_of_speech, row.part_of_speech);
    EXPECT_EQ(entry.title, row.title);
    EXPECT_EQ(entry.transcription, row.transcription);
    // Flattening each RawField into a pair lets one EXPECT_EQ compare the whole list, order
    // included.
    Fields other;
    for (const RawField& field : entry.other_fields) {
      other.emplace_back(field.code, field.bytes);
    }
    EXPECT_EQ(other, row.other);
  }
}

// Plain words are copied a piece at a time: a byte that needs more, at
// every place of texts of 0 to 40 bytes (every alignment of the pieces,
// and the last bytes, which are looked at again in a piece ending with
// them), comes out as it does alone.
TEST_F(TextDecodingTest, SameAtEveryPlace) {
  // Each piece needs more than a plain copy, and is given with what it becomes in a headword and
  // in a definition. The columns differ where only headword cleaning acts. $1$ and <b> are removed
  // from headwords but kept in definitions. A CR becomes a space in a headword but is dropped from
  // a definition.
  const struct {
    std::string stored;
    std::string term;        // decoded and cleaned as a headword
    std::string definition;  // decoded as a definition
  } kPieces[] = {
      {"\xC7", "\xC3\x87", "\xD8\xA7"},  // source CP1252, target CP1256
      {"\r", " ", ""},
      {"\x1E", "", ""},
      {"\x7F", "\x7F", "\x7F"},
      {"$1$", "", "$1$"},
      {"&#65;", "A", "A"},
      {"&eacute;", "\xC3\xA9", "\xC3\xA9"},
      {"<charset c=T>41;</charset>", "A", "A"},
      {"<b>", "", "<b>"},
      {"<", "<", "<"},
      {"</CharSet>", "", ""},  // a stray closing tag, dropped
      {"|", "|", "|"},
  };
  // Summed over lengths 0 to 40, the at loop gives 861 placements of each of the 12 pieces. The
  // padding is 'a' before the piece and 'b' after it.
  for (size_t length = 0; length <= 40; ++length) {
    for (size_t at = 0; at <= length; ++at) {
      const std::string before(at, 'a');
      const std::string after(length - at, 'b');
      for (const auto& piece : kPieces) {
        const std::string stored = before + piece.stored + after;
        SCOPED_TRACE(stored);
        std::string decoded = "old";
        std::string cleaned = "old";
        EXPECT_TRUE(DecodeTerm(stored, decoders_, decoded, cleaned));
        std::string expected_decoded;
        // A headword's decoded text must equal plain DecodeText in the source charset. Definitions
        // use the target instead, so 0xC7 gives different bytes in the two columns.
        EXPECT_TRUE(DecodeText(stored, decoders_.Source(), decoders_,
                               expected_decoded));
        EXPECT_EQ(decoded, expected_decoded);
        // A CR at an end becomes a space, then trimmed.
        std::string term = before + piece.term + after;
        term.erase(term.find_last_not_of(' ') + 1);
        term.erase(0, term.find_first_not_of(' '));
        EXPECT_EQ(cleaned, term);
        Entry entry;
        entry.definition = "old";
        EXPECT_TRUE(DecodeDefinition(stored, decoders_, entry));
        // Padding letters surround the piece unchanged, so definitions are neither cleaned nor
        // trimmed at these ends.
        EXPECT_EQ(entry.definition, before + piece.definition + after);
      }
    }
  }
}

// Headwords beyond ASCII with nothing to clean are decoded once; a byte
// not valid in the encoding is left out and counted, and a space it
// leaves at an end is trimmed all the same.
TEST_F(TextDecodingTest, HeadwordsBeyondAscii) {
  // A pointer to a fixture member lets each row pick decoders_ or utf8_. clean is DecodeTerm's
  // result, false when a byte was dropped.
  const struct {
    TextDecoders* decoders;
    std::string stored;
    std::string decoded;
    std::string cleaned;
    bool clean;
  } kRows[] = {
      {&decoders_, "caf\xE9", "caf\xC3\xA9", "caf\xC3\xA9", true},
      {&decoders_, "\xC7 du \xC7", "\xC3\x87 du \xC3\x87",
       "\xC3\x87 du \xC3\x87", true},
      // 0x81 is no character in CP1252.
      {&decoders_, "\x81 word", " word", "word", false},
      {&decoders_, "word \x81", "word ", "word", false},
      {&decoders_, "a\x81z", "az", "az", false},
      {&utf8_, "caf\xC3\xA9", "caf\xC3\xA9", "caf\xC3\xA9", true},
      {&utf8_, "\xC3 caf\xC3\xA9", " caf\xC3\xA9", "caf\xC3\xA9", false},
      {&utf8_, "\xC3\xA9$1$", "\xC3\xA9$1$", "\xC3\xA9", true},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.stored);
    std::string decoded = "old";
    std::string cleaned = "old";
    // For "\x81 word", 0x81 is dropped, leaving " word" as the decoded text, which cleaning trims
    // to "word". The result is false, yet both outputs are still filled.
    EXPECT_EQ(DecodeTerm(row.stored, *row.decoders, decoded, cleaned),
              row.clean);
    EXPECT_EQ(decoded, row.decoded);
    EXPECT_EQ(cleaned, row.cleaned);
  }
}

// Spaces at the ends are trimmed from headwords and, after the text,
// from definitions, also from texts long and plain.
TEST_F(TextDecodingTest, PlainTextsTrimmed) {
  // At 41 bytes, the text is longer than any padding the SameAtEveryPlace loop adds around a
  // piece.
  const std::string words = "words of a plain text longer than a piece";
  for (const std::string& padded :
       {" " + words, words + " ", "  " + words + "  "}) {
    std::string decoded;
    std::string cleaned;
    EXPECT_TRUE(DecodeTerm(padded, decoders_, decoded, cleaned));
    // The decoded text keeps the padding; only the cleaned headword loses spaces at both ends.
    EXPECT_EQ(decoded, padded);
    EXPECT_EQ(cleaned, words);
    Entry entry;
    EXPECT_TRUE(DecodeDefinition(padded, decoders_, entry));
    // Cutting one past the last non-space keeps leading spaces, because definitions are trimmed
    // only at their end.
    EXPECT_EQ(entry.definition,
              padded.substr(0, padded.find_last_not_of(' ') + 1));
  }
}

}  // namespace
}  // namespace glossary
}  // namespace glossmill
