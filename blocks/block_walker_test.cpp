#include "blocks/block_walker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/glossary_builder.h"
#include "testing/test_util.h"
#include "testing/walk_examples.h"

namespace glossmill {
namespace {

using testing::Block;
using testing::EntryPayload;
using testing::kFirstLevel;
using testing::kPossibleEnd;
using testing::kSecondLevel;

// How a returned block reads in a walk's record: its block log line, then
// its payload.
std::string Returned(const std::string& log_line, const std::string& payload) {
  return "[" + log_line + "] " + payload;
}

struct WalkCase {
  const char* name;
  std::string data;
  int32_t start = 1;
  WalkState state;
  int steps = 0;  // steps to take; 0: walk as the run does, to the end
  // Every step's returns in order: a block as Returned() gives it, a
  // rejected position as its log lines.
  std::vector<std::string> record;
  bool ended = false;  // whether the last step was the end (false return)
  int32_t position = 0;
};

// Walks `c` over complete data, or over data that arrive only as far as
// they are read (the walk must then see exactly what it sees over complete
// data), and records what it returned.
void CheckWalk(const WalkCase& c, bool arriving) {
  ByteStream data;
  if (arriving) {
    testing::FillOnDemand(data, c.data);
  } else {
    data.WriteExact(c.data.data(), static_cast<int32_t>(c.data.size()));
  }
  data.SetPosition(c.start);
  WalkState state = c.state;
  WalkStep step;
  std::vector<std::string> record;
  bool ended = false;
  for (int taken = 0; c.steps == 0 || taken < c.steps; ++taken) {
    const bool more = WalkBlock(data, state, step);
    EXPECT_EQ(more, step.kind != WalkStep::Kind::End);
    for (int i = 0; i < step.log_line_count; ++i) {
      record.emplace_back(step.LogLine(i));
    }
    if (step.kind == WalkStep::Kind::Block) {
      std::string line;
      AppendBlockLogLine(line, step);
      record.push_back(Returned(line, std::string(step.payload)));
    }
    if (!more) {
      ended = true;
      break;
    }
    // As the run: past the last byte, the walk is over.
    const int32_t position = data.Position();
    if (position >= 0 && !data.HasByteAt(position)) break;
  }
  EXPECT_EQ(record, c.record);
  EXPECT_EQ(ended, c.ended);
  EXPECT_EQ(data.Position(), c.position);
}

class WalkBlockTest
    : public ::testing::TestWithParam<std::tuple<WalkCase, bool>> {};

TEST_P(WalkBlockTest, ReturnsTheBlocksAndLogLines) {
  CheckWalk(std::get<0>(GetParam()), std::get<1>(GetParam()));
}

const WalkCase kWalkCases[] = {
    // A is an attachment, B and C entries; D ends the walk at its payload.
    {"NormalEndReturnsEveryBlockButTheLast",
     testing::ExampleData(),
     1,
     {},
     0,
     {Returned("PointRead: 12 Size: 02 Absolute Pos: 02", "hd"),
      Returned("PointRead: 01 Size: 03 Absolute Pos: 07", "abc"),
      Returned("PointRead: 01 Size: 03 Absolute Pos: 0C", "def")},
     true,
     0x12},
    {"BytesAfterTheLastBlockLogEveryRejectedPosition",
     testing::ExampleData() + std::string("\x03\x00", 2),
     1,
     {},
     0,
     {Returned("PointRead: 12 Size: 02 Absolute Pos: 02", "hd"),
      Returned("PointRead: 01 Size: 03 Absolute Pos: 07", "abc"), "",
      kSecondLevel, " -> Current ReadPoint: 01 Current Position0B",
      " -> Next ReadPoint: 03 Current Position15",
      "ERROR ->>> Current ReadPoint INVALID: 66 - AbsPos: 0F", "", kFirstLevel,
      " -> Current ReadPoint: 01 Current Position10",
      " -> Next ReadPoint: 03 Current Position15",
      "ERROR ->>> Current ReadPoint INVALID: 69 - AbsPos: 14", kPossibleEnd,
      "ERROR ->>> Current ReadPoint INVALID: 03 - AbsPos: 15",
      "ERROR ->>> Current ReadPoint INVALID: 00 - AbsPos: 16"},
     false,
     0x17},
    // SecondReadPoint still holds the 0 of the walk's start; there is no
    // byte at 15, so the line names the one before the position sought.
    {"StartingOneBlockBeforeTheLastFailsItsSecondLevel",
     testing::ExampleData(),
     0x0B,
     {0x01, 0x00},
     1,
     {"", kSecondLevel, " -> Current ReadPoint: 01 Current Position0B",
      " -> Next ReadPoint: 00 Current Position14"},
     false,
     0x0F},  // payload start + 2
    // The first entry fills no buffer the empty block after it could see.
    {"EmptyBlockReturnsAnEmptyPayload",
     "F" + Block(0x01, EntryPayload("one", "first")) + Block(0x01, "") +
         Block(0x01, EntryPayload("two", "second")) + Block(0x01, "end"),
     1,
     {},
     0,
     {Returned("PointRead: 01 Size: 0B Absolute Pos: 02",
               EntryPayload("one", "first")),
      Returned("PointRead: 01 Size: 00 Absolute Pos: 0F", ""),
      Returned("PointRead: 01 Size: 0C Absolute Pos: 11",
               EntryPayload("two", "second"))},
     true,
     0x20},
    {"PossibleEndLineComesBeforeTheInvalidLine",
     std::string("F\x03\x03", 3),
     1,
     {},
     0,
     {kPossibleEnd, "ERROR ->>> Current ReadPoint INVALID: 03 - AbsPos: 01",
      kPossibleEnd, "ERROR ->>> Current ReadPoint INVALID: 03 - AbsPos: 02"},
     false,
     3},
    {"InvalidCodeMovesOneByte",
     std::string("F\x46\xFF\x01", 4),
     1,
     {},
     2,
     {"ERROR ->>> Current ReadPoint INVALID: 46 - AbsPos: 01",
      "ERROR ->>> Current ReadPoint INVALID: FF - AbsPos: 02"},
     false,
     3},
    // Look-ahead codes that pass are already held, yet a payload ending
    // exactly at the end of the data ends the walk unreturned.
    {"BlockReachingTheEndIsNeverReturned",
     "F" + Block(0x01, EntryPayload("x", "y")),
     1,
     {0x01, 0x01},
     1,
     {},
     true,
     3},  // the payload start
    // The largest three-byte length; the look-ahead lies far past the end,
    // so no byte was read: the line names one before the position sought.
    {"LengthRunningFarPastTheEndIsAFirstLevelFailure",
     std::string("F\x22\xFF\xFF\xFF\x00", 6),
     1,
     {},
     1,
     {"", kFirstLevel, " -> Current ReadPoint: 22 Current Position01",
      " -> Next ReadPoint: 00 Current Position1000003"},
     false,
     5 + 2},
    // Positions far beyond the end still advance by a byte.
    {"InvalidStepFarPastTheEndStillAdvances",
     "F",
     ByteStream::kMaxSize - 1,
     {},
     1,
     {"ERROR ->>> Current ReadPoint INVALID: 00 - AbsPos: 7FFFFFFE"},
     false,
     ByteStream::kMaxSize},
};

INSTANTIATE_TEST_SUITE_P(Walks, WalkBlockTest,
                         ::testing::Combine(::testing::ValuesIn(kWalkCases),
                                            ::testing::Values(false, true)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_Arriving"
                                                           : "_Complete");
                         });

TEST(WalkBlock, ReturnsTheBlocksCodeAndPosition) {
  ByteStream data = testing::StreamOf(testing::ExampleData());
  data.SetPosition(1);
  WalkState state;
  WalkStep step;
  ASSERT_TRUE(WalkBlock(data, state, step));
  EXPECT_EQ(step.kind, WalkStep::Kind::Block);
  EXPECT_EQ(step.code, 0x12);
  EXPECT_EQ(step.code_position, 1);
  EXPECT_TRUE(step.IsAttachedFile());
  EXPECT_EQ(step.payload, "hd");
  ASSERT_TRUE(WalkBlock(data, state, step));
  EXPECT_EQ(step.code, 0x01);
  EXPECT_EQ(step.code_position, 6);
  EXPECT_FALSE(step.IsAttachedFile());
  EXPECT_EQ(step.log_line_count, 0);
}

}  // namespace
}  // namespace glossmill
