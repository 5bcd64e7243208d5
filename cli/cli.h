// RunCli: the whole of glossmill-cli, callable in-process.
//
// Parses the command line (cli_options.h), then performs one unpack run per
// FILE, in order, each with its own UnpackRun and CliView; or, with --to or
// --info, the complete mode (convert_command.h). A failure that
// stops a run is caught here, the run boundary, and shown on standard error
// as "glossmill-cli: " and the failure's text; the later FILEs still run.
// A FILE whose unpack run would write the outputs of an earlier FILE (the
// same output folder, its own or -o DIR, and the same whole name; one file
// given twice) is not run:
//   glossmill-cli: b/words.bgl: its outputs would overwrite those of
//   a/words.bgl; not unpacked
// and counts as a failure (status 1).
//
// While runs are going, SIGINT and SIGTERM are caught: the first asks the
// run in progress to stop (at its next PumpEvents), after which no further
// FILE is started; a second one ends the process with the signal's default
// action. A signal that was ignored when RunCli began stays ignored. The
// previous handlers are restored before RunCli returns.
#ifndef GLOSSMILL_CLI_CLI_H_
#define GLOSSMILL_CLI_CLI_H_

#include "cli/cli_view.h"
#include "cli/exit_status.h"  // RunCli's statuses

namespace glossmill {

// Runs glossmill-cli with `argv` (argv[0] is not looked at) writing to
// `streams`; returns the exit status. A write to standard output that the
// system refused (a closed pipe, a full disk) is reported on standard error
// at the end and makes the status at least 1; the runs themselves go on.
int RunCli(int argc, const char* const* argv, CliStreams& streams);

}  // namespace glossmill

#endif  // GLOSSMILL_CLI_CLI_H_
