// glossmill-cli: unpacks BGL glossaries from the command line.
#include <unistd.h>

#include <csignal>

#include "base/standard_streams.h"
#include "cli/cli.h"
#include "cli/output_sink.h"

int main(int argc, char** argv) {
  // Before anything is opened: a closed standard output must not make the
  // dictionary text descriptor 1 and receive the log lines.
  if (!glossmill::EnsureStandardDescriptors()) return 1;
  // A closed standard output must not kill the process in the middle of a
  // run, leaving its outputs half written: the write fails instead (EPIPE),
  // the runs go on, and the failure is reported at the end.
  std::signal(SIGPIPE, SIG_IGN);
  glossmill::FdSink out(STDOUT_FILENO);
  glossmill::FdSink err(STDERR_FILENO);
  glossmill::CliStreams streams{out, err, isatty(STDOUT_FILENO) == 1,
                                isatty(STDERR_FILENO) == 1};
  return glossmill::RunCli(argc, argv, streams);
}
