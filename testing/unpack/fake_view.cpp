/*
 * Records what a run shows instead of drawing it: each UnpackView call appends to a public vector,
 * sets a map entry or bumps a counter, so a test can check afterwards what appeared and in what
 * order. The pump and wait calls also run the test's hooks.
 */
#include "testing/unpack/fake_view.h"

#include <string>

#include "base/byte_stream.h"

namespace glossmill {

FakeView::FakeView() {
  // Each of these six options starts at OptionStartState, so a test sees the window's defaults
  // until it changes them.
  for (Option option :
       {Option::CheckBoxExtraTermOutsideDefinition,
        Option::CheckBoxExtraTermInsideDefinition, Option::CheckBoxSaveZip,
        Option::CheckBoxCreateLog, Option::CheckBoxRemoveDollarFromTerm,
        Option::CheckBoxSaveAttachedFiles}) {
    options[option] = OptionStartState(option);
  }
}

void FakeView::ClearLog() {
  log.clear();
  ++clears;
}

void FakeView::AddLogLine(std::string_view text) { log.emplace_back(text); }

void FakeView::SetLabelNumber(Label label, int32_t number) {
  static constexpr const char* kCaptions[] = {
      "Find definition: ", "Find attached files: ", "File Size Total: ",
      "File Current Position: "};
  // kCaptions is indexed by the label's value, so labels must run 0 to 3 in this order; e.g. label
  // 0 with number 2 gives "Find definition: 2".
  labels[label] = kCaptions[static_cast<int>(label)] + std::to_string(number);
  ++label_sets;
}

void FakeView::ShowModalMessage(std::string_view text) {
  messages.emplace_back(text);
}

void FakeView::PumpEvents() {
  ++pumps;
  if (on_pump) on_pump();
}

void FakeView::PumpEventsWhileWaiting() {
  ++waits;
  if (on_wait) on_wait();
}

bool FakeView::IsOptionOn(Option option) {
  option_reads.push_back(option);
  return options[option];
}

void FakeView::SaveLogText(const std::string& path) {
  std::string text;
  for (const std::string& line : log) {
    text += line;
    text += "\r\n";
  }
  SaveBytesToFile(path, text.data(), text.size());
}

}  // namespace glossmill
