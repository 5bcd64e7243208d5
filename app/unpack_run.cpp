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

// The walk from the start search to the summary; releases a hold on the
// run's view as soon as the data are complete.
RunOutcome WalkAndFinish(UnpackRun& run, const std::string& file_name,
                         RunResources& resources) {
  RunView& view = run.View;
  // Label4's text is built in a buffer that the loop reuses, so a step
  // allocates nothing.
  std::string position_text(kPositionCaption);
  for (;;) {
    if (view.Holding() && run.BglData.FillEnded()) view.Release();
    view.PumpEvents();
    if (!run.StartFound) {
      run.StartFound = FindBlockStart(run.BglData, run.WalkState, view);
      if (!run.StartFound) {
        view.ShowModalMessage("ReadPoint not found.");
        resources.ReleaseAndClose();
        return RunOutcome::NotFound;
      }
    }
    // The block at hand would reach the end of the data: the walk is over,
    // and the progress shown stays that of the step before.
    if (!WalkBlock(run)) break;

    const int32_t position = run.BglData.Position();
    view.SetProgressPosition(position);
    position_text.resize(kPositionCaption.size());  // keeps the caption
    AppendDecimal(position_text, position);
    view.SetLabelText(Label::Label4, position_text);
    // Past the last byte: the walk is over.
    if (position >= 0 && !run.BglData.HasByteAt(position)) break;
  }
  view.Release();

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

  std::string text;
  // The data's size goes to the progress bar once they are complete, and,
  // once the outputs are open, to Label3 after the "Parsing" line.
  const auto show_total = [&] { view.SetProgressMax(run.BglData.Size()); };
  const auto show_opening = [&] {
    view.AddLogLine("Parsing definition ...");
    text = "File Size Total: ";
    AppendDecimal(text, run.BglData.Size());
    view.SetLabelText(Label::Label3, text);
  };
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

  if (view.IsOptionOn(Option::CheckBoxSaveZip)) {
    // The .dat copy is written before anything else happens.
    LoadBglData(run.InputPath, run.BglData, true,
                RunOutputPath(run, kDatSuffix));
    show_total();
    open_outputs();
    show_opening();
  } else {
    // The data are decoded on a thread of their own while the walk follows
    // them; what the walk shows is held until their size is known, so the
    // user sees everything in the same order as with the .dat copy.
    StartBglLoad(run.InputPath, run.BglData);
    try {
      open_outputs();
    } catch (...) {
      show_total();
      throw;
    }
    view.Hold([&] {
      show_total();
      show_opening();
    });
  }

  try {
    return WalkAndFinish(run, file_name, resources);
  } catch (...) {
    // Whatever ends the run, what it showed reaches the user first.
    try {
      view.Release();
    } catch (...) {
      // The failure on its way out is the one reported.
    }
    throw;
  }
}

}  // namespace glossmill
