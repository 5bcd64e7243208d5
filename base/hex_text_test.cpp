/*
 * Checks HexText against a table of values and their expected text, including padding, growth past
 * two digits and a negative value, and checks that AppendHexText keeps what the string already
 * held.
 */
#include "base/hex_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace glossmill {
namespace {

TEST(HexTextTest, PadsToTwoDigitsAndGrowsAsNeeded) {
  const struct {
    int64_t value;
    const char* text;
  } cases[] = {
      {0x00, "00"},
      {0x0A, "0A"},
      {0x1C, "1C"},
      {0xFF, "FF"},
      {0x100, "100"},
      {0xABCDE, "ABCDE"},
      {0x7FFFFFFF, "7FFFFFFF"},
      {-1, "FFFFFFFF"},  // a negative position prints as its 32-bit form
  };
  for (const auto& c : cases) {
    // Streaming the value names the failing row in the message.
    EXPECT_EQ(HexText(c.value), c.text) << c.value;
  }
}

TEST(HexTextTest, AppendsToExistingText) {
  std::string text = "AbsPos: ";
  AppendHexText(text, 0x15);
  EXPECT_EQ(text, "AbsPos: 15");
}

}  // namespace
}  // namespace glossmill
