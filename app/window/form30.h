// TForm30: the program's one window, and the UnpackView of its runs.
//
// The window holds the "Open BGL" button, six option boxes, four labels, a
// progress bar and the on-screen log, each at a fixed place (no layouts:
// resizing the window moves nothing). A click on "Open BGL" performs one
// unpack run inside the click handler; the run reports through the
// UnpackView operations below and keeps the window alive by calling
// PumpEvents once per block. The window holds no unpacking logic.
//
// Painting follows the display, not the run. Label texts and the progress
// bar's values are stored the moment the run sets them (the accessors read
// them back at once) and are put on the widgets at most once per display
// frame, from PumpEvents, and once more when the run ends, so the last
// values are always painted. A run setting a label per block would
// otherwise spend most of its time repainting. New log lines go into the
// log's text at once (a few bytes each, see LogMemo); the log scrolls to
// them and repaints at the same pace.
//
// Events follow the same idea. Every pump delivers the events posted inside
// the program; the window-system events, input and timers waiting are
// handled at most once per millisecond, since looking for them costs a
// system call that would otherwise dominate a block's time. A click or a
// close during a run is thus handled within a millisecond of its arrival.
//
// A run owns the window while it goes: "Open BGL" is disabled, and closing
// the window ends the run at its next event pump (outputs closed by the
// run, data still being decoded not waited for) before the window closes.
// Events are also handled while the run waits for decoded data
// (PumpEventsWhileWaiting), so the labels and the bar follow the run and a
// close is seen within a few tens of milliseconds however the run goes.
// Once a file is picked, the labels and the bar go back to their start
// state, so nothing of an earlier run is shown during the new one.
//
// The controls are children of the window, which owns and deletes them.
#ifndef GLOSSMILL_APP_WINDOW_FORM30_H_
#define GLOSSMILL_APP_WINDOW_FORM30_H_

#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/unpack_view.h"

class QCheckBox;
class QCloseEvent;
class QFileDialog;
class QLabel;
class QProgressBar;
class QPushButton;

namespace glossmill {

class DecodePacer;
class LogMemo;

class TForm30 : public QWidget, public UnpackView {
  Q_OBJECT

 public:
  // Which modal box the window raised.
  enum class BoxKind {
    Message,  // ShowModalMessage
    Error,    // the error report of a failed run
  };
  // Stand-ins for the modal dialogs, for tests and benchmarks: the file
  // pick returns what the dialog would; the box hook gets the box's bytes.
  using PickFileHook = std::function<std::optional<std::string>()>;
  using MessageBoxHook =
      std::function<void(BoxKind kind, const std::string& text)>;

  // Builds the window with every control at its place and start state.
  // What the window reads the time from, in milliseconds: by default a
  // clock started when the window is made; a test may give its own.
  using Clock = std::function<qint64()>;

  explicit TForm30(QWidget* parent = nullptr, Clock clock = {});
  ~TForm30() override;

  // The window's parts, in their declaration order; owned by the window.
  QFileDialog* OpenDialog1;  // never shown
  QPushButton* Button1;
  LogMemo* Memo1;
  QProgressBar* ProgressBar1;
  QFileDialog* OpenDialog2;  // the dialog of the run
  QCheckBox* CheckBoxExtraTermOutsideDefinition;
  QCheckBox* CheckBoxExtraTermInsideDefinition;
  QCheckBox* CheckBoxSaveZip;
  QLabel* Label1;
  QLabel* Label2;
  QCheckBox* CheckBoxCreateLog;
  QCheckBox* CheckBoxRemoveDollarFromTerm;
  QCheckBox* CheckBoxSaveAttachedFiles;
  QLabel* Label3;
  QLabel* Label4;

  // Replaces OpenDialog2 in PickInputFile; an empty hook restores it.
  void SetPickFileHook(PickFileHook hook) { pick_file_hook_ = std::move(hook); }
  // Replaces the modal boxes; an empty hook restores them.
  void SetMessageBoxHook(MessageBoxHook hook) {
    message_box_hook_ = std::move(hook);
  }
  // Paces the decoding of the runs that follow (UnpackRun::Pacer), for
  // tests; null for none. Not owned; must outlive those runs.
  void SetDecodePacer(DecodePacer* pacer) { decode_pacer_ = pacer; }

  // What the run set last (or the start caption), whether painted yet or
  // not.
  const std::string& LabelText(Label label) const;
  int32_t ProgressMax() const { return progress_max_; }
  int32_t ProgressPosition() const { return progress_position_; }
  // Every line of the on-screen log, in order, as bytes; lines not yet
  // shown included.
  std::vector<std::string> LogLines();
  // The last line of LogLines(), read alone; empty when there is none.
  std::string LastLogLine() const;
  // Whether a run is going.
  bool RunGoing() const { return run_going_; }
  // PumpEvents calls since the window was made.
  int64_t PumpCount() const { return pump_count_; }
  // Puts every stored text, value and log line on the widgets now.
  void ShowPendingUpdates();
  // Sets the label's text, shown from the next display frame on.
  void SetLabelText(Label label, std::string_view text);

  // UnpackView.
  // A picked file puts the labels and the bar back to their start state.
  std::optional<std::string> PickInputFile() override;
  void ClearLog() override;
  void AddLogLine(std::string_view text) override;
  // The label's run caption ("Find definition: " ...) and the number.
  void SetLabelNumber(Label label, int32_t number) override;
  void SetProgressMax(int32_t max) override;
  void SetProgressPosition(int32_t position) override;
  void ShowModalMessage(std::string_view text) override;
  // Delivers posted events, and every waiting event when a millisecond has
  // passed since that was last done. Throws (ending the run) once the user
  // has asked to close the window.
  void PumpEvents() override;
  // The same, not counted in PumpCount.
  void PumpEventsWhileWaiting() override;
  bool IsOptionOn(Option option) override;
  void SaveLogText(const std::string& path) override;

 public slots:
  // Creation handler; nothing is done at creation.
  void FormCreate();
  // Performs one unpack run with this window as its view. Any failure that
  // stops the run is shown in the error report; the window is idle again
  // when this returns.
  void Button1Click();
  // Performs the run of Button1Click with `path` as the file picked, as if
  // the dialog had returned it (the dialog is not shown). Used to open a
  // glossary named on the command line.
  void UnpackFile(const std::string& path);

 protected:
  // During a run the close is postponed: the run ends at its next event
  // pump and the window closes then.
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateControls();
  std::optional<std::string> PickFile();
  // The labels' start captions and the bar's start range and value, shown.
  void ShowStartState();
  // The work of PumpEvents and PumpEventsWhileWaiting.
  void HandleEvents();
  void ShowBox(BoxKind kind, const std::string& text);
  QLabel* LabelWidget(Label label) const;
  // Puts the stored values on the widgets when a display frame has passed
  // since they were last put there; `now` is clock_'s reading.
  void ShowPendingUpdatesEachFrame(qint64 now);

  PickFileHook pick_file_hook_;
  // The answer of the next PickInputFile, set by UnpackFile.
  std::optional<std::string> next_pick_;
  MessageBoxHook message_box_hook_;
  DecodePacer* decode_pacer_ = nullptr;

  bool run_going_ = false;
  bool close_requested_ = false;
  int64_t pump_count_ = 0;

  // Stored values and what of them the widgets do not show yet.
  std::array<std::string, 4> label_texts_;
  int32_t progress_max_ = 100;
  int32_t progress_position_ = 0;
  unsigned stale_labels_ = 0;  // bit i: label i
  bool progress_stale_ = false;
  Clock clock_;           // paces painting and event polls
  qint64 shown_at_ = 0;   // clock_ when the widgets were last updated
  qint64 polled_at_ = 0;  // clock_ at the last full event pump
};

}  // namespace glossmill

#endif  // GLOSSMILL_APP_WINDOW_FORM30_H_
