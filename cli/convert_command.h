// The complete mode of glossmill-cli: `--to FORMAT` converts each FILE
// with ConvertGlossary (convert/convert.h); `--info` reads each FILE and prints its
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
// Every line printed passes through AppendTerminalLine
// (cli/terminal_text.h): control characters and invalid UTF-8 in it, from
// the glossary or a file name, are shown escaped (`\x1b`, `\\`).
//
// A glossary that holds no entries gives no dictionary in any format: the
// writer is never finished, so what it had begun is removed, and
//       glossmill-cli: words.bgl: holds no entries; nothing written
// takes the place of the summary line.
//
// With --to, a FILE whose outputs would take the places of an earlier
// FILE's of the same command (the same output folder and the same NAME:
// `a/words.bgl` and `b/words.bgl` with -o DIR, `x.bgl` and `x.BGL`, one
// file given twice) is refused before anything is converted, whatever -j:
//       glossmill-cli: b/words.bgl: its outputs would overwrite those of
//       a/words.bgl; not converted
// The earlier FILE goes ahead.
//
// The status of a FILE: 0 read whole; 4 read with damage (the reader's
// warnings; the outputs hold everything readable, and there are none when
// no entry could be read); 1 a failure, a refused FILE, or an undamaged
// glossary of no entries.
//
// A stop asked for through `stop_requested` (SIGINT, SIGTERM) ends every
// conversion at its next entry (while the glossary is decoded, within a
// few thousand blocks), and at the latest right before its writer's
// Finish, which moves the outputs into place: such a conversion
// removes its temporary outputs and leaves whatever stood under the
// outputs' names before as it was. Once Finish has begun, the conversion
// goes on to its end and keeps its own status and summary, the new outputs
// standing. FILEs not begun are skipped. The status of the whole command is
// 130, with "glossmill-cli: interrupted" on standard error, exactly when a
// stop left something undone (a conversion stopped before its Finish, a
// FILE skipped); a stop that came only when every FILE had got past that
// point changes nothing: the status is the FILEs' own.
#ifndef GLOSSMILL_CLI_CONVERT_COMMAND_H_
#define GLOSSMILL_CLI_CONVERT_COMMAND_H_

#include <csignal>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/cli_view.h"
#include "convert/convert.h"
#include "writers/dictionary_writer.h"

namespace glossmill {

// What one FILE printed, and its status. Lines are held as worded, without
// their LF; RunCompleteMode writes them out.
struct FileOutcome {
  int status = 0;
  bool interrupted = false;      // stopped before its commit, or not begun
  std::vector<std::string> out;  // lines for standard output
  std::vector<std::string> err;  // lines for standard error
};

// For each of `places` (one per FILE, in order) the index of the first
// earlier place that is the same: the same folder and the same stem. Two
// folders are the same when they are one directory on disk (device and
// inode; "" is the current one, and links are followed), or, when neither
// can be looked at, the same text. kNoEarlier where there is none.
inline constexpr size_t kNoEarlier = static_cast<size_t>(-1);
std::vector<size_t> EarlierSamePlaces(const std::vector<OutputPlace>& places);

// Converts `file` to `options.to_format` (--to) or describes it (--info).
// Never throws: failures are in the outcome.
FileOutcome ConvertFile(const std::string& file, const CliOptions& options,
                        const volatile std::sig_atomic_t* stop_requested);
FileOutcome DescribeFile(const std::string& file, const CliOptions& options,
                         const volatile std::sig_atomic_t* stop_requested);

// Runs the complete mode for options.action Convert or Info over every
// FILE and returns the exit status: the worst of the FILEs', or 130 as
// said above.
int RunCompleteMode(const CliOptions& options, CliStreams& streams,
                    const volatile std::sig_atomic_t* stop_requested);

}  // namespace glossmill

#endif  // GLOSSMILL_CLI_CONVERT_COMMAND_H_
