#include "glossary/block_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/glossary_builder.h"

namespace glossmill {
namespace glossary {
namespace {

using testing::FormBlock;

struct Walked {
  std::vector<BlockView> blocks;
  bool crossed_end = false;
  uint64_t crossing_offset = 0;
  bool saw_end = false;
};

Walked Walk(const std::string& data) {
  Walked walked;
  BlockStream stream(reinterpret_cast<const uint8_t*>(data.data()),
                     data.size());
  BlockView block;
  while (stream.Next(block)) walked.blocks.push_back(block);
  walked.crossed_end = stream.CrossedEnd();
  walked.crossing_offset = stream.CrossingOffset();
  walked.saw_end = stream.SawEndBlock();
  return walked;
}

// Each of the 16 header forms, at the smallest and largest payload it can
// state (a length of at most 70,000 bytes for the 3- and 4-byte forms),
// between two other blocks so that the walk must find the next code.
TEST(BlockStream, ReadsEveryHeaderForm) {
  const struct {
    uint8_t code;
    size_t payload;
    size_t header;  // code and length bytes
  } kRows[] = {
      {0x01, 0, 2}, {0x01, 255, 2},   {0x13, 0, 3},  {0x13, 65535, 3},
      {0x22, 0, 4}, {0x22, 70000, 4}, {0x3A, 0, 5},  {0x3A, 70000, 5},
      {0x44, 0, 1}, {0x51, 1, 1},     {0x63, 2, 1},  {0x7B, 3, 1},
      {0x80, 4, 1}, {0x92, 5, 1},     {0xA3, 6, 1},  {0xB1, 7, 1},
      {0xC1, 8, 1}, {0xD7, 9, 1},     {0xED, 10, 1}, {0xF1, 11, 1},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(static_cast<int>(row.code));
    std::string payload;
    for (size_t i = 0; i < row.payload; ++i) payload.push_back(char(i * 7));
    const std::string before = FormBlock(0x46, "");
    const std::string data =
        before + FormBlock(row.code, payload) + FormBlock(0x5C, "x");
    const Walked walked = Walk(data);
    ASSERT_EQ(walked.blocks.size(), 3u);
    const BlockView& block = walked.blocks[1];
    EXPECT_EQ(block.code, row.code);
    EXPECT_EQ(block.type, row.code & 0x0F);
    EXPECT_EQ(block.offset, before.size());
    EXPECT_EQ(block.size, row.payload);
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(block.payload), block.size),
        payload);
    EXPECT_EQ(block.payload, reinterpret_cast<const uint8_t*>(data.data()) +
                                 before.size() + row.header);
    // Also after the end block (0x44): the walk goes on.
    EXPECT_EQ(walked.blocks[2].code, 0x5C);
    EXPECT_EQ(walked.blocks[2].size, 1u);
    EXPECT_FALSE(walked.crossed_end);
  }
}

// Blocks whose length bytes or payload run past the end of the data.
TEST(BlockStream, BlockCrossingTheEndEndsTheWalk) {
  const std::string first = FormBlock(0x01, "ab");
  const struct {
    const char* why;
    std::string tail;
  } kRows[] = {
      {"no length byte", "\x01"},
      {"two of four length bytes", std::string("\x31\x00", 2)},
      {"payload one byte short", std::string("\x11\x00\x03xy", 5)},
      {"4-byte length near 2^32", std::string("\x31\xFF\xFF\xFF\xFFxy", 7)},
      {"inline payload cut", "\xF1short"},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.why);
    const Walked walked = Walk(first + row.tail);
    ASSERT_EQ(walked.blocks.size(), 1u);
    EXPECT_TRUE(walked.crossed_end);
    EXPECT_EQ(walked.crossing_offset, first.size());
  }
}

// The end block does not end the walk: a damaged byte before it can make
// the walk meet a 4 inside a text, with entries after it. Only the bytes
// after an end block that form no whole block end it quietly, as the
// padding of a builder that wrote a length byte after the end.
TEST(BlockStream, BlocksAfterAnEndBlockAreReadToTheEndOfTheData) {
  const std::string entry = FormBlock(0x01, "e");
  const struct {
    const char* why;
    std::string data;
    std::vector<uint8_t> codes;
    bool saw_end, crossed_end;
  } kRows[] = {
      {"end only", entry + "\x44", {0x01, 0x44}, true, false},
      {"end, then 45", entry + "\x44\x45", {0x01, 0x44, 0x45}, true, false},
      {"an entry after the end",
       entry + "\x44" + entry,
       {0x01, 0x44, 0x01},
       true,
       false},
      {"end, 45, two entries",
       entry + "\x44\x45" + entry + entry,
       {0x01, 0x44, 0x45, 0x01, 0x01},
       true,
       false},
      {"end, then 45 twice",
       entry + "\x44\x45\x45",
       {0x01, 0x44, 0x45, 0x45},
       true,
       false},
      {"45 before the end",
       entry + "\x45" + entry + "\x44",
       {0x01, 0x45, 0x01, 0x44},
       true,
       false},
      {"end written with a length byte",
       entry + std::string("\x04\x00", 2) + entry,
       {0x01, 0x04, 0x01},
       true,
       false},
      {"a length byte after the end, then nothing",
       entry + std::string("\x44\x00", 2),
       {0x01, 0x44},
       true,
       false},
      {"an entry after the end, then a block cut short",
       entry + "\x44" + entry + "\x11\x00",
       {0x01, 0x44, 0x01},
       true,
       false},
      {"a block cut short with no end before it",
       entry + "\x11\x00",
       {0x01},
       false,
       true},
      {"no end block", entry + entry, {0x01, 0x01}, false, false},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.why);
    const Walked walked = Walk(row.data);
    std::vector<uint8_t> codes;
    for (const BlockView& block : walked.blocks) codes.push_back(block.code);
    EXPECT_EQ(codes, row.codes);
    EXPECT_EQ(walked.crossed_end, row.crossed_end);
    EXPECT_EQ(walked.saw_end, row.saw_end);
  }
}

TEST(BlockStream, EmptyDataHoldNoBlock) {
  const Walked walked = Walk("");
  EXPECT_TRUE(walked.blocks.empty());
  EXPECT_FALSE(walked.crossed_end);
}

}  // namespace
}  // namespace glossary
}  // namespace glossmill
