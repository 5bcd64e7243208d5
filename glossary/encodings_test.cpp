#include "glossary/encodings.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <string>
#include <vector>

#include "testing/test_util.h"

namespace glossmill {
namespace glossary {
namespace {

TEST(Encodings, CharsetTableBounds) {
  const struct {
    uint32_t code;
    const char* encoding;  // nullptr: outside the table
  } kRows[] = {
      {0x40, nullptr},  {0x41, "CP1252"}, {0x42, "CP1252"}, {0x43, "CP1250"},
      {0x45, "CP932"},  {0x46, "CP950"},  {0x47, "CP936"},  {0x4A, "CP949"},
      {0x4B, "CP1254"}, {0x4D, "CP1256"}, {0x4E, "CP874"},  {0x4F, nullptr},
      {0x00, nullptr},  {0x141, nullptr},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.code);
    const char* encoding = CharsetEncoding(row.code);
    if (row.encoding == nullptr) {
      EXPECT_EQ(encoding, nullptr);
    } else {
      ASSERT_NE(encoding, nullptr);
      EXPECT_STREQ(encoding, row.encoding);
    }
  }
}

TEST(Encodings, LanguageTableBounds) {
  const struct {
    uint32_t index;
    const char* name;  // nullptr: unknown
    const char* encoding;
    const char* code;
  } kRows[] = {
      {0x00, "English", "CP1252", "en"},
      {0x01, "French", "CP1252", "fr"},
      {0x07, "Russian", "CP1251", "ru"},
      {0x0F, "Arabic", "CP1256", "ar"},
      {0x11, "Other", "CP1252", ""},
      {0x33, "Persian (Farsi)", "CP1256", "fa"},
      {0x39, "Esperanto", "CP1254", "eo"},
      {0x3D, "Somali", "CP1252", "so"},
      {0x3E, nullptr, nullptr, nullptr},
      {0x50, nullptr, nullptr, nullptr},
      {0xFFFFFFFF, nullptr, nullptr, nullptr},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.index);
    const Language* language = LanguageByIndex(row.index);
    if (row.name == nullptr) {
      EXPECT_EQ(language, nullptr);
      continue;
    }
    ASSERT_NE(language, nullptr);
    EXPECT_STREQ(language->name, row.name);
    EXPECT_STREQ(language->encoding, row.encoding);
    EXPECT_STREQ(language->code, row.code);
  }
}

TEST(Encodings, ChoiceFollowsTheChain) {
  EncodingFacts arabic;  // English to Arabic, as most real glossaries
  arabic.source_charset = 0x41;
  arabic.target_charset = 0x4D;
  arabic.source_language = 0x00;
  arabic.target_language = 0x0F;
  EncodingFacts zeros;  // charsets stored as 4 zero bytes: no charset
  zeros.source_language = 0x0F;
  zeros.target_language = 0x07;
  EncodingFacts flagged = arabic;
  flagged.utf8_flag = true;
  EncodingFacts overridden = flagged;
  overridden.source_override = "CP1250";
  EncodingFacts target_override = arabic;
  target_override.target_override = "ISO-8859-6";
  EncodingFacts out_of_range;
  out_of_range.source_charset = 0x4F;
  out_of_range.target_charset = 0x20;
  out_of_range.default_charset = 0x44;
  EncodingFacts unknown_language;
  unknown_language.source_language = 0x50;
  unknown_language.target_language = 0x3E;
  EncodingFacts bad_default;
  bad_default.default_charset = 0x99;

  const struct {
    const char* why;
    EncodingFacts facts;
    EncodingChoice source, target, fallback;
  } kRows[] = {
      {"charsets",
       arabic,
       {"CP1252", "charset"},
       {"CP1256", "charset"},
       {"CP1252", "default"}},
      {"languages",
       zeros,
       {"CP1256", "language"},
       {"CP1251", "language"},
       {"CP1252", "default"}},
      {"UTF-8 flag over charsets",
       flagged,
       {"UTF-8", "utf8-flag"},
       {"UTF-8", "utf8-flag"},
       {"CP1252", "default"}},
      {"override over the flag",
       overridden,
       {"CP1250", "override"},
       {"UTF-8", "utf8-flag"},
       {"CP1252", "default"}},
      {"target override",
       target_override,
       {"CP1252", "charset"},
       {"ISO-8859-6", "override"},
       {"CP1252", "default"}},
      {"charsets out of range: the type-0 default",
       out_of_range,
       {"CP1251", "default"},
       {"CP1251", "default"},
       {"CP1251", "charset"}},
      {"unknown languages",
       unknown_language,
       {"CP1252", "default"},
       {"CP1252", "default"},
       {"CP1252", "default"}},
      {"nothing at all",
       EncodingFacts{},
       {"CP1252", "default"},
       {"CP1252", "default"},
       {"CP1252", "default"}},
      {"default charset out of range",
       bad_default,
       {"CP1252", "default"},
       {"CP1252", "default"},
       {"CP1252", "default"}},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.why);
    const EncodingChoices choices = ChooseEncodings(row.facts);
    EXPECT_EQ(choices.source.encoding, row.source.encoding);
    EXPECT_EQ(choices.source.reason, row.source.reason);
    EXPECT_EQ(choices.target.encoding, row.target.encoding);
    EXPECT_EQ(choices.target.reason, row.target.reason);
    EXPECT_EQ(choices.default_encoding.encoding, row.fallback.encoding);
    EXPECT_EQ(choices.default_encoding.reason, row.fallback.reason);
  }
}

// The copy of ASCII texts without iconv rests on this: in every code page
// of the tables, iconv turns each byte 0x01-0x7F into that same character.
TEST(Encodings, AsciiBytesAreThemselvesInEveryCodePage) {
  std::string ascii;
  for (int byte = 1; byte < 0x80; ++byte) ascii.push_back(char(byte));
  for (uint32_t code = 0x41; code <= 0x4E; ++code) {
    const char* encoding = CharsetEncoding(code);
    SCOPED_TRACE(encoding);
    iconv_t descriptor = iconv_open("UTF-8", encoding);
    ASSERT_NE(descriptor, reinterpret_cast<iconv_t>(-1));
    std::string out(ascii.size() * 4, '\0');
    char* in = ascii.data();
    size_t in_left = ascii.size();
    char* out_at = out.data();
    size_t out_left = out.size();
    EXPECT_EQ(iconv(descriptor, &in, &in_left, &out_at, &out_left), 0u);
    iconv_close(descriptor);
    out.resize(out.size() - out_left);
    EXPECT_EQ(out, ascii);
  }
}

TEST(Encodings, DecodesToUtf8AndSkipsInvalidBytes) {
  const struct {
    const char* encoding;
    std::string stored;
    std::string utf8;
    bool clean;
  } kRows[] = {
      {"CP1252", "plain ascii", "plain ascii", true},
      {"CP1252", "caf\xE9 \x80", "caf\xC3\xA9 \xE2\x82\xAC", true},
      {"CP1252",
       "a\x81"
       "b",
       "ab", false},                                     // 0x81: no character
      {"CP1256", "\xC7\xE1", "\xD8\xA7\xD9\x84", true},  // alef, lam
      {"CP932", "\x82\xA0", "\xE3\x81\x82", true},       // hiragana a
      {"CP932", "x\x82", "x", false},  // lead byte cut short by the end
      {"CP1251", "\xC0", "\xD0\x90", true},
      {"UTF-8", "\xD8\xA7", "\xD8\xA7", true},
      {"UTF-8", "a\xC3(b\xFF", "a(b", false},
      {"UTF-8", "\xED\xA0\x80", "", false},  // a surrogate
      // past U+10FFFF (iconv would pass it on), overlong, cut short
      {"UTF-8", "x\xF6\xAD\xB6\x81y", "xy", false},
      {"UTF-8", "\xC0\xAFz\xE2\x82", "z", false},
      // ASCII-looking bytes that are no ASCII text in this encoding
      {"UTF-16LE", std::string("A\0'\x06", 4), "A\xD8\xA7", true},
      {"UTF-16LE", "AB", "\xE4\x89\x81", true},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(std::string(row.encoding) + " " + row.stored);
    TextDecoder decoder(row.encoding);
    std::string out = "kept:";
    EXPECT_EQ(decoder.Append(row.stored, out), row.clean);
    EXPECT_EQ(out, "kept:" + row.utf8);
  }
}

// iconv over the whole text, an invalid byte skipped and the conversion
// going on after it, a character cut short by the end dropped: what
// TextDecoder must give however it converts. Returns whether nothing was
// skipped.
bool ConvertWithIconv(const std::string& encoding, const std::string& text,
                      std::string& out) {
  iconv_t descriptor = iconv_open("UTF-8", encoding.c_str());
  EXPECT_NE(descriptor, reinterpret_cast<iconv_t>(-1)) << encoding;
  bool clean = true;
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  std::string room(text.size() * 4 + 16, '\0');
  char* at = room.data();
  size_t room_left = room.size();
  while (in_left > 0) {
    if (iconv(descriptor, &in, &in_left, &at, &room_left) !=
        static_cast<size_t>(-1)) {
      break;
    }
    clean = false;
    if (errno != EILSEQ) break;
    ++in;
    --in_left;
  }
  iconv(descriptor, nullptr, nullptr, &at, &room_left);
  iconv_close(descriptor);
  out.assign(room.data(), static_cast<size_t>(at - room.data()));
  return clean;
}

// Single-byte code pages go through a table of their bytes built from
// iconv; what comes out must be exactly iconv's, also where iconv composes
// a letter and a following accent (CP1255, CP1258), and where a byte is no
// character.
TEST(Encodings, EveryCodePageConvertsAsIconvDoes) {
  std::string every_byte;
  for (int byte = 1; byte < 256; ++byte) every_byte.push_back(char(byte));
  std::string pairs;
  for (int first = 0x80; first < 256; ++first) {
    for (int second = 0x20; second < 256; ++second) {
      pairs.push_back(char(first));
      pairs.push_back(char(second));
    }
  }
  const std::string texts[] = {
      every_byte,
      pairs,
      "plain ASCII",
      // Letters with a following combining accent (CP1258: acute 0xEC,
      // CP1255: a point 0xC8 after alef 0xE0).
      "a\xEC e\xEC\xD2 \xE0\xC8\xE0 \xC7\xE1\xDA\xD1\xC8\xED\xC9",
  };
  const struct {
    const char* encoding;
    bool by_table;  // whether the table must serve it (speed)
  } kRows[] = {
      {"CP1250", true},  {"CP1251", true},  {"CP1252", true},
      {"CP1253", true},  {"CP1254", true},  {"CP1256", true},
      {"CP1257", true},  {"CP874", true},   {"ISO-8859-1", true},
      {"CP1255", false}, {"CP1258", false}, {"CP932", false},
      {"CP936", false},  {"CP949", false},  {"CP950", false},
      {"UTF-8", false},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.encoding);
    // A second decoder of the same encoding takes what the first learned.
    for (int round = 0; round < 2; ++round) {
      TextDecoder decoder(row.encoding);
      if (row.by_table) {
        EXPECT_TRUE(decoder.ByTable());
      } else if (std::string(row.encoding) != "CP1255" &&
                 std::string(row.encoding) != "CP1258") {
        EXPECT_FALSE(decoder.ByTable());
      }
      for (const std::string& text : texts) {
        std::string expected;
        const bool clean = ConvertWithIconv(row.encoding, text, expected);
        std::string out = "before:";
        EXPECT_EQ(decoder.Append(text, out), clean);
        EXPECT_EQ(out, "before:" + expected);
      }
    }
  }
}

// Overrides a text cannot be read in, found by probing iconv: stateful
// encodings (which passed 7-bit text through undecoded) and those whose
// ASCII bytes are not themselves.
TEST(Encodings, UnusableEncodingsAreFoundByProbing) {
  const struct {
    const char* encoding;
    const char* why;  // "" when usable
  } kRows[] = {
      {"ISO-2022-JP", "a stateful encoding"},
      {"ISO-2022-JP-2", "a stateful encoding"},
      {"iso-2022-kr", "a stateful encoding"},
      {"ISO-2022-CN", "a stateful encoding"},
      {"UTF-7", "a stateful encoding"},
      {"IBM930", "a stateful encoding"},  // EBCDIC with SO/SI shifts
      {"UTF-16LE", "it does not keep ASCII as it is"},
      {"UTF-16", "it does not keep ASCII as it is"},
      {"UCS-4", "it does not keep ASCII as it is"},
      {"IBM037", "it does not keep ASCII as it is"},     // EBCDIC
      {"SHIFT_JIS", "it does not keep ASCII as it is"},  // 0x5C is a yen
      {"NO-SUCH-CODE-PAGE", "unknown encoding"},
      {"UTF-8", ""},
      {"utf-8", ""},
      {"CP1252", ""},
      {"ISO-8859-5", ""},
      {"EUC-JP", ""},
      {"GB18030", ""},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.encoding);
    EXPECT_EQ(UnusableEncoding(row.encoding), row.why);
  }
}

// The glossary's own choices never fall on an encoding it cannot read.
TEST(Encodings, EveryEncodingTheGlossaryCanChooseIsUsable) {
  std::vector<std::string> chosen = {"UTF-8", "CP1252"};  // flag, default
  for (uint32_t code = 0; code < 0x100; ++code) {
    if (CharsetEncoding(code) != nullptr)
      chosen.push_back(CharsetEncoding(code));
  }
  for (uint32_t index = 0; index < 0x100; ++index) {
    if (LanguageByIndex(index) != nullptr) {
      chosen.push_back(LanguageByIndex(index)->encoding);
    }
  }
  EXPECT_GT(chosen.size(), 70u);
  for (const std::string& encoding : chosen) {
    SCOPED_TRACE(encoding);
    EXPECT_EQ(UnusableEncoding(encoding), "");
  }
}

TEST(Encodings, UnknownEncodingThrows) {
  EXPECT_THROW_MSG(TextDecoder("NO-SUCH"), std::runtime_error,
                   "unknown encoding NO-SUCH");
}

}  // namespace
}  // namespace glossary
}  // namespace glossmill
