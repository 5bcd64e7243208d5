// Start search: where the block stream begins in the decompressed data.
#ifndef GLOSSMILL_BLOCKS_START_SEARCH_H_
#define GLOSSMILL_BLOCKS_START_SEARCH_H_

#include <cstdint>

#include "app/run_state.h"
#include "app/unpack_view.h"
#include "base/byte_stream.h"

namespace glossmill {

// The last candidate position tried; a start beyond it is not found.
inline constexpr int32_t kLastStartCandidate = 700000;

// Looks at positions 0 to 700000 for a 0x46 byte followed by a block code
// whose look-ahead byte (right after that block's payload) is a plausible
// next code, patterns tried in a fixed order. Logs
// "searching begin of the file ..." first and, on success, the find line.
// On true `data` is positioned on the found block's code byte (p + 1) and
// state.NextReadPoint holds the accepted next code; on false the position
// is wherever the last read left it. Each look-ahead read writes
// state.NextReadPoint; one that finds no byte leaves it as it was.
bool FindBlockStart(ByteStream& data, WalkState& state, UnpackView& view);

}  // namespace glossmill

#endif  // GLOSSMILL_BLOCKS_START_SEARCH_H_
