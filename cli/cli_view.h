// CliView: the terminal's UnpackView, for one unpack run of glossmill-cli.
//
// The on-screen log becomes standard output: every line, its bytes as they
// are, followed by LF. Lines are gathered in a buffer and written many at a
// time, so a run that logs a line per byte does not spend its time in
// write calls; the buffer is written out when full, before anything goes to
// standard error (so the two stay in order on one terminal) and by Finish.
// Modal messages and failures go to standard error. While standard error
// is a terminal, a one-line progress bar there shows the position, the
// size and the counts of entries and attached files.
//
// The view answers the options it was made with for the whole run, returns
// its input path from PickInputFile, and keeps the run's log lines for
// SaveLogText in one growing byte buffer (lines and separators), so memory
// grows by the line's bytes and two more per line, and growing it copies
// nothing (ByteStream). Since the options never change during the run, the
// lines are kept only when CheckBoxCreateLog is on, the one state in which
// the run saves them.
//
// The view does not own the sinks or the stop flag; they must outlive it.
#ifndef GLOSSMILL_CLI_CLI_VIEW_H_
#define GLOSSMILL_CLI_CLI_VIEW_H_

#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/unpack_view.h"
#include "base/byte_stream.h"
#include "cli/cli_options.h"
#include "cli/output_sink.h"

namespace glossmill {

// Standard output and standard error, and whether each is a terminal.
struct CliStreams {
  OutputSink& out;
  OutputSink& err;
  bool out_is_terminal = false;
  bool err_is_terminal = false;
};

// Thrown by CliView::PumpEvents and PumpEventsWhileWaiting once a stop was
// asked for (Ctrl-C or SIGTERM), so the run ends at once, as a stopped run
// ends: outputs closed, buffers released, decoding stopped.
class EInterrupted : public ERunStopped {
 public:
  EInterrupted() : ERunStopped("interrupted") {}
};

class CliView : public UnpackView {
 public:
  // Checks of the clock are this many pumps apart: the run pumps once per
  // block, and the bar needs redrawing only a few times a second.
  static constexpr int kPumpsPerClockCheck = 4096;
  // Least time between two drawings of the progress bar.
  static constexpr std::chrono::milliseconds kRedrawInterval{250};
  // Buffered log bytes that make a write to standard output.
  static constexpr size_t kOutBufferSize = 64 * 1024;

  // What the view reads the time from: the steady clock, or a test's own.
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // `stop_requested`, when not null, is polled by PumpEvents; a nonzero
  // value ends the run with EInterrupted. `clock` is read when the view is
  // made and at each check of whether the bar is due.
  CliView(std::string input_path, const OptionStates& options, bool quiet,
          CliStreams& streams, const volatile std::sig_atomic_t* stop_requested,
          Clock clock = &std::chrono::steady_clock::now);
  CliView(const CliView&) = delete;
  CliView& operator=(const CliView&) = delete;

  std::optional<std::string> PickInputFile() override { return input_path_; }
  void ClearLog() override;
  void AddLogLine(std::string_view text) override;
  void SetLabelNumber(Label label, int32_t number) override {
    label_numbers_[static_cast<size_t>(label)] = number;
  }
  void SetProgressMax(int32_t max) override { progress_max_ = max; }
  void SetProgressPosition(int32_t position) override {
    progress_position_ = position;
  }
  // Writes "glossmill-cli: FILE: ", `text` and LF to standard error.
  void ShowModalMessage(std::string_view text) override;
  // Throws EInterrupted when a stop was asked for; redraws the progress bar
  // now and then.
  void PumpEvents() override;
  // The same while the run waits for data: the clock is looked at on every
  // call (they come kWaitPulse apart), so the bar goes on moving with the
  // size expected and the counts.
  void PumpEventsWhileWaiting() override;
  bool IsOptionOn(Option option) override { return options_.Get(option); }
  // Writes the lines since the last ClearLog, each followed by CR LF, to a
  // new file at `path` (replacing one). Throws as SaveBytesToFile does, and
  // "Cannot write file "<path>". File too large" when the lines came to
  // 2^31 bytes or more (then they were not all kept).
  // REQUIRES: CheckBoxCreateLog is on (otherwise no line was kept).
  void SaveLogText(const std::string& path) override;

  // Writes `line` and LF to standard error, after the buffered log lines
  // and in place of the progress bar.
  void WriteError(std::string_view line);
  // Writes out the buffered log lines and clears the progress bar; called
  // when the run has ended, however it ended.
  void Finish();

  // What the view holds, for tests.
  std::string_view LogText() const {
    return std::string_view(reinterpret_cast<const char*>(log_.Data()),
                            static_cast<size_t>(log_.Size()));
  }
  int32_t LabelNumber(Label label) const {
    return label_numbers_[static_cast<size_t>(label)];
  }
  int32_t ProgressMax() const { return progress_max_; }
  int32_t ProgressPosition() const { return progress_position_; }

 private:
  void FlushOut();
  // Draws the bar when kRedrawInterval has passed since the last drawing.
  void RedrawWhenDue();
  void DrawProgressBar();
  void ClearProgressBar();

  const std::string input_path_;
  const OptionStates options_;
  const bool quiet_;
  const bool keep_log_;
  CliStreams& streams_;
  const volatile std::sig_atomic_t* const stop_requested_;
  const Clock clock_;

  ByteStream log_;             // lines of this run, each ended by CR LF
  bool log_overflow_ = false;  // a line did not fit into log_
  std::string out_buffer_;     // lines not yet written, each ended by LF
  std::array<int32_t, 4> label_numbers_{};
  int32_t progress_max_ = 0;
  int32_t progress_position_ = 0;

  std::string bar_text_;  // reused for every drawing
  bool bar_visible_ = false;
  int pumps_since_clock_check_ = 0;
  std::chrono::steady_clock::time_point last_draw_;
};

}  // namespace glossmill

#endif  // GLOSSMILL_CLI_CLI_VIEW_H_
