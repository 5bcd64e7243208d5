// The block walker: one step of the walk over the block stream.
#ifndef GLOSSMILL_BLOCKS_BLOCK_WALKER_H_
#define GLOSSMILL_BLOCKS_BLOCK_WALKER_H_

#include "app/run_state.h"

namespace glossmill {

// Handles the block at run.BglData's position. The block is accepted only
// when the byte after its payload is a block code and so is the byte after
// that next block's payload; an accepted block is copied into
// run.BlockPayload, logged to run.BlockLog (when open and the option is on)
// and handed to DecodeEntry or SaveAttachedFile. A rejected position is
// logged to the view and the walk moves on by at least one byte.
// Returns false, handling nothing, when the accepted block would reach or
// pass the end of the data; true otherwise, with the position moved to
// where the next step starts. Failures of the handlers and of the block
// log propagate.
bool WalkBlock(UnpackRun& run);

}  // namespace glossmill

#endif  // GLOSSMILL_BLOCKS_BLOCK_WALKER_H_
