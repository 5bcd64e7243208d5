// The unpack run: one synchronous pass over one BGL file, from picking the
// file to closing the outputs, reported through the run's UnpackView.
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
// walks every block and logs the summary. A failure that stops the run (a
// file that cannot be opened, created or written; memory exhausted; an
// exception thrown by the view) propagates to the caller, the front end,
// which shows it; by then every output the run opened is closed, holding
// every line written before, and its buffers are released.
RunOutcome PerformUnpackRun(UnpackRun& run);

}  // namespace glossmill

#endif  // GLOSSMILL_APP_UNPACK_RUN_H_
