/*
 * Implements the hold. While holding, log lines are packed into one string as a 4-byte length
 * followed by the bytes, and each label slot and the progress position keep only their latest
 * value. Release shows the opening, then unpacks the lines, then shows those values, in that
 * order. Calls that cannot wait call Release before passing on.
 */
#include "app/run_view.h"

#include <cstring>
#include <utility>

namespace glossmill {
namespace {

// Held log text beyond which the hold is released (the walk then waits for
// the data instead of keeping its lines).
constexpr size_t kMaxHeldBytes = size_t{1} << 20;

}  // namespace

void RunView::Hold(std::function<void()> opening) {
  opening_ = std::move(opening);
  holding_ = true;
}

void RunView::Release() {
  if (!holding_) return;
  holding_ = false;
  // Holding is cleared and the opening moved out before it runs. Calls the opening makes through
  // this view therefore pass straight on, ahead of the held lines, and the opening cannot run
  // twice.
  std::function<void()> opening = std::move(opening_);
  opening_ = nullptr;
  std::string lines;
  lines.swap(held_lines_);
  if (opening) opening();

  for (size_t at = 0; at < lines.size();) {
    uint32_t length;
    // memcpy reads the length without relying on alignment; the layout is the one AddLogLine
    // appends.
    std::memcpy(&length, lines.data() + at, sizeof length);
    at += sizeof length;
    view_.AddLogLine(std::string_view(lines.data() + at, length));
    at += length;
  }
  for (int i = 0; i < kLabelCount; ++i) {
    std::optional<std::string>& text = held_labels_[static_cast<size_t>(i)];
    if (text) view_.SetLabelText(static_cast<Label>(i), *text);
    text.reset();
  }
  if (held_position_) view_.SetProgressPosition(*held_position_);
  held_position_.reset();
}

std::optional<std::string> RunView::PickInputFile() {
  Release();
  return view_.PickInputFile();
}

void RunView::ClearLog() {
  Release();
  view_.ClearLog();
}

void RunView::AddLogLine(std::string_view text) {
  // A line that would take the held text past 1 MiB releases the hold first, and is then passed
  // straight on after everything held.
  if (holding_ && held_lines_.size() + text.size() > kMaxHeldBytes) Release();
  if (!holding_) {
    view_.AddLogLine(text);
    return;
  }
  const uint32_t length = static_cast<uint32_t>(text.size());
  held_lines_.append(reinterpret_cast<const char*>(&length), sizeof length);
  held_lines_.append(text);
}

void RunView::SetLabelText(Label label, std::string_view text) {
  if (!holding_) {
    view_.SetLabelText(label, text);
    return;
  }
  std::optional<std::string>& held = held_labels_[static_cast<size_t>(label)];
  if (held) {
    held->assign(text);
  } else {
    held.emplace(text);
  }
}

void RunView::SetProgressMax(int32_t max) {
  Release();
  view_.SetProgressMax(max);
}

void RunView::SetProgressPosition(int32_t position) {
  if (holding_) {
    held_position_ = position;
  } else {
    view_.SetProgressPosition(position);
  }
}

void RunView::ShowModalMessage(std::string_view text) {
  Release();
  view_.ShowModalMessage(text);
}

void RunView::SaveLogText(const std::string& path) {
  Release();
  view_.SaveLogText(path);
}

}  // namespace glossmill
