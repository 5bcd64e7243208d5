/*
 * Carries out the complete mode. Each FILE is either converted through ConvertGlossary or read in
 * full to build a description. What each FILE would print is collected in a FileOutcome instead of
 * being written at once. RunCompleteMode first refuses unusable encodings and, for conversion,
 * FILEs whose output place repeats an earlier one. Worker threads then claim FILE indices from a
 * shared atomic counter and store outcomes under a mutex, while the calling thread waits for each
 * index in turn and writes its lines. A Stop object polls the shared stop flag, and any FILE left
 * undone by a stop turns the command's status into kExitInterrupted.
 */
#include "cli/convert_command.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include "base/plural.h"
#include "cli/exit_status.h"
#include "cli/terminal_text.h"
#include "convert/convert.h"
#include "glossary/encodings.h"
#include "glossary/glossary_reader.h"

namespace glossmill {
namespace {

constexpr char kProgramPrefix[] = "glossmill-cli: ";

// "glossmill-cli: FILE: " + `text`. A reason that names the file first
// already (the reader's do) is not prefixed twice.
std::string FileLine(const std::string& file, std::string_view text) {
  const std::string prefix = file + ": ";
  // Example: file "a.bgl" and text "a.bgl: bad header" give "glossmill-cli: a.bgl: bad header".
  // substr clamps its length, so a text shorter than the prefix simply does not match.
  if (text.substr(0, prefix.size()) == prefix)
    text.remove_prefix(prefix.size());
  std::string line = kProgramPrefix + prefix;
  line.append(text);
  return line;
}

std::string WarningLine(const std::string& file, std::string_view warning) {
  return FileLine(file, "warning: " + std::string(warning));
}

class Stop {
 public:
  explicit Stop(const volatile std::sig_atomic_t* flag) : flag_(flag) {}
  // A null flag means no stop can ever be asked for. The volatile read fetches the flag anew on
  // each call, so a signal handler's store is seen.
  bool Requested() const { return flag_ != nullptr && *flag_ != 0; }
  void ThrowIfRequested() const {
    if (Requested()) throw EInterrupted();
  }

 private:
  const volatile std::sig_atomic_t* flag_;
};

glossary::ReadOptions ReadOptionsOf(const CliOptions& options) {
  glossary::ReadOptions read;
  read.source_encoding = options.source_encoding;
  read.target_encoding = options.target_encoding;
  return read;
}

// Runs `body`, turning what it throws into the outcome's failure.
template <typename Body>
FileOutcome Guarded(const std::string& file, Body body) {
  FileOutcome outcome;
  try {
    body(outcome);
  } catch (const EInterrupted&) {
    // The outcome is reset, dropping any lines gathered so far. An interrupted FILE therefore
    // prints nothing, and emit only notes the stop.
    outcome = FileOutcome();
    outcome.interrupted = true;
    outcome.status = kExitInterrupted;
  } catch (const std::bad_alloc&) {
    outcome.err.push_back(FileLine(file, "out of memory"));
    outcome.status = kExitFailure;
  } catch (const std::exception& failure) {
    outcome.err.push_back(FileLine(file, failure.what()));
    outcome.status = kExitFailure;
  }
  return outcome;
}

// The reader's warnings, then the status they give.
void AddReadWarnings(const std::string& file,
                     const glossary::ReadReport& report, FileOutcome& outcome) {
  for (const std::string& warning : report.warnings) {
    outcome.err.push_back(WarningLine(file, warning));
  }
  // Overwrites any earlier status, so callers add the warnings after everything else that sets it.
  outcome.status = report.Damaged() ? kExitDamaged : kExitOk;
}

// How the reasons of an encoding choice read in --info.
std::string ReasonText(const std::string& reason) {
  struct Wording {
    const char* reason;
    const char* text;
  };
  static constexpr Wording kWordings[] = {
      {"override", "given on the command line"},
      {"utf8-flag", "the glossary's UTF-8 flag"},
      {"charset", "the glossary's charset code"},
      {"language", "the code page of the glossary's language"},
      {"default", "the default"},
  };
  for (const Wording& wording : kWordings) {
    if (reason == wording.reason) return wording.text;
  }
  // A reason not in the table is shown as given.
  return reason;
}

// "  label: value". A value of several lines gives a line each, every
// further one indented under the first; CRs are dropped, and so are blanks
// and empty lines at the end.
void AddField(std::vector<std::string>& lines, const char* label,
              std::string_view value) {
  std::string text = std::string("  ") + label + ':';
  // An empty value shows as "-". A value of only blanks is trimmed below to "  label:" with no
  // dash.
  if (value.empty()) {
    lines.push_back(text + " -");
    return;
  }
  text += ' ';
  for (const char c : value) {
    if (c == '\r') continue;
    text += c;
    if (c == '\n') text += "    ";
  }
  // Example: "a\r\nb\n " becomes "  label: a\n    b\n     " in the loop, then "  label: a\n    b"
  // after this trim, giving two lines.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) {
    text.pop_back();
  }
  // Splits at each LF. The last piece is pushed after the loop, so a text with no LF still gives
  // one line.
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  lines.push_back(text.substr(start));
}

std::string Language(const std::string& name, const std::string& code) {
  if (name.empty()) return "unknown";
  return code.empty() ? name : name + " (" + code + ")";
}

std::string Encoding(const std::string& name, const std::string& reason) {
  // An empty result makes AddField print "-".
  if (name.empty()) return "";
  return name + " (" + ReasonText(reason) + ")";
}

std::string Optional(const std::optional<uint32_t>& value) {
  return value ? std::to_string(*value) : "none";
}

std::vector<std::string> Description(const std::string& file,
                                     const glossary::GlossaryInfo& info,
                                     const glossary::ReadReport& report) {
  std::vector<std::string> out = {file + ":"};
  AddField(out, "title", info.title);
  AddField(out, "author", info.author);
  AddField(out, "e-mail", info.email);
  AddField(out, "copyright", info.copyright);
  AddField(out, "description", info.description);
  AddField(out, "source language",
           Language(info.source_language, info.source_language_code));
  AddField(out, "target language",
           Language(info.target_language, info.target_language_code));
  AddField(out, "source encoding",
           Encoding(info.source_encoding, info.source_encoding_reason));
  AddField(out, "target encoding",
           Encoding(info.target_encoding, info.target_encoding_reason));
  AddField(out, "created", info.creation_time);
  AddField(out, "first updated", info.first_update_time);
  AddField(out, "last updated", info.last_update_time);
  // Printed as 0x and eight hex digits, e.g. 255 gives "0x000000ff". Sixteen bytes hold those ten
  // characters and the terminating NUL.
  if (info.flags) {
    char flags[16];
    std::snprintf(flags, sizeof flags, "0x%08x", *info.flags);
    AddField(out, "flags", flags);
  }
  // Example: "120 found, none stored; type 1: 100; type 2: 20".
  std::string entries = std::to_string(report.entries) + " found, " +
                        Optional(info.stored_entry_count) + " stored";
  for (const auto& [type, count] : report.entries_by_type) {
    entries += "; type " + std::to_string(type) + ": " + std::to_string(count);
  }
  AddField(out, "entries", entries);
  AddField(out, "alternates", std::to_string(report.alternates));
  AddField(out, "attached files", std::to_string(report.resources));
  AddField(out, "icons", std::to_string(report.icons));
  // "none" only when both the extension and the bytes are empty.
  AddField(out, "about file",
           info.about_extension.empty() && info.about.empty()
               ? "none"
               : info.about_extension + ", " +
                     Counted(info.about.size(), "byte", "bytes"));
  std::string other;
  for (const auto& [key, bytes] : info.other) {
    if (!other.empty()) other += ", ";
    other += key;
  }
  AddField(out, "other info", other.empty() ? "none" : other);
  AddField(out, "skipped blocks", std::to_string(report.skipped_blocks));
  AddField(out, "crc",
           report.crc_zero       ? "stored as 0 (not checked)"
           : report.crc_mismatch ? "does not match"
                                 : "matches");
  if (report.warnings.empty()) {
    AddField(out, "damage", "none");
  } else {
    // Each warning becomes its own "damage" field, one line or more each.
    for (const std::string& warning : report.warnings) {
      AddField(out, "damage", warning);
    }
  }
  return out;
}

}  // namespace

FileOutcome ConvertFile(const std::string& file, const CliOptions& options,
                        const volatile std::sig_atomic_t* stop_requested) {
  // Not wrapped in Guarded: ConvertGlossary reports its failure in the result's failure text, and
  // a stop through the interrupted flag polled by this callable.
  const Stop stop(stop_requested);
  const ConversionResult result = ConvertGlossary(
      {file, options.to_format, options.output_dir, ReadOptionsOf(options)},
      nullptr, [&stop] { return stop.Requested(); });
  FileOutcome outcome;
  outcome.status = result.status;
  outcome.interrupted = result.interrupted;
  // A stopped conversion prints nothing, not even its warnings.
  if (result.interrupted) return outcome;
  if (!result.failure.empty()) {
    outcome.err.push_back(FileLine(file, result.failure));
  } else if (!options.quiet) {
    outcome.err.push_back(
        file + ": " + Counted(result.entries, "entry", "entries") + ", " +
        Counted(result.alternates, "alternate", "alternates") + ", " +
        Counted(result.files, "file", "files") + " -> " + result.output);
  }
  for (const std::string& warning : result.warnings) {
    outcome.err.push_back(WarningLine(file, warning));
  }
  return outcome;
}

FileOutcome DescribeFile(const std::string& file, const CliOptions& options,
                         const volatile std::sig_atomic_t* stop_requested) {
  return Guarded(file, [&](FileOutcome& outcome) {
    const Stop stop(stop_requested);
    // Checked before the reader is made and again after, since opening a glossary can take a while
    // before any entry comes.
    stop.ThrowIfRequested();
    glossary::GlossaryReader reader(file, ReadOptionsOf(options));
    stop.ThrowIfRequested();
    // The counts need the entries read; nothing is kept of them.
    uint64_t seen = 0;
    reader.ForEach(
        [&](const glossary::Entry&) {
          // Looks at the flag once every 1024 entries (at 1024, 2048, …), keeping the per-entry
          // cost small.
          if ((++seen & 1023) == 0) stop.ThrowIfRequested();
        },
        nullptr);
    stop.ThrowIfRequested();
    outcome.out = Description(file, reader.Info(), reader.Report());
    AddReadWarnings(file, reader.Report(), outcome);
  });
}

std::vector<size_t> EarlierSamePlaces(const std::vector<OutputPlace>& places) {
  // What tells the places apart: the folder's device and inode, or, when
  // it cannot be looked at, its path as given; then the stem.
  using Key = std::tuple<bool, dev_t, ino_t, std::string, std::string>;
  std::map<Key, size_t> first_of;
  std::vector<size_t> earlier(places.size(), kNoEarlier);
  for (size_t i = 0; i < places.size(); ++i) {
    const std::string& dir = places[i].dir;
    struct stat info;
    // A folder stat can read is keyed by device and inode with an empty path. Otherwise it is
    // keyed by the path text. The leading bool keeps the two kinds from ever matching each other.
    const Key key =
        stat(dir.empty() ? "." : dir.c_str(), &info) == 0
            ? Key(true, info.st_dev, info.st_ino, "", places[i].stem)
            : Key(false, 0, 0, dir, places[i].stem);
    // emplace keeps the first index for a key. Example: places 0 and 2 the same give {kNoEarlier,
    // kNoEarlier, 0}.
    const auto [at, first] = first_of.emplace(key, i);
    if (!first) earlier[i] = at->second;
  }
  return earlier;
}

int RunCompleteMode(const CliOptions& options, CliStreams& streams,
                    const volatile std::sig_atomic_t* stop_requested) {
  for (const auto& [flag, name] :
       {std::pair<const char*, const std::string*>{"--source-encoding",
                                                   &options.source_encoding},
        {"--target-encoding", &options.target_encoding}}) {
    // An empty name means the option was not given and is not checked. Both options are checked
    // before any FILE is begun.
    const std::string why =
        name->empty() ? std::string() : glossary::UnusableEncoding(*name);
    if (!why.empty()) {
      std::string text;
      AppendTerminalLine(
          text, std::string(kProgramPrefix) +
                    (why == "unknown encoding"
                         ? "unknown encoding '" + *name + "' for " + flag
                         : "encoding '" + *name + "' for " + flag +
                               " cannot be read (" + why + ")"));
      text += "Try 'glossmill-cli --help' for more information.\n";
      streams.err.Write(text);
      return kExitUsage;
    }
  }

  const std::vector<std::string>& files = options.files;
  const bool convert = options.action == CliAction::Convert;
  // FILEs whose outputs would overwrite an earlier FILE's are refused
  // now, before any is begun, so that -j cannot change which one is.
  std::vector<size_t> earlier(files.size(), kNoEarlier);
  if (convert) {
    std::vector<OutputPlace> places;
    for (const std::string& file : files) {
      places.push_back(PlaceFor(file, options.output_dir));
    }
    earlier = EarlierSamePlaces(places);
  }
  const Stop stop(stop_requested);
  std::vector<FileOutcome> outcomes(files.size());
  std::vector<bool> done(files.size(), false);
  std::mutex mutex;
  std::condition_variable finished;
  std::atomic<size_t> next{0};
  const auto run_one = [&](size_t i) {
    FileOutcome outcome;
    // Checked before the stop, so a refused FILE still reports its failure after a stop was asked
    // for.
    if (earlier[i] != kNoEarlier) {
      outcome.err.push_back(
          FileLine(files[i], "its outputs would overwrite those of " +
                                 files[earlier[i]] + "; not converted"));
      outcome.status = kExitFailure;
      return outcome;
    }
    if (stop.Requested()) {
      outcome.interrupted = true;  // not begun
      outcome.status = kExitInterrupted;
      return outcome;
    }
    return convert ? ConvertFile(files[i], options, stop_requested)
                   : DescribeFile(files[i], options, stop_requested);
  };
  const auto work = [&] {
    // The atomic post-increment hands each index to exactly one thread. A thread leaves once the
    // indices run out.
    for (size_t i; (i = next++) < files.size();) {
      FileOutcome outcome = run_one(i);
      // done and outcomes are shared with the waiting thread, so both are set under the mutex.
      // notify_all wakes it whichever index it waits on.
      std::lock_guard<std::mutex> lock(mutex);
      outcomes[i] = std::move(outcome);
      done[i] = true;
      finished.notify_all();
    }
  };

  int status = kExitOk;
  // Whether a stop left something undone: only then is the status 130.
  bool interrupted = false;
  // Every line a FILE printed goes out here, made safe for a terminal.
  const auto write_lines = [](OutputSink& sink,
                              const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) AppendTerminalLine(text, line);
    sink.Write(text);
  };
  const auto emit = [&](const FileOutcome& outcome) {
    // A stopped or skipped FILE adds nothing to the status. Only the final check below turns it
    // into 130.
    if (outcome.interrupted) {
      interrupted = true;
      return;
    }
    write_lines(streams.out, outcome.out);
    write_lines(streams.err, outcome.err);
    status = WorseExitStatus(status, outcome.status);
  };

  // A jobs value of zero or less means one per core. hardware_concurrency may return 0, hence the
  // floor of 1. Capping at the FILE count means no idle threads.
  size_t jobs = options.jobs > 0
                    ? static_cast<size_t>(options.jobs)
                    : std::max(1u, std::thread::hardware_concurrency());
  jobs = std::min(jobs, files.size());
  std::vector<std::thread> workers;
  // With one job or one FILE no thread is started, and the loop below runs everything here.
  for (size_t i = 0; jobs > 1 && i < jobs; ++i) {
    try {
      workers.emplace_back(work);
    } catch (const std::system_error&) {
      // Each worker loops until the indices run out, so even one started thread finishes every
      // FILE.
      break;  // no more threads to be had: those started do the rest
    }
  }
  if (workers.empty()) {
    // One at a time on this thread, which also takes the signals: a stop
    // asked for while a FILE is read is seen before its first entry.
    for (size_t i = 0; i < files.size(); ++i) {
      emit(run_one(i));
    }
  } else {
    for (size_t i = 0; i < files.size(); ++i) {
      std::unique_lock<std::mutex> lock(mutex);
      // Waits for FILEs in index order. A later FILE that finished first stays held in outcomes
      // until its turn.
      finished.wait(lock, [&] { return done[i]; });
      FileOutcome outcome = std::move(outcomes[i]);
      // Unlocked before writing, so workers storing results are not held up by output.
      lock.unlock();
      emit(outcome);
    }
    // Every index has been waited for, so each worker has left its loop and join returns promptly.
    for (std::thread& worker : workers) worker.join();
  }
  // A stop that came once every FILE was past its last look at it left
  // nothing undone: the FILEs' own status stands.
  if (interrupted) {
    streams.err.Write(std::string(kProgramPrefix) + "interrupted\n");
    status = kExitInterrupted;
  }
  return status;
}

}  // namespace glossmill
