#include "blocks/block_walker.h"

#include <string>
#include <string_view>

#include "base/hex_text.h"
#include "blocks/block_codes.h"
#include "blocks/block_reader.h"
#include "extract/attached_file.h"
#include "extract/entry_decoder.h"

namespace glossmill {
namespace {

// Text of one log or block-log line, reused so that a step allocates
// nothing once the run has warmed up. Cleared before every use.
std::string& LineBuffer() {
  thread_local std::string line;
  line.clear();
  return line;
}

enum class LookAheadLevel { First, Second };

// Logs a block whose code is valid but whose look-ahead code is not.
// `shown_code` is the look-ahead code that failed; the data's position is
// the one right after the look-ahead read.
void LogLookAheadFailure(UnpackView& view, LookAheadLevel level, uint8_t code,
                         int64_t code_position, uint8_t shown_code,
                         int64_t look_ahead_end) {
  view.AddLogLine("");
  view.AddLogLine(
      level == LookAheadLevel::First
          ? "ERROR: First Level - Current ReadPoint is valid, but, Next "
            "ReadPoint is invalid (strange)"
          : "ERROR: Second Level - Current ReadPoint is valid, but, Next "
            "ReadPoint is invalid (strange)");
  std::string& line = LineBuffer();
  line += " -> Current ReadPoint: ";
  AppendHexText(line, code);
  line += " Current Position";
  AppendHexText(line, code_position);
  view.AddLogLine(line);
  line.clear();
  line += " -> Next ReadPoint: ";
  AppendHexText(line, shown_code);
  line += " Current Position";
  AppendHexText(line, look_ahead_end - 1);
  view.AddLogLine(line);
}

// Reads the byte at the position into `field`; with no byte there the field
// keeps the code an earlier look-ahead left in it.
void ReadLookAheadCode(ByteStream& data, uint8_t& field) {
  uint8_t code;
  if (data.ReadByte(code)) field = code;
}

}  // namespace

bool WalkBlock(UnpackRun& run) {
  ByteStream& data = run.BglData;
  WalkState& state = run.WalkState;
  UnpackView& view = run.View;

  const int64_t code_position = data.Position();
  uint8_t code = 0;
  data.ReadByte(code);
  if (!IsReadPoint(code)) {
    if (code == kCodePossibleEnd) {
      view.AddLogLine("--> Possible End of the file.");
    }
    std::string& line = LineBuffer();
    line += "ERROR ->>> Current ReadPoint INVALID: ";
    AppendHexText(line, code);
    line += " - AbsPos: ";
    AppendHexText(line, code_position);
    view.AddLogLine(line);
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
    LogLookAheadFailure(view, LookAheadLevel::First, code, code_position,
                        state.NextReadPoint, data.Position());
    data.SetPosition(payload_start + 2);
    return true;
  }
  // Second level: the code right after the next block's payload.
  const int32_t next_length = ReadBlockLength(state.NextReadPoint, data);
  data.SetPosition(int64_t{data.Position()} + next_length);
  ReadLookAheadCode(data, state.SecondReadPoint);
  if (!IsReadPoint(state.SecondReadPoint)) {
    LogLookAheadFailure(view, LookAheadLevel::Second, code, code_position,
                        state.SecondReadPoint, data.Position());
    data.SetPosition(payload_start + 2);
    return true;
  }

  // A block that reaches the end of the data ends the walk unhandled; the
  // normal end of a stream is its last block, met here.
  data.SetPosition(payload_start);
  if (!data.HasByteAt(payload_end)) return false;

  // The end test made sure the whole payload lies inside the data.
  run.BlockPayload.Clear();
  run.BlockPayload.CopyFrom(data, length);

  if (run.BlockLog.IsOpen() && view.IsOptionOn(Option::CheckBoxCreateLog)) {
    std::string& line = LineBuffer();
    line += "PointRead: ";
    AppendHexText(line, code);
    line += " Size: ";
    AppendHexText(line, length);
    line += " Absolute Pos: ";
    AppendHexText(line, code_position + 1);
    run.BlockLog.WriteLine(line);
  }

  if (kAttachedFileCodes.Contains(code)) {
    if (view.IsOptionOn(Option::CheckBoxSaveAttachedFiles)) {
      SaveAttachedFile(run);
    }
  } else {
    DecodeEntry(run);
  }

  data.SetPosition(payload_end);
  return true;
}

}  // namespace glossmill
