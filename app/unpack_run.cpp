#include "app/unpack_run.h"

#include <optional>
#include <string>
#include <string_view>

#include "base/hex_text.h"
#include "blocks/block_walker.h"
#include "blocks/start_search.h"
#include "container/bgl_loader.h"

namespace glossmill {
namespace {

// Label4's caption; the position follows it.
constexpr std::string_view kPositionCaption = "File Current Position: ";

// Releases the run's buffers and closes its text outputs, dictionary text
// first, when the run leaves early, so that a failure leaves no file open
// and every line written before it on disk. Errors while closing are
// dropped there: the failure on its way out is the one the user sees.
// The normal ends close explicitly, so that their close errors are
// reported, and then dismiss the guard.
class RunResources {
 public:
  explicit RunResources(UnpackRun& run) : run_(run) {}
  ~RunResources() {
    if (dismissed_) return;
    run_.BlockPayload.Release();
    run_.BglData.Release();
    CloseQuietly(run_.DictionaryText);
    CloseQuietly(run_.BlockLog);
  }
  RunResources(const RunResources&) = delete;
  RunResources& operator=(const RunResources&) = delete;

  // Releases the buffers, then closes the dictionary text and the block
  // log, in that order; a close error propagates (the guard then still
  // closes what is left).
  void ReleaseAndClose() {
    run_.BlockPayload.Release();
    run_.BglData.Release();
    run_.DictionaryText.Close();
    run_.BlockLog.Close();
    dismissed_ = true;
  }

 private:
  static void CloseQuietly(TextOutput& output) {
    try {
      output.Close();
    } catch (...) {
      // The failure that ended the run is the one reported.
    }
  }

  UnpackRun& run_;
  bool dismissed_ = false;
};

// The data's size as the run shows it: the progress bar's range and
// Label3. While the data are being decoded the size shown is the one
// expected (ByteStream::ExpectedSize), which the run follows as it changes
// and replaces by the real size once decoding has ended, so the values
// left on the view are those of the real size.
class ShownTotal {
 public:
  explicit ShownTotal(UnpackRun& run) : run_(run) {}

  // Waits for the end of decoding and shows the real size as the progress
  // range only.
  void ShowRange() {
    shown_ = run_.BglData.Size();
    run_.View.SetProgressMax(shown_);
  }
  // The opening of the walk: the progress range unless shown already, the
  // "Parsing" line and Label3, for the size expected now.
  void Open() {
    const int32_t expected = run_.BglData.ExpectedSize();
    if (expected != shown_) {
      shown_ = expected;
      run_.View.SetProgressMax(shown_);
    }
    run_.View.AddLogLine("Parsing definition ...");
    SetLabel();
  }
  // Shows the size expected now when it is not the one shown, looking once
  // every kFollowSteps calls (it changes slowly, and a walk step is
  // short); never waits.
  void Follow() {
    if (--steps_to_look_ > 0) return;
    steps_to_look_ = kFollowSteps;
    const int32_t expected = run_.BglData.ExpectedSize();
    if (expected != shown_) Show(expected);
  }
  // Waits for the end of decoding and shows the real size.
  void Settle() {
    const int32_t size = run_.BglData.Size();
    if (size != shown_) Show(size);
  }

 private:
  void Show(int32_t total) {
    shown_ = total;
    run_.View.SetProgressMax(total);
    SetLabel();
  }
  void SetLabel() {
    text_ = "File Size Total: ";
    AppendDecimal(text_, shown_);
    run_.View.SetLabelText(Label::Label3, text_);
  }

  static constexpr int kFollowSteps = 256;

  UnpackRun& run_;
  int32_t shown_ = -1;
  int steps_to_look_ = kFollowSteps;
  std::string text_;
};

// The walk from the start search to the summary.
RunOutcome WalkAndFinish(UnpackRun& run, const std::string& file_name,
                         RunResources& resources, ShownTotal& total) {
  RunView& view = run.View;
  // Label4's text is built in a buffer that the loop reuses, so a step
  // allocates nothing.
  std::string position_text(kPositionCaption);
  // The member's checksum is taken behind the walk, on data it just read.
  MemberCheck check;
  for (;;) {
    total.Follow();
    view.PumpEvents();
    if (!run.StartFound) {
      run.StartFound = FindBlockStart(run.BglData, run.WalkState, view);
      if (!run.StartFound) {
        // The user sees the size behind the message.
        total.Settle();
        view.ShowModalMessage("ReadPoint not found.");
        resources.ReleaseAndClose();
        return RunOutcome::NotFound;
      }
    }
    // The block at hand would reach the end of the data: the walk is over,
    // and the progress shown stays that of the step before.
    if (!WalkBlock(run)) break;

    const int32_t position = run.BglData.Position();
    check.Advance(run.BglData, position);
    view.SetProgressPosition(position);
    position_text.resize(kPositionCaption.size());  // keeps the caption
    AppendDecimal(position_text, position);
    view.SetLabelText(Label::Label4, position_text);
    // Past the last byte: the walk is over.
    if (position >= 0 && !run.BglData.HasByteAt(position)) break;
  }
  // The walk ended at the end of the data, known by now.
  total.Settle();
  run.Damage = check.Findings(run.LoadEnding, run.BglData);

  view.AddLogLine("Wait... saving file ... " + file_name + ".txt");
  std::string text;
  AppendDecimal(text, run.DefinitionCount);
  text += " definition find";
  view.AddLogLine(text);
  view.AddLogLine("Done...");
  if (view.IsOptionOn(Option::CheckBoxCreateLog)) {
    view.SaveLogText(RunOutputPath(run, kMemoLogSuffix));
  }
  resources.ReleaseAndClose();
  return RunOutcome::Summary;
}

}  // namespace

RunOutcome PerformUnpackRun(UnpackRun& run) {
  RunView& view = run.View;

  std::optional<std::string> picked = view.PickInputFile();
  if (!picked) return RunOutcome::Cancelled;
  run.InputPath = std::move(*picked);
  const std::string file_name = InputFileName(run.InputPath);

  RunResources resources(run);
  view.ClearLog();
  view.AddLogLine("Unzip file ... " + file_name);

  // A run waiting for data still being decoded keeps the front end alive.
  run.BglData.SetWaitCallback([&view] { view.PumpEventsWhileWaiting(); });

  const auto open_outputs = [&] {
    run.BlockPayload.Clear();
    run.DictionaryText.Open(RunOutputPath(run, kDictionaryTextSuffix));
    if (view.IsOptionOn(Option::CheckBoxCreateLog)) {
      run.BlockLog.Open(RunOutputPath(run, kBlockLogSuffix));
    }
    run.DefinitionCount = 0;
    run.AttachedFileCount = 0;
    run.StartFound = false;
  };
  // The data's size goes to the progress bar first, and, once the outputs
  // are open, to Label3 after the "Parsing" line.
  ShownTotal total(run);
  // The data are decoded on a thread of their own, so that the view's
  // events are handled meanwhile and a stop ends decoding at once.
  StartBglLoad(run.InputPath, run.BglData, run.Pacer, &run.LoadEnding);
  if (view.IsOptionOn(Option::CheckBoxSaveZip)) {
    // The .dat copy is written before anything else happens (the same
    // bytes and errors as LoadBglData's copy).
    run.BglData.SaveToFile(RunOutputPath(run, kDatSuffix));
    total.ShowRange();
    open_outputs();
  } else {
    // The walk follows the data as they arrive; the size shown until
    // decoding ends is the one expected.
    try {
      open_outputs();
    } catch (...) {
      total.ShowRange();
      throw;
    }
  }
  total.Open();

  try {
    return WalkAndFinish(run, file_name, resources, total);
  } catch (const ERunStopped&) {
    throw;  // at once: decoding is not waited for
  } catch (...) {
    // Whatever else ends the run, the real size reaches the user.
    try {
      total.Settle();
    } catch (...) {
      // The failure on its way out is the one reported.
    }
    throw;
  }
}

}  // namespace glossmill
