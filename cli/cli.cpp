#include "cli/cli.h"

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "app/run_state.h"
#include "app/unpack_run.h"
#include "cli/convert_command.h"
#include "cli/exit_status.h"

namespace glossmill {
namespace {

constexpr char kProgramPrefix[] = "glossmill-cli: ";

// Set by the signal handler, read by every CliView's PumpEvents.
volatile std::sig_atomic_t g_stop_requested = 0;

extern "C" void HandleStopSignal(int signal_number) {
  if (g_stop_requested != 0) {
    // Asked twice: the run may be in a long step that pumps no events
    // (loading, the start search); give the signal its default effect.
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    return;
  }
  g_stop_requested = 1;
}

// Installs HandleStopSignal for SIGINT and SIGTERM for its lifetime. A
// signal found ignored stays ignored: a program started in the background
// by a shell must not stop on the Ctrl-C meant for the job in front.
class StopSignalHandlers {
 public:
  StopSignalHandlers() {
    g_stop_requested = 0;
    Install(SIGINT, previous_int_);
    Install(SIGTERM, previous_term_);
  }
  ~StopSignalHandlers() {
    sigaction(SIGINT, &previous_int_, nullptr);
    sigaction(SIGTERM, &previous_term_, nullptr);
  }
  StopSignalHandlers(const StopSignalHandlers&) = delete;
  StopSignalHandlers& operator=(const StopSignalHandlers&) = delete;

 private:
  static void Install(int signal_number, struct sigaction& previous) {
    sigaction(signal_number, nullptr, &previous);
    if (previous.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = HandleStopSignal;
    sigemptyset(&action.sa_mask);
    // Restarted system calls: a signal during loading must not turn into a
    // read error; the run stops at its next pump instead.
    action.sa_flags = SA_RESTART;
    sigaction(signal_number, &action, nullptr);
  }

  struct sigaction previous_int_ {};
  struct sigaction previous_term_ {};
};

std::string Prefixed(const char* text) {
  return std::string(kProgramPrefix) + text;
}

// "glossmill-cli: FILE: text", for what concerns one FILE.
std::string PrefixedFor(const std::string& file, const char* text) {
  return std::string(kProgramPrefix) + file + ": " + text;
}

// -o DIR must name a directory that is there: every FILE would fail on
// it, so none is begun. Returns whether it does (or no -o was given);
// otherwise says why not, once: "glossmill-cli: DIR: No such file or
// directory".
bool OutputDirIsThere(const CliOptions& options, CliStreams& streams) {
  if (options.output_dir.empty()) return true;
  struct stat info;
  const int error_number = stat(options.output_dir.c_str(), &info) != 0 ? errno
                           : !S_ISDIR(info.st_mode)                     ? ENOTDIR
                                                                        : 0;
  if (error_number == 0) return true;
  streams.err.Write(
      PrefixedFor(options.output_dir, std::strerror(error_number)) + "\n");
  return false;
}

// Writes "glossmill-cli: FILE: warning: ..." for the damage the run found
// in the glossary, what it left undone without failing, and entries the
// glossary states that the walk did not find. Returns the
// status they make: kExitDamaged when the glossary was damaged.
int ReportWarnings(CliView& view, const std::string& file,
                   const UnpackRun& run) {
  const std::string prefix = PrefixedFor(file, "warning: ");
  for (const std::string& finding : run.Damage) {
    view.WriteError(prefix + finding);
  }
  for (const std::string& note : run.RefusedAttachments) {
    view.WriteError(prefix + note);
  }
  const int64_t unnoted = run.RefusedAttachmentCount -
                          static_cast<int64_t>(run.RefusedAttachments.size());
  if (unnoted > 0) {
    view.WriteError(prefix + std::to_string(unnoted) +
                    " more attached files not written");
  }
  // The walk skips some entries of many glossaries (those of under a
  // dozen bytes and some next to them); the complete mode reads every
  // one. It would not with damaged data, so then the run says only what
  // it found.
  if (run.StatedEntries && run.DefinitionCount < static_cast<int64_t>(
                                                    *run.StatedEntries)) {
    std::string note = prefix + "the glossary holds " +
                       std::to_string(*run.StatedEntries) +
                       " entries; this run found " +
                       std::to_string(run.DefinitionCount);
    if (run.Damage.empty()) note += " (glossmill-cli --to tab reads them all)";
    view.WriteError(note);
  }
  return run.Damage.empty() ? kExitOk : kExitDamaged;
}

// Performs the run of one FILE and returns its status. Every failure of the
// run is caught and shown here.
int RunOneFile(const std::string& file, const CliOptions& options,
               CliStreams& streams, bool& reported_interrupt) {
  CliView view(file, options.options, options.quiet, streams,
               &g_stop_requested);
  int status = kExitOk;
  try {
    UnpackRun run(view);
    run.OutputDirectory = options.output_dir;
    if (PerformUnpackRun(run) == RunOutcome::NotFound) status = kExitNotFound;
    status = WorseExitStatus(status, ReportWarnings(view, file, run));
  } catch (const std::bad_alloc&) {
    view.WriteError(PrefixedFor(file, "out of memory"));
    status = kExitFailure;
  } catch (const EInterrupted& interrupted) {
    view.WriteError(Prefixed(interrupted.what()));
    reported_interrupt = true;
    status = kExitInterrupted;
  } catch (const std::exception& failure) {
    view.WriteError(PrefixedFor(file, failure.what()));
    status = kExitFailure;
  }
  view.Finish();
  return status;
}

}  // namespace

int RunCli(int argc, const char* const* argv, CliStreams& streams) {
  const CliOptions options = ParseCliArgs(argc, argv);
  int status = kExitOk;
  switch (options.action) {
    case CliAction::Help:
      streams.out.Write(CliHelpText());
      break;
    case CliAction::Version:
      streams.out.Write(CliVersionText());
      break;
    case CliAction::UsageError:
      streams.err.Write(Prefixed(options.error.c_str()) +
                        "\nTry 'glossmill-cli --help' for more "
                        "information.\n");
      return kExitUsage;
    case CliAction::Convert:
    case CliAction::Info: {
      if (!OutputDirIsThere(options, streams)) return kExitFailure;
      StopSignalHandlers handlers;
      status = RunCompleteMode(options, streams, &g_stop_requested);
      break;
    }
    case CliAction::Run: {
      if (!OutputDirIsThere(options, streams)) return kExitFailure;
      // A FILE whose outputs (FILE.TXT and the rest, named by its whole
      // name) would overwrite an earlier FILE's is refused before any run.
      std::vector<OutputPlace> places;
      for (const std::string& file : options.files) {
        places.push_back({options.output_dir.empty() ? InputDirectory(file)
                                                     : options.output_dir,
                          InputFileName(file)});
      }
      const std::vector<size_t> earlier = EarlierSamePlaces(places);
      StopSignalHandlers handlers;
      bool reported_interrupt = false;
      for (size_t i = 0; i < options.files.size(); ++i) {
        if (g_stop_requested != 0) break;
        const std::string& file = options.files[i];
        if (earlier[i] != kNoEarlier) {
          const std::string refusal = "its outputs would overwrite those of " +
                                      options.files[earlier[i]] +
                                      "; not unpacked";
          streams.err.Write(PrefixedFor(file, refusal.c_str()) + "\n");
          status = WorseExitStatus(status, kExitFailure);
          continue;
        }
        status = WorseExitStatus(
            status, RunOneFile(file, options, streams, reported_interrupt));
      }
      if (g_stop_requested != 0) {
        // The stop may have come while nothing pumped (the last steps of a
        // run, between two runs); say why the later FILEs were skipped.
        if (!reported_interrupt) {
          streams.err.Write(Prefixed("interrupted") + "\n");
        }
        status = kExitInterrupted;
      }
      break;
    }
  }
  // A reader that closed the pipe (glossmill-cli words.bgl | head) wanted
  // no more lines; the runs went on to the end all the same, so that is
  // no failure. Any other refusal (a full disk) lost lines the user asked
  // for.
  if (const int error_number = streams.out.ErrorNumber();
      error_number != 0 && error_number != EPIPE) {
    streams.err.Write(Prefixed("Cannot write standard output. ") +
                      std::strerror(error_number) + "\n");
    status = WorseExitStatus(status, kExitFailure);
  }
  return status;
}

}  // namespace glossmill
