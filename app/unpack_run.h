// The unpack run: one pass over one BGL file, from picking the file to
// closing the outputs, reported through the run's UnpackView. The run is
// synchronous for its caller; inside it, the member may be decoded on a
// thread of its own while the walk follows the decoded bytes (the view is
// still called on the caller's thread only).
#ifndef GLOSSMILL_APP_UNPACK_RUN_H_
#define GLOSSMILL_APP_UNPACK_RUN_H_

#include "app/run_state.h"

namespace glossmill {

// How a run that did not fail ended.
enum class RunOutcome {
  Cancelled,  // the pick was cancelled; nothing changed
  Summary,    // the walk ended and the summary lines were logged
  NotFound,   // "ReadPoint not found." was shown
};

// Performs the run on `run`, which must be new: picks the input through
// run.View, loads it, creates the outputs beside it, searches the start,
// walks every block, notes the entry count the glossary states
// (run.StatedEntries) and logs the summary. Without the .dat option the
// member is decoded alongside the walk, which shows its lines, counts and
// position as it goes; the data's size (progress range, Label3) is then
// the expected one until decoding ends, and the real one from then on. The
// view ends with the same lines and values either way. While the walk
// waits for data, the view's PumpEventsWhileWaiting keeps the front end
// alive. A failure that stops the run (a file that cannot be opened,
// created or written; memory exhausted; an exception thrown by the view)
// propagates to the caller, the front end, which shows it; by then every
// output the run opened is closed, holding every line written before, and
// its buffers are released. The real size is shown first, waiting for
// decoding to end, except when the view stopped the run (ERunStopped):
// then the run ends at once, decoding stopped within one inflate call.
RunOutcome PerformUnpackRun(UnpackRun& run);

// One step of the run's walk: WalkBlock at run.BglData's position (into
// run.Step), its log lines to the view, and an accepted block to
// HandleBlock. Returns false, handling nothing, where WalkBlock does.
bool HandleNextBlock(UnpackRun& run);

// What the run does with an accepted block (a Block step): writes its line
// to the block log when that is open and the option is on now, then
// - an entry: decodes it with the options as they are now, writes its
//   three lines to the dictionary text, counts it in DefinitionCount and
//   shows the count on Label1;
// - an attached file, when the option is on now: saves it into the run's
//   output directory (RunOutputDirectory), never under the input's own
//   name or an output's, nor over a file the run did not create itself
//   (one holding the same bytes is left as it is, silently), counts it in
//   AttachedFileCount whether written or not and shows the count on
//   Label2; one left unwritten is counted in RefusedAttachmentCount and
//   noted in RefusedAttachments.
// A failed write propagates, uncounted.
void HandleBlock(UnpackRun& run, const WalkStep& step);

}  // namespace glossmill

#endif  // GLOSSMILL_APP_UNPACK_RUN_H_
