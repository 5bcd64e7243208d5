// FakeView: an UnpackView for tests that records everything the run shows.
#ifndef GLOSSMILL_TESTING_UNPACK_FAKE_VIEW_H_
#define GLOSSMILL_TESTING_UNPACK_FAKE_VIEW_H_

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/unpack_view.h"

namespace glossmill {

class FakeView : public UnpackView {
 public:
  FakeView();

  // What PickInputFile returns; nothing acts as a cancelled pick.
  std::optional<std::string> pick;
  // Option states, starting as the window's; tests may change them, also
  // from on_pump during a run.
  std::map<Option, bool> options;
  // Called from every PumpEvents; may throw to end the run.
  std::function<void()> on_pump;
  // Called from every PumpEventsWhileWaiting; may throw to end the run.
  std::function<void()> on_wait;

  std::vector<std::string> log;  // the on-screen lines, in order
  // The labels as the window words them ("Find definition: 2").
  std::map<Label, std::string> labels;
  std::vector<std::string> messages;  // modal messages shown
  int32_t progress_max = -1;          // -1: never set
  int32_t progress_position = -1;
  int pumps = 0;
  int waits = 0;  // PumpEventsWhileWaiting calls
  int clears = 0;
  int label_sets = 0;
  std::vector<Option> option_reads;  // every IsOptionOn, in order

  std::optional<std::string> PickInputFile() override { return pick; }
  void ClearLog() override;
  void AddLogLine(std::string_view text) override;
  void SetLabelNumber(Label label, int32_t number) override;
  void SetProgressMax(int32_t max) override { progress_max = max; }
  void SetProgressPosition(int32_t position) override {
    progress_position = position;
  }
  void ShowModalMessage(std::string_view text) override;
  void PumpEvents() override;
  void PumpEventsWhileWaiting() override;
  bool IsOptionOn(Option option) override;
  void SaveLogText(const std::string& path) override;
};

}  // namespace glossmill

#endif  // GLOSSMILL_TESTING_UNPACK_FAKE_VIEW_H_
