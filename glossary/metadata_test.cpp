/*
 * Checks MetadataReader end to end. Each test builds raw type-0 and info blocks with the test
 * builder and walks them with BlockStream into a reader. It then runs the sequence the reader
 * needs: Facts, ChooseEncodings, TextDecoders built from the choices, then Finish. Table rows
 * carry their cause or input into failure messages. The expectations pin the lower-case raw keys,
 * the stripping of NUL and CR, the precedence of narrow text over wide, and which blocks count as
 * malformed.
 */
#include "glossary/metadata.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/glossary_builder.h"

namespace glossmill {
namespace glossary {
namespace {

using testing::BigEndian;
using testing::InfoBlock;
using testing::MetadataBlock;
using testing::TypedBlock;

// A char array's size includes the terminating NUL, so N - 1 keeps every byte before it, embedded
// NULs included. B("\0") is one byte long.
template <size_t N>
std::string B(const char (&bytes)[N]) {
  return std::string(bytes, N - 1);
}

// Feeds every block of `blocks` to a MetadataReader.
MetadataReader ReadBlocks(const std::string& blocks, int* malformed = nullptr) {
  MetadataReader reader;
  BlockStream stream(reinterpret_cast<const uint8_t*>(blocks.data()),
                     blocks.size());
  BlockView block;
  while (stream.Next(block)) {
    // Only blocks that Add refuses are counted. Blocks of other types return true and are not
    // counted.
    if (!reader.Add(block) && malformed != nullptr) ++*malformed;
  }
  return reader;
}

// Tests that set no overrides pass empty strings to Facts. The undecodable count is written only
// when a pointer is given.
GlossaryInfo Finish(const std::string& blocks, uint64_t* undecodable = nullptr,
                    const std::string& source_override = "",
                    const std::string& target_override = "") {
  const MetadataReader reader = ReadBlocks(blocks);
  const EncodingChoices choices =
      ChooseEncodings(reader.Facts(source_override, target_override));
  TextDecoders decoders(choices.source.encoding, choices.target.encoding,
                        choices.default_encoding.encoding);
  GlossaryInfo info;
  const uint64_t skipped = reader.Finish(choices, decoders, info);
  if (undecodable != nullptr) *undecodable = skipped;
  return info;
}

// Four big-endian bytes, the form Number reads: Language(0x0F) is 00 00 00 0F.
std::string Language(uint8_t index) { return BigEndian(index, 4); }

// (type-0 charset, 0x1A/0x1B, 0x07/0x08, flag) as stored -> the choice.
TEST(Metadata, EncodingChoiceFromTheBlocks) {
  const std::string zeros(4, '\0');
  // Each row pairs stored blocks with the expected encoding and reason for source and target.
  // Charsets of four zero bytes fail CharsetValue, so the languages decide. The flag row sets bit
  // 0x8000 among other bits and outranks the charsets beside it.
  const struct {
    const char* why;
    std::string blocks;
    const char* source;
    const char* source_reason;
    const char* target;
    const char* target_reason;
  } kRows[] = {
      {"charsets", InfoBlock(0x1A, "\x41") + InfoBlock(0x1B, "\x4D"), "CP1252",
       "charset", "CP1256", "charset"},
      {"four zero bytes: the languages",
       InfoBlock(0x1A, zeros) + InfoBlock(0x1B, zeros) +
           InfoBlock(0x07, Language(0x0F)) + InfoBlock(0x08, Language(0x07)),
       "CP1256", "language", "CP1251", "language"},
      {"out-of-range charsets: the type-0 default",
       MetadataBlock(0x08, "\x44") + InfoBlock(0x1A, "\x4F") +
           InfoBlock(0x1B, "\x40"),
       "CP1251", "default", "CP1251", "default"},
      {"unknown language index",
       InfoBlock(0x07, Language(0x50)) + InfoBlock(0x08, Language(0x3E)),
       "CP1252", "default", "CP1252", "default"},
      {"language index as its last byte only",
       InfoBlock(0x07, "\x0F") + InfoBlock(0x08, "\x33"), "CP1256", "language",
       "CP1256", "language"},
      {"UTF-8 flag over everything",
       MetadataBlock(0x08, "\x42") + InfoBlock(0x1A, "\x42") +
           InfoBlock(0x1B, "\x4D") + InfoBlock(0x11, BigEndian(0x00198000, 4)),
       "UTF-8", "utf8-flag", "UTF-8", "utf8-flag"},
      {"other flags only", InfoBlock(0x11, BigEndian(0x00010000, 4)), "CP1252",
       "default", "CP1252", "default"},
      {"nothing", "", "CP1252", "default", "CP1252", "default"},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.why);
    const GlossaryInfo info = Finish(row.blocks);
    EXPECT_EQ(info.source_encoding, row.source);
    EXPECT_EQ(info.source_encoding_reason, row.source_reason);
    EXPECT_EQ(info.target_encoding, row.target);
    EXPECT_EQ(info.target_encoding_reason, row.target_reason);
  }
}

TEST(Metadata, OverridesWin) {
  // With overrides given, the charset blocks no longer decide, and the title byte is decoded with
  // the target override.
  const GlossaryInfo info =
      Finish(InfoBlock(0x1A, "\x41") + InfoBlock(0x1B, "\x4D") +
                 InfoBlock(0x01, "\xC7"),
             nullptr, "CP1250", "CP1251");
  EXPECT_EQ(info.source_encoding, "CP1250");
  EXPECT_EQ(info.source_encoding_reason, "override");
  EXPECT_EQ(info.target_encoding, "CP1251");
  EXPECT_EQ(info.title, "\xD0\x97");  // 0xC7 in CP1251
}

TEST(Metadata, TextValues) {
  // B keeps the NUL in the email and description values. A value that is only a NUL stays empty,
  // CR LF becomes LF, and markup is kept as stored. Every code here has a field of its own, so
  // other must stay empty.
  const std::string blocks =
      InfoBlock(0x1B, "\x4D") + InfoBlock(0x01, "Title\0") +
      InfoBlock(0x02, "Au|thor") + InfoBlock(0x03, B("\0")) +
      InfoBlock(0x04, "<a href='x'>c</a>") +
      InfoBlock(0x09, B("line\r\nnext\0")) + InfoBlock(0x2E, "mailto:a@b") +
      InfoBlock(0x3B, "e.g.#for example|etc#") + InfoBlock(0x3D, "Tahoma") +
      InfoBlock(0x08, Language(0x0F)) + InfoBlock(0x07, Language(0x01));
  const GlossaryInfo info = Finish(blocks);
  EXPECT_EQ(info.title, "Title");
  EXPECT_EQ(info.author, "Au|thor");
  EXPECT_EQ(info.email, "");  // only a NUL: skipped
  EXPECT_EQ(info.copyright, "<a href='x'>c</a>");
  EXPECT_EQ(info.description, "line\nnext");
  EXPECT_EQ(info.purchase_address, "mailto:a@b");
  EXPECT_EQ(info.abbreviations, "e.g.#for example|etc#");
  EXPECT_EQ(info.font_name, "Tahoma");
  EXPECT_EQ(info.source_language, "French");
  EXPECT_EQ(info.source_language_code, "fr");
  EXPECT_EQ(info.target_language, "Arabic");
  EXPECT_EQ(info.target_language_code, "ar");
  EXPECT_TRUE(info.other.empty());
}

TEST(Metadata, InfoTextsUseTheTargetEncoding) {
  uint64_t undecodable = 0;
  const GlossaryInfo info =
      Finish(InfoBlock(0x1A, "\x41") + InfoBlock(0x1B, "\x4D") +
                 InfoBlock(0x01, "\xC7\xE1") + InfoBlock(0x02, "a\x81"),
             &undecodable);
  EXPECT_EQ(info.title, "\xD8\xA7\xD9\x84");
  EXPECT_EQ(info.author, "a\xD9\xBE");  // 0x81 is a letter in CP1256
  EXPECT_EQ(undecodable, 0u);
  const GlossaryInfo latin =
      Finish(InfoBlock(0x1B, "\x41") + InfoBlock(0x02, "a\x81"), &undecodable);
  EXPECT_EQ(latin.author, "a");
  EXPECT_EQ(undecodable, 1u);
}

TEST(Metadata, NumbersTimesAndFlags) {
  // 2009-05-01 12:30 UTC is 20,686,350 minutes after 1970.
  const std::string blocks =
      InfoBlock(0x0C, BigEndian(102643, 4)) + MetadataBlock(0x02, "\x01\x90") +
      InfoBlock(0x11, BigEndian(0x1000, 4)) + InfoBlock(0x0A, "\x01") +
      InfoBlock(0x20, "0") + InfoBlock(0x43, BigEndian(3, 4)) +
      InfoBlock(0x14, BigEndian(20686350, 4)) +
      InfoBlock(0x1C, BigEndian(0, 4)) +
      InfoBlock(0x33, BigEndian(20686351, 4));
  const GlossaryInfo info = Finish(blocks);
  EXPECT_EQ(info.stored_entry_count, 102643u);
  EXPECT_EQ(info.type0_entry_count, 400u);
  EXPECT_EQ(info.flags, 0x1000u);
  EXPECT_EQ(info.browsing_enabled, true);
  EXPECT_EQ(info.case_sensitive_search, false);
  EXPECT_EQ(info.substring_match_length, 3u);
  EXPECT_EQ(info.creation_time, "2009-05-01T12:30:00Z");
  EXPECT_EQ(info.first_update_time, "1970-01-01T00:00:00Z");
  EXPECT_EQ(info.last_update_time, "2009-05-01T12:31:00Z");
}

TEST(Metadata, EntryCountFromTypeZeroWhenInfoHasNone) {
  // The only entry count is type-0 00 ED, so Finish falls back to it and gives 237.
  const GlossaryInfo info = Finish(MetadataBlock(0x02, B("\x00\xED")));
  EXPECT_EQ(info.stored_entry_count, 237u);
}

TEST(Metadata, IconsAndAboutFile) {
  // The icon bytes hold NULs, which B keeps. Both icon codes append in order, and the about value
  // splits at its first NUL.
  const std::string ico = B("\0\0\1\0icon");
  const GlossaryInfo info =
      Finish(InfoBlock(0x0B, ico) + InfoBlock(0x24, ico + "2") +
             InfoBlock(0x41, B(".txt\0about text")));
  EXPECT_EQ(info.icons, (std::vector<std::string>{ico, ico + "2"}));
  EXPECT_EQ(info.about_extension, ".txt");
  EXPECT_EQ(info.about, "about text");
}

TEST(Metadata, WideRecords) {
  // byte 0, byte 1 = 1, length in 2-byte units, 2 bytes, UTF-16LE text
  auto wide = [](const std::string& utf16, uint32_t units) {
    // Bytes 0 and 1, the length in units, two filler bytes, then the text, which DecodeWideRecord
    // reads from byte 8.
    return B("\0\1") + BigEndian(units, 4) + B("\0\0") + utf16;
  };
  // Three units of text under a stored length of 2 are cut to two. The record 00 00 is empty, so
  // the expired message stays empty and nothing is counted.
  const GlossaryInfo info = Finish(
      InfoBlock(0x30, wide(B("T\0i\0"), 2)) +
      InfoBlock(0x31, wide(B("\x27\x06"), 1)) +
      InfoBlock(0x2C, wide(B("B\0u\0y\0"), 2)) +  // length bounds the text
      InfoBlock(0x2D, B("\0\0")));                // empty record
  EXPECT_EQ(info.title, "Ti");
  EXPECT_EQ(info.author, "\xD8\xA7");
  EXPECT_EQ(info.purchase_message, "Bu");
  EXPECT_EQ(info.licence_expired_message, "");
  // A narrow title beside the wide one wins; the wide one is kept raw.
  const GlossaryInfo both =
      Finish(InfoBlock(0x01, "Narrow") + InfoBlock(0x30, wide(B("W\0"), 1)));
  EXPECT_EQ(both.title, "Narrow");
  // The wide record itself, not its decoded text, is kept under the lower-case key.
  EXPECT_EQ(both.other.at("info:0x30"), wide(B("W\0"), 1));
}

TEST(Metadata, UnknownValuesAreKeptRaw) {
  const std::string zeros(4, '\0');
  // Unknown codes, a charset of four zero bytes and a language index with no row are kept raw. The
  // empty type-0 and info values are dropped, and the failed language leaves its name empty.
  const GlossaryInfo info = Finish(
      MetadataBlock(0x05, "\x03") + MetadataBlock(0x06, std::string(32, 'x')) +
      MetadataBlock(0x00, "") +  // empty: skipped
      InfoBlock(0x1D, "raw") + InfoBlock(0x05, B("\0\0\0\2")) +
      InfoBlock(0x1A, zeros) + InfoBlock(0x07, Language(0x50)) +
      InfoBlock(0x0D, ""));
  EXPECT_EQ(info.other, (std::map<std::string, std::string>{
                            {"type0:0x05", "\x03"},
                            {"type0:0x06", std::string(32, 'x')},
                            {"info:0x1d", "raw"},
                            {"info:0x05", B("\0\0\0\2")},
                            {"info:0x1a", zeros},
                            {"info:0x07", Language(0x50)},
                        }));
  EXPECT_EQ(info.source_language, "");
}

TEST(Metadata, BlocksTooShortForTheirCode) {
  int malformed = 0;
  // An empty type-0 block and a one-byte info block lack their code. The two-byte info block holds
  // a code with an empty value, so two blocks are malformed.
  ReadBlocks(
      TypedBlock(0, "") + TypedBlock(3, "\x01") + TypedBlock(3, B("\x00\x01")),
      &malformed);
  EXPECT_EQ(malformed, 2);
}

TEST(Metadata, MinutesToIso8601) {
  EXPECT_EQ(MinutesToIso8601(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(MinutesToIso8601(15863040), "2000-02-29T00:00:00Z");
  // 0xFFFFFFFF minutes is more than 32 bits of seconds, so this needs the product formed in
  // time_t.
  EXPECT_EQ(MinutesToIso8601(0xFFFFFFFF), "10136-02-16T04:15:00Z");
}

}  // namespace
}  // namespace glossary
}  // namespace glossmill
