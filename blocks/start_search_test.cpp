#include "blocks/start_search.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/test_util.h"

namespace glossmill {
namespace {

using testing::StreamOf;

constexpr char kSearchLine[] = "searching begin of the file ...";

struct SearchCase {
  const char* name;
  std::string data;
  bool found;
  std::string find_line;  // when found
  int32_t position;       // when found: the first block's code byte
  uint8_t next_read_point;
};

class FindBlockStartTest : public ::testing::TestWithParam<SearchCase> {};

// Every search runs over complete data and over data that arrive only as
// far as they are read; both must give the same result.
constexpr bool kArrivals[] = {false, true};

// The search's log lines as a run shows them: the line before the search,
// then the find line, when there is one.
struct Search {
  bool found = false;
  std::vector<std::string> log;
};

Search SearchStart(ByteStream& data, WalkState& state) {
  Search search;
  search.log.push_back(kStartSearchLine);
  if (std::optional<std::string> line = FindBlockStart(data, state)) {
    search.found = true;
    search.log.push_back(*line);
  }
  return search;
}

ByteStream DataOf(const std::string& bytes, bool arriving) {
  if (!arriving) return StreamOf(bytes);
  ByteStream data;
  testing::FillOnDemand(data, bytes);
  return data;
}

TEST_P(FindBlockStartTest, FindsTheFirstAcceptableBlock) {
  for (bool arriving : kArrivals) {
    SCOPED_TRACE(arriving ? "arriving" : "complete");
    const SearchCase& c = GetParam();
    ByteStream data = DataOf(c.data, arriving);
    WalkState state;
    const Search search = SearchStart(data, state);
    EXPECT_EQ(search.found, c.found);

    std::vector<std::string> expected_log = {kSearchLine};
    if (c.found) {
      expected_log.push_back(c.find_line);
      EXPECT_EQ(data.Position(), c.position);
    }
    EXPECT_EQ(search.log, expected_log);
    EXPECT_EQ(state.NextReadPoint, c.next_read_point);
    EXPECT_EQ(state.SecondReadPoint, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, FindBlockStartTest,
    ::testing::Values(
        SearchCase{"Pattern4612AtZero",
                   std::string("\x46\x12\x00\x02\xAA\xBB\x01", 7), true,
                   "Find: 4612 -> AbsPos: 00 -> NextFind:01", 1, 0x01},
        SearchCase{"Pattern4622ThreeByteLength",
                   std::string("\x00\x46\x22\x00\x00\x01\xAA\x22", 8), true,
                   "Find: 4622 -> AbsPos: 01 -> NextFind:22", 2, 0x22},
        SearchCase{"Pattern4611", std::string("\x46\x11\x00\x00\x11", 5), true,
                   "Find: 4611 -> AbsPos: 00 -> NextFind:11", 1, 0x11},
        SearchCase{"Pattern461B", std::string("\x46\x1B\x00\x01z\x0A", 6), true,
                   "Find: 461B -> AbsPos: 00 -> NextFind:0A", 1, 0x0A},
        // 4601 is equal but 0A is not a code it accepts next: the search
        // goes on at p = 1 and finds the 460A further on.
        SearchCase{"Rejected4601ThenGoesOn",
                   std::string("\x46\x01\x02\xAA\xBB\x0A"
                               "\x46\x0A\x00\x0A",
                               10),
                   true, "Find: 460A -> AbsPos: 06 -> NextFind:0A", 7, 0x0A},
        // 460A accepts 0A and 1B next, 461A accepts 0A and 1A.
        SearchCase{"Pattern460ARejects1A", std::string("\x46\x0A\x00\x1A", 4),
                   false, "", 0, 0x1A},
        SearchCase{"Pattern461AAccepts1A",
                   std::string("\x46\x0A\x00\x1A\x46\x1A\x00\x00\x1A", 9), true,
                   "Find: 461A -> AbsPos: 04 -> NextFind:1A", 5, 0x1A},
        // A look-ahead past the end reads no byte: the code an earlier
        // candidate left (11, rejected by 460A) is what 4612 is judged by.
        SearchCase{"LookAheadPastTheEndKeepsTheEarlierCode",
                   std::string("\x46\x0A\x00\x11\x46\x12\x00\x09", 8), true,
                   "Find: 4612 -> AbsPos: 04 -> NextFind:11", 5, 0x11},
        // No pattern has 02 as its block code.
        SearchCase{"Code02IsNeverAStart",
                   std::string("\x46\x02\x00\x01\x01\x00", 6), false, "", 0, 0},
        // The only 0x46 0x12 sits at 8 of 10 bytes: length and look-ahead
        // lie past the end, NextReadPoint keeps its 0, which is refused.
        SearchCase{"TenBytesPairAtEight",
                   std::string("\x00\x00\x00\x00\x00\x00\x00\x00\x46\x12", 10),
                   false, "", 0, 0},
        // A 0x46 that is the last byte has no second byte to match.
        SearchCase{"LoneHighByteAtTheEnd", std::string("\x01\x46", 2), false,
                   "", 0, 0},
        SearchCase{"EmptyData", std::string(), false, "", 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FindBlockStartBound, FindsAStartAtTheLastCandidate) {
  for (bool arriving : kArrivals) {
    SCOPED_TRACE(arriving ? "arriving" : "complete");
    std::string bytes(kLastStartCandidate, '\x00');
    bytes.append("\x46\x01\x00\x01", 4);
    ByteStream data = DataOf(bytes, arriving);
    WalkState state;
    const Search search = SearchStart(data, state);
    ASSERT_TRUE(search.found);
    // 700000 needs five hexadecimal digits, all printed.
    EXPECT_EQ(search.log,
              (std::vector<std::string>{
                  kSearchLine, "Find: 4601 -> AbsPos: AAE60 -> NextFind:01"}));
    EXPECT_EQ(data.Position(), kLastStartCandidate + 1);
  }
}

TEST(FindBlockStartBound, DoesNotLookBeyondTheLastCandidate) {
  for (bool arriving : kArrivals) {
    SCOPED_TRACE(arriving ? "arriving" : "complete");
    std::string bytes(kLastStartCandidate + 1, '\x00');
    bytes.append("\x46\x01\x00\x01", 4);
    ByteStream data = DataOf(bytes, arriving);
    WalkState state;
    const Search search = SearchStart(data, state);
    EXPECT_FALSE(search.found);
    EXPECT_EQ(search.log, std::vector<std::string>{kSearchLine});
    EXPECT_EQ(state.NextReadPoint, 0);
  }
}

TEST(FindBlockStartBound, FiveDigitPositionInTheFindLine) {
  for (bool arriving : kArrivals) {
    SCOPED_TRACE(arriving ? "arriving" : "complete");
    std::string bytes(0x12345, '\x00');
    bytes.append("\x46\x12\x00\x00\x02", 5);
    ByteStream data = DataOf(bytes, arriving);
    WalkState state;
    const Search search = SearchStart(data, state);
    ASSERT_TRUE(search.found);
    EXPECT_EQ(search.log.back(), "Find: 4612 -> AbsPos: 12345 -> NextFind:02");
  }
}

TEST(FindBlockStartBound, StartsFromTheRunsLookAheadMemory) {
  for (bool arriving : kArrivals) {
    SCOPED_TRACE(arriving ? "arriving" : "complete");
    // The search is the first reader of the run's memory: a code left there
    // (never the case at a run's start, but the contract says so) judges a
    // candidate whose look-ahead lies past the end.
    ByteStream data = DataOf(std::string("\x46\x01\x05", 3), arriving);
    WalkState state;
    state.NextReadPoint = 0x11;
    const Search search = SearchStart(data, state);
    EXPECT_TRUE(search.found);
    EXPECT_EQ(search.log.back(), "Find: 4601 -> AbsPos: 00 -> NextFind:11");
  }
}

}  // namespace
}  // namespace glossmill
