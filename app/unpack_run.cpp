#include "app/unpack_run.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "blocks/block_walker.h"
#include "blocks/start_search.h"
#include "blocks/stated_entry_count.h"
#include "container/bgl_loader.h"
#include "extract/attached_file.h"
#include "extract/entry_decoder.h"

namespace glossmill {
namespace {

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
  void SetLabel() { run_.View.SetLabelNumber(Label::Label3, shown_); }

  static constexpr int kFollowSteps = 256;

  UnpackRun& run_;
  int32_t shown_ = -1;
  int steps_to_look_ = kFollowSteps;
};

// The names an attached file must not take in the run's output directory:
// the input's own, alone or with one of the run's output suffixes.
std::vector<std::string> ReservedNames(const UnpackRun& run) {
  const std::string input_name = InputFileName(run.InputPath);
  std::vector<std::string> names;
  for (const char* suffix : {"", kDictionaryTextSuffix, kBlockLogSuffix,
                             kMemoLogSuffix, kDatSuffix}) {
    names.push_back(input_name + suffix);
  }
  return names;
}

// The entry options as the view has them now, read in the order the
// decoding first needs them.
EntryOptions ReadEntryOptions(UnpackView& view) {
  EntryOptions options;
  options.remove_dollar = view.IsOptionOn(Option::CheckBoxRemoveDollarFromTerm);
  options.inside_terms =
      view.IsOptionOn(Option::CheckBoxExtraTermInsideDefinition);
  options.outside_terms =
      view.IsOptionOn(Option::CheckBoxExtraTermOutsideDefinition);
  return options;
}

// Writes an entry's three lines (headline, definition, an empty line),
// then counts and shows it.
void WriteEntry(UnpackRun& run, std::string_view payload) {
  // The options cannot change while one entry is handled (no events are
  // handled meanwhile), so they are read once per entry.
  DecodeEntry(payload, ReadEntryOptions(run.View), run.Entry);
  run.DictionaryText.WriteLine(run.Entry.headline);
  run.DictionaryText.WriteLine(run.Entry.definition);
  run.DictionaryText.WriteLine("");
  ++run.DefinitionCount;
  run.View.SetLabelNumber(Label::Label1, run.DefinitionCount);
}

// Notes an attached file left unwritten, the first kMaxRefusedNotes of
// them: a crafted glossary may hold millions.
void NoteRefused(UnpackRun& run, const AttachedFileOutcome& outcome) {
  ++run.RefusedAttachmentCount;
  if (run.RefusedAttachments.size() >= kMaxRefusedNotes) return;
  // The name holds only bytes that may stand in a file name: safe to show.
  std::string note = "attached file \"";
  note += outcome.name;
  note += "\" not written: ";
  note += outcome.refusal;
  run.RefusedAttachments.push_back(std::move(note));
}

// Saves an attached file into the run's output directory, then counts and
// shows it, written or not. A file the run did not create is never
// replaced; one there already with the same bytes is no refusal.
void SaveAttachment(UnpackRun& run, std::string_view payload) {
  const AttachedFileOutcome outcome =
      SaveAttachedFile(payload, RunOutputDirectory(run), ReservedNames(run),
                       run.CreatedAttachedFiles);
  if (outcome.refusal != nullptr) NoteRefused(run, outcome);
  ++run.AttachedFileCount;
  run.View.SetLabelNumber(Label::Label2, run.AttachedFileCount);
}

// The walk from the start search to the summary.
RunOutcome WalkAndFinish(UnpackRun& run, const std::string& file_name,
                         RunResources& resources, ShownTotal& total) {
  UnpackView& view = run.View;
  // The member's checksum is taken behind the walk, on data it just read.
  MemberCheck check;
  for (;;) {
    total.Follow();
    view.PumpEvents();
    if (!run.StartFound) {
      view.AddLogLine(kStartSearchLine);
      const std::optional<std::string> found =
          FindBlockStart(run.BglData, run.WalkState);
      run.StartFound = found.has_value();
      if (found) view.AddLogLine(*found);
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
    if (!HandleNextBlock(run)) break;

    const int32_t position = run.BglData.Position();
    check.Advance(run.BglData, position);
    view.SetProgressPosition(position);
    view.SetLabelNumber(Label::Label4, position);
    // Past the last byte: the walk is over.
    if (position >= 0 && !run.BglData.HasByteAt(position)) break;
  }
  // The walk ended at the end of the data, known by now.
  total.Settle();
  run.Damage = check.Findings(run.LoadEnding, run.BglData);
  // The data are whole now; the lookup reads them, moving nothing.
  run.StatedEntries = StatedEntryCount(
      run.BglData.Data(), static_cast<size_t>(run.BglData.Size()));

  view.AddLogLine("Wait... saving file ... " + file_name + ".txt");
  view.AddLogLine(std::to_string(run.DefinitionCount) + " definition find");
  view.AddLogLine("Done...");
  if (view.IsOptionOn(Option::CheckBoxCreateLog)) {
    view.SaveLogText(RunOutputPath(run, kMemoLogSuffix));
  }
  resources.ReleaseAndClose();
  return RunOutcome::Summary;
}

}  // namespace

bool HandleNextBlock(UnpackRun& run) {
  WalkStep& step = run.Step;
  UnpackView& view = run.View;
  const bool more = WalkBlock(run.BglData, run.WalkState, step);
  for (int i = 0; i < step.log_line_count; ++i) {
    view.AddLogLine(step.LogLine(i));
  }
  if (step.kind == WalkStep::Kind::Block) HandleBlock(run, step);
  return more;
}

void HandleBlock(UnpackRun& run, const WalkStep& step) {
  UnpackView& view = run.View;
  if (run.BlockLog.IsOpen() && view.IsOptionOn(Option::CheckBoxCreateLog)) {
    run.BlockLogLine.clear();
    AppendBlockLogLine(run.BlockLogLine, step);
    run.BlockLog.WriteLine(run.BlockLogLine);
  }
  if (step.IsAttachedFile()) {
    if (view.IsOptionOn(Option::CheckBoxSaveAttachedFiles)) {
      SaveAttachment(run, step.payload);
    }
  } else {
    WriteEntry(run, step.payload);
  }
}

RunOutcome PerformUnpackRun(UnpackRun& run) {
  UnpackView& view = run.View;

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
    // The .dat copy is written before anything else happens: it waits for
    // the whole data, so a member cut short still leaves what inflated.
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
