// Start search: where the block stream begins in the decompressed data.
#ifndef GLOSSMILL_BLOCKS_START_SEARCH_H_
#define GLOSSMILL_BLOCKS_START_SEARCH_H_

#include <cstdint>
#include <optional>
#include <string>

#include "base/byte_stream.h"
#include "blocks/block_codes.h"

namespace glossmill {

// The last candidate position tried; a start beyond it is not found.
inline constexpr int32_t kLastStartCandidate = 700000;

// The log line a run shows before it searches.
inline constexpr char kStartSearchLine[] = "searching begin of the file ...";

// Looks at positions 0 to 700000 for a 0x46 byte followed by a block code
// whose look-ahead byte (right after that block's payload) is a plausible
// next code, patterns tried in a fixed order. Returns the log line of the
// find ("Find: 4612 -> AbsPos: 1F -> NextFind:01"), with `data` positioned
// on the found block's code byte (p + 1) and state.NextReadPoint holding
// the accepted next code; nothing when no start is found, the position then
// wherever the last read left it. Each look-ahead read writes
// state.NextReadPoint; one that finds no byte leaves it as it was.
std::optional<std::string> FindBlockStart(ByteStream& data, WalkState& state);

}  // namespace glossmill

#endif  // GLOSSMILL_BLOCKS_START_SEARCH_H_
