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
      {0x00, "00"},       {0x0A, "0A"},     {0x1C, "1C"},
      {0xFF, "FF"},       {0x100, "100"},   {0xABCDE, "ABCDE"},
      {0x7FFFFFFF, "7FFFFFFF"},
      {-1, "FFFFFFFF"},  // a negative position prints as its 32-bit form
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HexText(c.value), c.text) << c.value;
  }
}

TEST(HexTextTest, AppendsToExistingText) {
  std::string text = "AbsPos: ";
  AppendHexText(text, 0x15);
  EXPECT_EQ(text, "AbsPos: 15");
}

TEST(DecimalTest, PlainDigitsWithSign) {
  const struct {
    int64_t value;
    const char* text;
  } cases[] = {{0, "0"},         {7, "7"},         {9, "9"},
               {10, "10"},       {99, "99"},       {100, "100"},
               {101, "101"},     {-100, "-100"},   {1234567, "1234567"},
               {-42, "-42"},
               {2147483647, "2147483647"},
               {INT64_MAX, "9223372036854775807"},
               {INT64_MIN, "-9223372036854775808"}};
  for (const auto& c : cases) {
    std::string text = "n=";
    AppendDecimal(text, c.value);
    EXPECT_EQ(text, std::string("n=") + c.text);
  }
}

}  // namespace
}  // namespace glossmill
