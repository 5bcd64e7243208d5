// UnpackView: what an unpack run needs of the window that shows it.
//
// The run reaches the user only through this interface (its steps reach
// no one: they return what they found to the run), so the run can be
// driven by the Qt window, by the terminal front end or by a test double
// alike. Every operation is called on the run's one thread and returns
// when done. Texts are byte strings: they are shown and saved byte for
// byte, never converted; numbers are worded by the front end.
#ifndef GLOSSMILL_APP_UNPACK_VIEW_H_
#define GLOSSMILL_APP_UNPACK_VIEW_H_

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace glossmill {

// The four numbers a run shows, each on a label of the window.
enum class Label {
  Label1,  // entries written ("Find definition: N")
  Label2,  // attached-file blocks handled ("Find attached files: N")
  Label3,  // size of the decompressed data ("File Size Total: N")
  Label4,  // position of the walk ("File Current Position: N")
};

// The six option check boxes of the window.
enum class Option {
  CheckBoxExtraTermOutsideDefinition,
  CheckBoxExtraTermInsideDefinition,
  CheckBoxSaveZip,
  CheckBoxCreateLog,
  CheckBoxRemoveDollarFromTerm,
  CheckBoxSaveAttachedFiles,
};

// The state each option box has when the window starts; the command-line
// front end starts from the same states.
constexpr bool OptionStartState(Option option) {
  switch (option) {
    case Option::CheckBoxExtraTermOutsideDefinition:
    case Option::CheckBoxRemoveDollarFromTerm:
    case Option::CheckBoxSaveAttachedFiles:
      return true;
    case Option::CheckBoxExtraTermInsideDefinition:
    case Option::CheckBoxSaveZip:
    case Option::CheckBoxCreateLog:
      return false;
  }
  return false;
}

// Thrown by a front end from PumpEvents or PumpEventsWhileWaiting once the
// user has asked to end the run (closed the window, interrupted the
// program). The run then ends at once: its outputs are closed and its
// buffers released as on any failure, but data still being decoded are
// not waited for.
class ERunStopped : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class UnpackView {
 public:
  virtual ~UnpackView() = default;

  // Asks the user for a BGL file; nothing when the user cancels.
  virtual std::optional<std::string> PickInputFile() = 0;
  // Empties the on-screen log.
  virtual void ClearLog() = 0;
  // Appends one line at the end of the on-screen log; "" appends an empty
  // line.
  virtual void AddLogLine(std::string_view text) = 0;
  // Sets the number the label shows from now on; the front end words it.
  virtual void SetLabelNumber(Label label, int32_t number) = 0;
  // Sets the progress bar's upper bound; the lower bound stays 0.
  virtual void SetProgressMax(int32_t max) = 0;
  // Sets the progress bar's position (shown clamped to the range).
  virtual void SetProgressPosition(int32_t position) = 0;
  // Shows `text` to the user and returns once it has been acknowledged.
  virtual void ShowModalMessage(std::string_view text) = 0;
  // Handles every waiting window event, then returns. A front end may end
  // the run from here by throwing (the user closed the window).
  virtual void PumpEvents() = 0;
  // Called instead of PumpEvents while the run waits for data still being
  // decoded, once per ByteStream::kWaitPulse of waiting: the front end
  // handles its events and shows what it was given, and may end the run by
  // throwing, as from PumpEvents. Not a step of the run (a view counting
  // PumpEvents calls sees the same count however long decoding takes).
  // Does nothing by default.
  virtual void PumpEventsWhileWaiting() {}
  // Whether the option is on at this moment; read at each use.
  virtual bool IsOptionOn(Option option) = 0;
  // Writes the whole on-screen log to `path`, creating or replacing it:
  // every line, each followed by CR LF. Throws EFileError on failure.
  virtual void SaveLogText(const std::string& path) = 0;
};

}  // namespace glossmill

#endif  // GLOSSMILL_APP_UNPACK_VIEW_H_
