#include "blocks/block_walker.h"

#include <string>
#include <string_view>

#include "base/hex_text.h"
#include "blocks/block_codes.h"
#include "blocks/block_reader.h"

namespace glossmill {
namespace {

// Empties `step` of lines and reports it as `kind`.
void StartStep(WalkStep& step, WalkStep::Kind kind) {
  step.kind = kind;
  step.log_line_count = 0;
  step.payload = std::string_view();
}

// The next log line of `step`, emptied (its memory kept).
std::string& NextLine(WalkStep& step) {
  std::string& line = step.log_lines[step.log_line_count++];
  line.clear();
  return line;
}

enum class LookAheadLevel { First, Second };

// Notes a block whose code is valid but whose look-ahead code is not.
// `shown_code` is the look-ahead code that failed; the data's position is
// the one right after the look-ahead read.
void RejectLookAhead(WalkStep& step, LookAheadLevel level, uint8_t code,
                     int64_t code_position, uint8_t shown_code,
                     int64_t look_ahead_end) {
  StartStep(step, WalkStep::Kind::Rejected);
  NextLine(step);
  NextLine(step) =
      level == LookAheadLevel::First
          ? "ERROR: First Level - Current ReadPoint is valid, but, Next "
            "ReadPoint is invalid (strange)"
          : "ERROR: Second Level - Current ReadPoint is valid, but, Next "
            "ReadPoint is invalid (strange)";
  std::string& current = NextLine(step);
  current += " -> Current ReadPoint: ";
  AppendHexText(current, code);
  current += " Current Position";
  AppendHexText(current, code_position);
  std::string& next = NextLine(step);
  next += " -> Next ReadPoint: ";
  AppendHexText(next, shown_code);
  next += " Current Position";
  AppendHexText(next, look_ahead_end - 1);
}

// Reads the byte at the position into `field`; with no byte there the field
// keeps the code an earlier look-ahead left in it.
void ReadLookAheadCode(ByteStream& data, uint8_t& field) {
  uint8_t code;
  if (data.ReadByte(code)) field = code;
}

}  // namespace

bool WalkBlock(ByteStream& data, WalkState& state, WalkStep& step) {
  const int64_t code_position = data.Position();
  uint8_t code = 0;
  data.ReadByte(code);
  if (!IsReadPoint(code)) {
    StartStep(step, WalkStep::Kind::Rejected);
    if (code == kCodePossibleEnd) {
      NextLine(step) = "--> Possible End of the file.";
    }
    std::string& line = NextLine(step);
    line += "ERROR ->>> Current ReadPoint INVALID: ";
    AppendHexText(line, code);
    line += " - AbsPos: ";
    AppendHexText(line, code_position);
    // The next step tries the next byte, also when no byte was there.
    data.SetPosition(code_position + 1);
    return true;
  }

  // Positions are summed in 64 bits: a start near 2^31 plus a length
  // must not wrap; SetPosition clamps the sum past any end.
  const int32_t length = ReadBlockLength(code, data);
  const int64_t payload_start = data.Position();
  const int64_t payload_end = payload_start + length;

  // First level: the code right after this block's payload.
  data.SetPosition(payload_end);
  ReadLookAheadCode(data, state.NextReadPoint);
  if (!IsReadPoint(state.NextReadPoint)) {
    RejectLookAhead(step, LookAheadLevel::First, code, code_position,
                    state.NextReadPoint, data.Position());
    data.SetPosition(payload_start + 2);
    return true;
  }
  // Second level: the code right after the next block's payload.
  const int32_t next_length = ReadBlockLength(state.NextReadPoint, data);
  data.SetPosition(int64_t{data.Position()} + next_length);
  ReadLookAheadCode(data, state.SecondReadPoint);
  if (!IsReadPoint(state.SecondReadPoint)) {
    RejectLookAhead(step, LookAheadLevel::Second, code, code_position,
                    state.SecondReadPoint, data.Position());
    data.SetPosition(payload_start + 2);
    return true;
  }

  // A block that reaches the end of the data ends the walk unhandled; the
  // normal end of a stream is its last block, met here.
  data.SetPosition(payload_start);
  if (!data.HasByteAt(payload_end)) {
    StartStep(step, WalkStep::Kind::End);
    return false;
  }

  // The end test made sure the whole payload lies inside the data, which
  // stay in place while they are read.
  StartStep(step, WalkStep::Kind::Block);
  step.code = code;
  step.code_position = code_position;
  step.payload = std::string_view(
      reinterpret_cast<const char*>(data.Data()) + payload_start,
      static_cast<size_t>(length));
  data.SetPosition(payload_end);
  return true;
}

void AppendBlockLogLine(std::string& line, const WalkStep& step) {
  line += "PointRead: ";
  AppendHexText(line, step.code);
  line += " Size: ";
  AppendHexText(line, static_cast<int64_t>(step.payload.size()));
  line += " Absolute Pos: ";
  AppendHexText(line, step.code_position + 1);
}

}  // namespace glossmill
