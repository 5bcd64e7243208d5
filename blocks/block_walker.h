// The block walker: one step of the walk over the block stream.
#ifndef GLOSSMILL_BLOCKS_BLOCK_WALKER_H_
#define GLOSSMILL_BLOCKS_BLOCK_WALKER_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/byte_stream.h"
#include "blocks/block_codes.h"

namespace glossmill {

// What one step of the walk met. The walker's caller keeps one for the
// whole walk and hands it to every step, so the texts of its log lines
// keep their memory from step to step.
struct WalkStep {
  enum class Kind {
    Rejected,  // no accepted block at the position; LogLines say why
    Block,     // an accepted block: code, positions and payload below
    End,       // the accepted block would reach the end of the data
  };
  static constexpr int kMaxLogLines = 4;

  Kind kind = Kind::End;
  // Of a Block: its code, where the code byte stands, and its payload, a
  // view of the data's bytes (valid while the data are not written to).
  uint8_t code = 0;
  int64_t code_position = 0;
  std::string_view payload;
  // Of a Rejected step: its lines for the on-screen log, in order.
  int log_line_count = 0;
  std::array<std::string, kMaxLogLines> log_lines;

  bool IsAttachedFile() const { return kAttachedFileCodes.Contains(code); }
  std::string_view LogLine(int i) const { return log_lines[i]; }
};

// Takes the step at data's position. The block there is accepted only when
// the byte after its payload is a block code and so is the byte after that
// next block's payload; an accepted block is returned as a Block, with the
// position moved past its payload. A rejected position comes back as
// Rejected with its log lines, the position moved on by at least one byte.
// Returns false, as an End step, when the accepted block would reach or
// pass the end of the data (the position then on its payload's start);
// true otherwise. Reads nothing but the data, writes nothing but the
// position, `state` and `step`.
bool WalkBlock(ByteStream& data, WalkState& state, WalkStep& step);

// Appends the block log's line for a Block step to `line`:
// "PointRead: 01 Size: 03 Absolute Pos: 07" (the position is the code's
// plus one).
void AppendBlockLogLine(std::string& line, const WalkStep& step);

}  // namespace glossmill

#endif  // GLOSSMILL_BLOCKS_BLOCK_WALKER_H_
