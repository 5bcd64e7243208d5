/*
 * Tests the block readers. They check that exactly eight byte values are block codes. They check
 * that ReadBlockLength picks a one-, two- or three-byte big-endian field by the code byte and
 * leaves the position just after it. They check that bytes missing at the end read as 0, with the
 * position stopping at the data's end or staying where it already lay past it.
 */
#include "blocks/block_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "blocks/block_codes.h"
#include "testing/test_util.h"

namespace glossmill {
namespace {

using testing::StreamOf;

TEST(IsReadPointTest, ExactlyTheEightCodes) {
  int count = 0;
  // Checking all 256 values catches any extra code, not only those in the lists below.
  for (int code = 0; code < 256; ++code) {
    if (IsReadPoint(static_cast<uint8_t>(code))) ++count;
  }
  EXPECT_EQ(count, 8);
  for (int code : {0x01, 0x02, 0x0A, 0x11, 0x12, 0x1A, 0x1B, 0x22}) {
    EXPECT_TRUE(IsReadPoint(static_cast<uint8_t>(code))) << code;
  }
  // 0x03 marks a possible end of the file but is not a block code, so it must be rejected.
  for (int code : {0x00, 0x03, 0x10, 0x21, 0x46, 0xFF}) {
    EXPECT_FALSE(IsReadPoint(static_cast<uint8_t>(code))) << code;
  }
}

struct LengthCase {
  const char* name;
  std::string bytes;  // code byte first
  int32_t length;
  int32_t position_after;
};

class ReadBlockLengthTest : public ::testing::TestWithParam<LengthCase> {};

TEST_P(ReadBlockLengthTest, ReadsTheFieldOfTheCodesWidth) {
  const LengthCase& c = GetParam();
  ByteStream stream = StreamOf(c.bytes);
  const uint8_t code = static_cast<uint8_t>(c.bytes[0]);
  // The length is read right after the code byte. For example, with "\x11\xAB" the high byte is AB
  // and the low byte is missing, giving 0xAB00 at position 2.
  stream.SetPosition(1);  // the code byte has been read
  EXPECT_EQ(ReadBlockLength(code, stream), c.length);
  EXPECT_EQ(stream.Position(), c.position_after);
}

INSTANTIATE_TEST_SUITE_P(
    Widths, ReadBlockLengthTest,
    ::testing::Values(
        LengthCase{"OneByte01", std::string("\x01\x05xx", 4), 5, 2},
        LengthCase{"OneByte02", std::string("\x02\xFF", 2), 255, 2},
        LengthCase{"OneByte0A", std::string("\x0A\x00", 2), 0, 2},
        LengthCase{"TwoBytes12", std::string("\x12\x01\x00", 3), 256, 3},
        LengthCase{"TwoBytes1B", std::string("\x1B\xFF\xFF", 3), 65535, 3},
        LengthCase{"ThreeBytes", std::string("\x22\x01\x00\x00", 4), 65536, 4},
        LengthCase{"ThreeBytesMax", std::string("\x22\xFF\xFF\xFF", 4),
                   16777215, 4},
        // Missing bytes count as 0 and the position stops at the end.
        LengthCase{"OneByteMissing", std::string("\x01", 1), 0, 1},
        LengthCase{"TwoBytesOneLeft", std::string("\x11\xAB", 2), 0xAB00, 2},
        LengthCase{"ThreeBytesTwoLeft", std::string("\x22\x01\x02", 3),
                   0x010200, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadBE16Test, CountsMissingBytesAsZero) {
  ByteStream stream = StreamOf("\x12\x34\xAB");
  EXPECT_EQ(ReadBE16(stream), 0x1234);
  EXPECT_EQ(ReadBE16(stream), 0xAB00);  // one byte left
  EXPECT_EQ(stream.Position(), 3);
  EXPECT_EQ(ReadBE16(stream), 0);  // none left: the position stays
  EXPECT_EQ(stream.Position(), 3);
}

TEST(ReadBE16Test, PositionPastTheEndStaysWhereItWas) {
  ByteStream stream = StreamOf("\x12\x34");
  // The position lies past the two bytes of data, so every read yields 0 and none pulls it back to
  // 2.
  stream.SetPosition(10);
  EXPECT_EQ(ReadBE16(stream), 0);
  EXPECT_EQ(ReadBE24(stream), 0);
  EXPECT_EQ(stream.Position(), 10);
}

TEST(ReadBE24Test, FirstByteIsHighest) {
  ByteStream stream = StreamOf("\x01\x02\x03\xFF\xFE");
  EXPECT_EQ(ReadBE24(stream), 0x010203);
  // FF and FE are read, and the third byte is missing and counts as 0, giving 0xFFFE00.
  EXPECT_EQ(ReadBE24(stream), 0xFFFE00);
  EXPECT_EQ(stream.Position(), 5);
}

}  // namespace
}  // namespace glossmill
