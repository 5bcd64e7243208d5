#include "blocks/stated_entry_count.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace glossmill {
namespace {

// A block of `type` with its length in `width` + 1 bytes (width 0 to 3),
// or, for a width of 4 or more, inline: then `payload` must be width - 4
// bytes long.
std::string Block(unsigned type, unsigned width, const std::string& payload) {
  std::string block(1, static_cast<char>(width << 4 | type));
  if (width < 4) {
    for (int shift = 8 * static_cast<int>(width); shift >= 0; shift -= 8) {
      block.push_back(static_cast<char>(payload.size() >> shift));
    }
  } else {
    EXPECT_EQ(payload.size(), width - 4);
  }
  return block + payload;
}

// The info record 0x000C (inline length: 6 bytes) and the metadata record
// 0x02 (one length byte, a 3-byte value), stating `count`.
std::string InfoCount(uint32_t count) {
  return Block(3, 10,
               std::string("\x00\x0c", 2) + static_cast<char>(count >> 24) +
                   static_cast<char>(count >> 16) +
                   static_cast<char>(count >> 8) + static_cast<char>(count));
}
std::string MetadataCount(uint32_t count) {
  return Block(0, 0,
               std::string("\x02") + static_cast<char>(count >> 16) +
                   static_cast<char>(count >> 8) + static_cast<char>(count));
}

const std::string kTitle = Block(3, 0, std::string("\x00\x01Words", 7));
const std::string kStart = Block(6, 4, "");
const std::string kEnd = Block(4, 4, "");
// Entries of every length width, an inline one among them.
const std::string kEntries = Block(1, 0, "short entry") +
                             Block(1, 1, std::string(300, 'x')) +
                             Block(1, 15, "elevenbytes") +
                             Block(10, 2, "three-byte length") +
                             Block(1, 3, "four-byte length");

struct StatedCase {
  const char* name;
  std::string data;
  std::optional<uint32_t> count;
};

class StatedEntryCountTest : public ::testing::TestWithParam<StatedCase> {};

TEST_P(StatedEntryCountTest, ReadsTheRecordThatStatesIt) {
  const StatedCase& c = GetParam();
  EXPECT_EQ(StatedEntryCount(reinterpret_cast<const uint8_t*>(c.data.data()),
                             c.data.size()),
            c.count);
}

INSTANTIATE_TEST_SUITE_P(
    Records, StatedEntryCountTest,
    ::testing::Values(
        StatedCase{"InfoRecordBeforeTheEntries",
                   MetadataCount(5) + kTitle + InfoCount(237) + kStart +
                       kEntries + kEnd,
                   237},
        // Past the first entry nothing is looked for: an info record
        // there leaves the metadata record's count, or none.
        StatedCase{"InfoRecordAfterTheEntries",
                   MetadataCount(69999) + kStart + kEntries + kTitle +
                       InfoCount(70000) + kEnd,
                   69999},
        StatedCase{"InfoRecordAfterTheEntriesAlone",
                   kStart + kEntries + kTitle + InfoCount(70000) + kEnd,
                   std::nullopt},
        StatedCase{"EntryOfAnyTypeEndsTheOpening",
                   Block(7, 4, "") + InfoCount(1) + Block(11, 4, "") +
                       InfoCount(2) + Block(13, 4, "") + InfoCount(3),
                   std::nullopt},
        // Resources and other blocks before the first entry are passed.
        StatedCase{"ResourcesBeforeTheEntries",
                   kStart + Block(2, 1, std::string(2000, 'r')) +
                       Block(5, 4, "") + InfoCount(12) + kEntries,
                   12},
        StatedCase{"MetadataRecordAlone",
                   MetadataCount(300) + kTitle + kStart + kEntries + kEnd, 300},
        StatedCase{"InfoRecordWinsOverTheMetadataRecord",
                   MetadataCount(9) + InfoCount(8) + kStart + kEntries, 8},
        StatedCase{"EmptyInfoRecordStatesNothing",
                   MetadataCount(9) + Block(3, 0, std::string("\x00\x0c", 2)) +
                       kStart + kEntries,
                   9},
        StatedCase{"LastRecordCounts", InfoCount(1) + InfoCount(2) + kEntries,
                   2},
        // 0x0C as a metadata code and 0x02 as an info code state nothing.
        StatedCase{"OtherRecords",
                   kTitle + Block(0, 0, std::string("\x0c\x05", 2)) +
                       Block(3, 0, std::string("\x00\x02\x05", 3)) + kStart +
                       kEntries + kEnd,
                   std::nullopt},
        StatedCase{"NoData", "", std::nullopt},
        // A block that crosses the end ends the chain: what follows it
        // inside its claimed length is no block.
        StatedCase{"BlockCrossingTheEnd",
                   kTitle + Block(3, 0, "x").replace(1, 1, "\x40") +
                       InfoCount(4),
                   std::nullopt},
        StatedCase{"LengthFieldCutShort", InfoCount(3) + "\x31\x00",
                   3}),
    [](const ::testing::TestParamInfo<StatedCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace glossmill
