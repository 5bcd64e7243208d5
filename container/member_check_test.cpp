/*
 * Checks MemberCheck::Findings against each ending kind and trailer case, and that Crc afterwards
 * gives the checksum of the whole data. Each row runs on a fresh stream and checker after three
 * different series of Advance calls, so the results must not depend on which stretches were taken
 * before Findings.
 */
#include "container/member_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/glossary_builder.h"
#include "testing/test_util.h"

namespace glossmill {
namespace {

using testing::Crc32Of;
using testing::StreamOf;

// Every ending and trailer, worded; the checksum is the data's whatever
// steps it was taken in.
TEST(MemberCheck, FindingsForEveryEnding) {
  // Three full stretches plus 123 bytes, so the last stretch is a partial one; filling each byte
  // from its index keeps the data from being uniform.
  std::string bytes(MemberCheck::kStretch * 3 + 123, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  const uint32_t crc = Crc32Of(bytes);
  const std::string size = std::to_string(bytes.size());
  using Kind = MemberEnding::Kind;
  // Each row pairs an ending with the exact lines Findings must return, empty for no findings; the
  // row without a trailer holds mismatching stored values to show they are ignored.
  const struct {
    const char* why;
    MemberEnding ending;
    std::vector<std::string> findings;
  } rows[] = {
      {"sound", {Kind::Whole, true, crc, uint32_t(bytes.size())}, {}},
      {"CRC stored as 0", {Kind::Whole, true, 0, uint32_t(bytes.size())}, {}},
      {"no trailer looked at", {Kind::Whole, false, 1, 2}, {}},
      {"cut short",
       {Kind::CutShort, false, 0, 0},
       {"the compressed data end early; unpacked the first " + size +
        " bytes"}},
      {"corrupt",
       {Kind::Corrupt, false, 0, 0},
       {"the compressed data are damaged; unpacked the first " + size +
        " bytes"}},
      {"out of room",
       {Kind::OutOfRoom, false, 0, 0},
       {"the data are larger than can be held (2 GiB); unpacked the first " +
        size + " bytes"}},
      {"out of memory",
       {Kind::OutOfMemory, false, 0, 0},
       {"the data are larger than can be held (2 GiB); unpacked the first " +
        size + " bytes"}},
      {"both wrong",
       {Kind::Whole, true, 0xDEADBEEF, 7},
       {"the stored length (7 bytes) does not match the data (" + size +
            " bytes); unpacked all of them",
        "the stored CRC-32 (DEADBEEF) does not match the data's (" +
            [&] {
              // Room for eight hex digits and the terminator, matching the zero-padded uppercase
              // form the checker prints.
              char text[9];
              std::snprintf(text, sizeof text, "%08X", crc);
              return std::string(text);
            }() +
            "); unpacked all " + size + " bytes"}},
  };
  // In the middle list, 5 and 70000 stay below kStretch (262144) and are skipped, while 300000 is
  // taken; in the last, 524288 is taken, 10 lies behind it and does nothing, and twice the size is
  // clamped to the bytes there.
  for (const auto& row : rows) {
    // Walk-like steps: small ones (taken only once a stretch is due), one
    // past the end, one backwards.
    for (const std::vector<int64_t>& steps :
         {std::vector<int64_t>{}, std::vector<int64_t>{5, 70000, 300000},
          std::vector<int64_t>{MemberCheck::kStretch * 2, 10,
                               int64_t(bytes.size()) * 2}}) {
      ByteStream data = StreamOf(bytes);
      MemberCheck check;
      for (int64_t step : steps) check.Advance(data, step);
      EXPECT_EQ(check.Findings(row.ending, data), row.findings) << row.why;
      // The checksum of all the data, whatever the findings took of it.
      EXPECT_EQ(check.Crc(data), crc) << row.why;
    }
  }
}

}  // namespace
}  // namespace glossmill
