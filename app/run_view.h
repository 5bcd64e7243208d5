// RunView: the view as an unpack run's steps see it.
//
// It passes every call on to the front end's view, except while it holds:
// a step may hold what it shows until something that has to be shown
// before it is known. Held, log lines are kept in order and the labels and
// the progress position keep their latest value; Release shows the
// opening (a callback that can wait for what it shows), then the held
// lines, then those values. Reading options and handling events are never
// held. Calls that must not wait (a message, the log file, clearing the
// log, the progress range) and a hold that grows past a fixed size release
// it first, so holding costs little memory and changes nothing the user
// sees but how late the first lines come.
#ifndef GLOSSMILL_APP_RUN_VIEW_H_
#define GLOSSMILL_APP_RUN_VIEW_H_

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/unpack_view.h"

namespace glossmill {

class RunView final : public UnpackView {
 public:
  explicit RunView(UnpackView& view) : view_(view) {}
  RunView(const RunView&) = delete;
  RunView& operator=(const RunView&) = delete;

  // Starts holding; `opening` is called at the release, before anything
  // held is shown, and may show things itself through this view.
  void Hold(std::function<void()> opening);
  bool Holding() const { return holding_; }
  // Ends the hold: calls the opening, then shows what was held. Does
  // nothing when not holding.
  void Release();

  std::optional<std::string> PickInputFile() override;
  void ClearLog() override;
  void AddLogLine(std::string_view text) override;
  void SetLabelText(Label label, std::string_view text) override;
  void SetProgressMax(int32_t max) override;
  void SetProgressPosition(int32_t position) override;
  void ShowModalMessage(std::string_view text) override;
  void PumpEvents() override { view_.PumpEvents(); }
  void PumpEventsWhileWaiting() override { view_.PumpEventsWhileWaiting(); }
  bool IsOptionOn(Option option) override { return view_.IsOptionOn(option); }
  void SaveLogText(const std::string& path) override;

 private:
  static constexpr int kLabelCount = 4;

  UnpackView& view_;
  bool holding_ = false;
  std::function<void()> opening_;
  // Held log lines, each a 4-byte length and its bytes.
  std::string held_lines_;
  std::array<std::optional<std::string>, kLabelCount> held_labels_;
  std::optional<int32_t> held_position_;
};

}  // namespace glossmill

#endif  // GLOSSMILL_APP_RUN_VIEW_H_
