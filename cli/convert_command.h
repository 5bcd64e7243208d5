// The complete mode of glossmill-cli: `--to FORMAT` converts each FILE
// with a GlossaryReader and the writer of that format
// (writers/writer_factory.h); `--info` reads each FILE and prints its
// metadata and counts, writing nothing.
//
// FILEs are read side by side on up to CliOptions::jobs threads (default:
// one per core). What each FILE prints is held until the FILEs before it
// are done, so standard output and standard error come in FILE order, as
// from one run after another:
//   - a summary line on standard error (not with -q),
//       words.bgl: 102643 entries, 307926 alternates, 2 files -> words.tab
//   - one warning per kind of damage, and one per thing a writer could not
//     write (an attached file refused, entries a format cannot hold),
//       glossmill-cli: words.bgl: warning: <what>
//   - or the failure that stopped it,
//       glossmill-cli: words.bgl: <reason>
//   - with --info, the description on standard output.
// The status of a FILE: 0 read whole, 4 read with damage (the reader's
// warnings; the outputs hold everything readable), 1 a failure. A stop
// asked for through `stop_requested` ends every conversion at its next
// entry, removing its temporary outputs; FILEs not begun are skipped, and
// the status is 130 with "glossmill-cli: interrupted" on standard error.
#ifndef GLOSSMILL_CLI_CONVERT_COMMAND_H_
#define GLOSSMILL_CLI_CONVERT_COMMAND_H_

#include <csignal>
#include <string>

#include "cli/cli_options.h"
#include "cli/cli_view.h"
#include "writers/dictionary_writer.h"

namespace glossmill {

// Where the outputs of converting `file` go: `output_dir` when not empty,
// else the folder of `file` ("" for the current one); the stem is the
// file's name without a final ".bgl" (any case).
OutputPlace PlaceFor(const std::string& file, const std::string& output_dir);

// What one FILE printed, and its status.
struct FileOutcome {
  int status = 0;
  bool interrupted = false;
  std::string out;
  std::string err;
};

// Converts `file` to `options.to_format` (--to) or describes it (--info).
// Never throws: failures are in the outcome. `side_by_side` tells that
// other FILEs are read at the same time (then the reader decodes on the
// calling thread alone).
FileOutcome ConvertFile(const std::string& file, const CliOptions& options,
                        const volatile std::sig_atomic_t* stop_requested,
                        bool side_by_side = false);
FileOutcome DescribeFile(const std::string& file, const CliOptions& options,
                         const volatile std::sig_atomic_t* stop_requested,
                         bool side_by_side = false);

// Runs the complete mode for options.action Convert or Info over every
// FILE and returns the exit status (the worst of the FILEs').
int RunCompleteMode(const CliOptions& options, CliStreams& streams,
                    const volatile std::sig_atomic_t* stop_requested);

}  // namespace glossmill

#endif  // GLOSSMILL_CLI_CONVERT_COMMAND_H_
