#include "writers/json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace glossmill {
namespace {

struct JsonCase {
  std::string text;
  std::string json;
};

TEST(JsonText, Strings) {
  const JsonCase cases[] = {
      {"", "\"\""},
      {"plain", "\"plain\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\b", "\"a\\\\b\""},
      {"l1\nl2\r\tx\b\f", "\"l1\\nl2\\r\\tx\\b\\f\""},
      {std::string("nul\0one", 7), "\"nul\\u0000one\""},
      {"\x1f\x7f", "\"\\u001f\\u007f\""},
      {"/", "\"/\""},
      {"\xD8\xA7\xD9\x84", "\"\xD8\xA7\xD9\x84\""},  // Arabic, kept
      {"\xE2\x80\xA8", "\"\xE2\x80\xA8\""},          // U+2028 is valid JSON
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},  // 4-byte sequence
      // Invalid UTF-8 becomes U+FFFD, one per byte.
      {"a\xE9z", "\"a\xEF\xBF\xBDz\""},              // cp1252 byte
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},  // overlong '/'
      {"\xED\xA0\x80",
       "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // surrogate
      {"\xF4\x90\x80\x80",                           // past U+10FFFF
       "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"cut\xD8", "\"cut\xEF\xBF\xBD\""},  // sequence cut by the end
      {"\x80x", "\"\xEF\xBF\xBDx\""},      // stray continuation byte
      {"\xE0\x80\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // overlong
  };
  for (const JsonCase& c : cases) {
    std::string out = "x";
    AppendJsonString(out, c.text);
    EXPECT_EQ(out, "x" + c.json) << c.text;
  }
}

// Special and non-ASCII bytes at every place of texts of 0 to 40 bytes:
// each comes out as it does alone, whatever stands around it.
TEST(JsonText, SameAtEveryPlace) {
  const std::string pieces[] = {"\"",   "\\",       "\n",   "\x01",
                                "\x7f", "\xD8\xA7", "\xE9", "\xF0\x9F\x98\x80"};
  for (size_t length = 0; length <= 40; ++length) {
    for (size_t at = 0; at <= length; ++at) {
      for (const std::string& piece : pieces) {
        std::string alone;
        AppendJsonString(alone, piece);
        // Without its quotes.
        alone = alone.substr(1, alone.size() - 2);
        const std::string text =
            std::string(at, 'a') + piece + std::string(length - at, 'b');
        std::string out;
        AppendJsonString(out, text);
        EXPECT_EQ(out, "\"" + std::string(at, 'a') + alone +
                           std::string(length - at, 'b') + "\"");
      }
    }
  }
}

TEST(JsonText, Hex) {
  std::string out;
  AppendHex(out, std::string("\x00\x1d\xff\xA0", 4));
  EXPECT_EQ(out, "001dffa0");
}

}  // namespace
}  // namespace glossmill
