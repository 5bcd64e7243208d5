/*
 * CliView reports a run on the terminal streams. Log lines go to a stdout buffer that is flushed
 * in chunks. When enabled, it also keeps a CRLF copy of the log until that copy would pass
 * ByteStream::kMaxSize. When stderr is a terminal, a one-line progress bar is redrawn there no
 * more often than kRedrawInterval. Any write that would share a line with the bar erases the bar
 * first. Both pump methods throw EInterrupted once the stop flag is set, and Finish should run
 * last to flush output and erase the bar.
 */
#include "cli/cli_view.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "base/errors.h"
#include "cli/terminal_text.h"

namespace glossmill {
namespace {

// Moves the cursor to the start of the line and erases the line.
constexpr std::string_view kEraseLine = "\r\033[K";

}  // namespace

CliView::CliView(std::string input_path, const OptionStates& options,
                 bool quiet, CliStreams& streams,
                 const volatile std::sig_atomic_t* stop_requested, Clock clock)
    : input_path_(std::move(input_path)),
      options_(options),
      quiet_(quiet),
      keep_log_(options.Get(Option::CheckBoxCreateLog)),
      streams_(streams),
      stop_requested_(stop_requested),
      clock_(std::move(clock)),
      last_draw_(clock_()) {}

void CliView::ClearLog() {
  log_.Clear();
  log_overflow_ = false;
}

void CliView::AddLogLine(std::string_view text) {
  if (keep_log_ && !log_overflow_) {
    // The +2 counts the CRLF. After the first line that does not fit, every later line is dropped
    // as well, so the saved log never has a gap in the middle; only ClearLog resets this.
    if (text.size() + 2 >
        static_cast<size_t>(ByteStream::kMaxSize - log_.Size())) {
      log_overflow_ = true;
    } else {
      log_.Write(text.data(), static_cast<int32_t>(text.size()));
      log_.Write("\r\n", 2);
    }
  }
  // Quiet mode suppresses stdout but still fills the log above.
  if (quiet_) return;
  out_buffer_.append(text);
  out_buffer_.push_back('\n');
  if (out_buffer_.size() >= kOutBufferSize) FlushOut();
}

void CliView::PumpEvents() {
  if (stop_requested_ != nullptr && *stop_requested_ != 0) {
    throw EInterrupted();
  }
  if (!streams_.err_is_terminal) return;
  // The clock is read only on every kPumpsPerClockCheck-th call, which keeps frequent pumps cheap.
  if (++pumps_since_clock_check_ < kPumpsPerClockCheck) return;
  pumps_since_clock_check_ = 0;
  RedrawWhenDue();
}

void CliView::PumpEventsWhileWaiting() {
  if (stop_requested_ != nullptr && *stop_requested_ != 0) {
    throw EInterrupted();
  }
  // Waiting callers pump rarely, so they read the clock on every call.
  if (streams_.err_is_terminal) RedrawWhenDue();
}

void CliView::RedrawWhenDue() {
  const auto now = clock_();
  if (now - last_draw_ < kRedrawInterval) return;
  last_draw_ = now;
  DrawProgressBar();
}

void CliView::SaveLogText(const std::string& path) {
  // A copy without its last lines would pass for the whole log.
  if (log_overflow_) throw WriteFileError(path, EFBIG);
  SaveBytesToFile(path, log_.Data(), static_cast<size_t>(log_.Size()));
}

void CliView::ShowModalMessage(std::string_view text) {
  std::string line = "glossmill-cli: " + input_path_ + ": ";
  line.append(text);
  WriteError(line);
}

void CliView::WriteError(std::string_view line) {
  // Flushing first keeps buffered stdout lines ahead of the error in time.
  FlushOut();
  std::string message;
  if (bar_visible_) {
    message.assign(kEraseLine);
    bar_visible_ = false;
  }
  // Messages carry names from the glossary and the command line: shown
  // escaped, so that none of their bytes reaches the terminal as a command.
  AppendTerminalLine(message, line);
  streams_.err.Write(message);
}

void CliView::Finish() {
  FlushOut();
  if (bar_visible_) ClearProgressBar();
}

void CliView::FlushOut() {
  if (out_buffer_.empty()) return;
  // On a shared terminal the lines would otherwise start behind the bar.
  if (bar_visible_ && streams_.out_is_terminal) ClearProgressBar();
  streams_.out.Write(out_buffer_);
  out_buffer_.clear();
}

void CliView::DrawProgressBar() {
  FlushOut();
  const int64_t size = progress_max_;
  int64_t position = progress_position_;
  // Clamping keeps the percentage between 0 and 100. For example, position 150 of 100 shows 100%,
  // while the raw 150/100 is still printed, and size 0 shows 0%.
  if (position < 0) position = 0;
  if (position > size) position = size;
  bar_text_.assign("\r");
  bar_text_ += std::to_string(size > 0 ? position * 100 / size : 0);
  bar_text_ += "% ";
  bar_text_ += std::to_string(progress_position_);
  bar_text_ += '/';
  bar_text_ += std::to_string(progress_max_);
  bar_text_ += " bytes  entries ";
  bar_text_ += std::to_string(LabelNumber(Label::Label1));
  bar_text_ += "  attached files ";
  bar_text_ += std::to_string(LabelNumber(Label::Label2));
  bar_text_ += "\033[K";
  streams_.err.Write(bar_text_);
  bar_visible_ = true;
}

void CliView::ClearProgressBar() {
  streams_.err.Write(kEraseLine);
  bar_visible_ = false;
}

}  // namespace glossmill
