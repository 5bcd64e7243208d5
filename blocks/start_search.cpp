#include "blocks/start_search.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "base/hex_text.h"
#include "blocks/block_codes.h"
#include "blocks/block_reader.h"

namespace glossmill {
namespace {

// One search pattern: a 0x46 byte and a block code, read as one big-endian
// 16-bit value, the codes accepted right after that block's payload, and
// the text that starts the find line.
struct StartPattern {
  uint16_t bytes;
  CodeSet next_codes;
  std::string_view message;
};

// Tried in this order at each candidate; at most one can be equal.
constexpr StartPattern kStartPatterns[] = {
    {0x4612, {0x01, 0x02, 0x11, 0x12, 0x22}, "Find: 4612 -> AbsPos: "},
    {0x4622, {0x01, 0x02, 0x11, 0x12, 0x22}, "Find: 4622 -> AbsPos: "},
    {0x4601, {0x01, 0x11}, "Find: 4601 -> AbsPos: "},
    {0x4611, {0x01, 0x11}, "Find: 4611 -> AbsPos: "},
    {0x460A, {0x0A, 0x1B}, "Find: 460A -> AbsPos: "},
    {0x461B, {0x0A, 0x1B}, "Find: 461B -> AbsPos: "},
    {0x461A, {0x0A, 0x1A}, "Find: 461A -> AbsPos: "},
};
constexpr int kPatternCount = static_cast<int>(std::size(kStartPatterns));

// Every pattern begins with the same byte, so a candidate is looked at
// further only when its first byte is that one.
constexpr uint8_t kPatternHighByte = kStartPatterns[0].bytes >> 8;

constexpr bool AllPatternsShareTheHighByte() {
  for (const StartPattern& pattern : kStartPatterns) {
    if ((pattern.bytes >> 8) != kPatternHighByte) return false;
  }
  return true;
}
static_assert(AllPatternsShareTheHighByte(),
              "the search tests the first byte of every pattern at once");

// Index into kStartPatterns by the second byte of a candidate, -1 for none.
// The pattern's block code is its second byte; ReadBlockLength gives the
// length field the width that code has.
constexpr std::array<int8_t, 256> MakePatternIndex() {
  std::array<int8_t, 256> index{};
  for (int8_t& entry : index) entry = -1;
  for (int i = 0; i < kPatternCount; ++i) {
    index[kStartPatterns[i].bytes & 0xFF] = static_cast<int8_t>(i);
  }
  return index;
}
constexpr std::array<int8_t, 256> kPatternIndex = MakePatternIndex();
static_assert(kPatternIndex[0] == -1,
              "a pair cut off by the end of the data reads a 0 second "
              "byte and must match no pattern");

}  // namespace

std::optional<std::string> FindBlockStart(ByteStream& data, WalkState& state) {
  // Candidates whose second byte lies past the end read it as 0 and can
  // never match, so only those with both bytes inside the data are looked
  // at; the result is the same as visiting all 700,001. The data may still
  // be arriving: bytes are looked at only once they are known to be there.
  const uint8_t* bytes = data.Data();
  bool last_candidate_matched = false;
  int64_t p = 0;
  while (p <= kLastStartCandidate) {
    // The candidates whose two bytes are known to be there.
    const int64_t known = data.Available(static_cast<int32_t>(p + 2));
    if (p + 2 > known) break;  // the data end before this one's second byte
    const int64_t stretch_end =
        std::min<int64_t>(kLastStartCandidate, known - 2);
    for (; p <= stretch_end; ++p) {
      if (bytes[p] != kPatternHighByte) continue;
      const int pattern_index = kPatternIndex[bytes[p + 1]];
      if (pattern_index < 0) continue;
      const StartPattern& pattern = kStartPatterns[pattern_index];
      last_candidate_matched = p == kLastStartCandidate;

      // The rare path: read the length field and the look-ahead byte
      // through the stream, so that bytes past the end count as the
      // readers say.
      data.SetPosition(p + 2);
      const int32_t length = ReadBlockLength(bytes[p + 1], data);
      data.SetPosition(int64_t{data.Position()} + length);
      uint8_t next = 0;
      if (data.ReadByte(next)) state.NextReadPoint = next;
      if (!pattern.next_codes.Contains(state.NextReadPoint)) continue;

      std::string line(pattern.message);
      AppendHexText(line, p);
      line += " -> NextFind:";
      AppendHexText(line, state.NextReadPoint);
      data.SetPosition(p + 1);
      return line;
    }
  }

  // Not found. Leave the position where reading the last candidate's two
  // bytes would have left it (unless that candidate matched and the reads
  // above left it elsewhere).
  if (!last_candidate_matched) {
    const int64_t p = kLastStartCandidate;
    const int64_t size = data.Available(static_cast<int32_t>(p + 2));
    data.SetPosition(p + std::clamp<int64_t>(size - p, 0, 2));
  }
  return std::nullopt;
}

}  // namespace glossmill
