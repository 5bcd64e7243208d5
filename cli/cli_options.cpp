/*
 * Turns the command line into a CliOptions. ParseCliArgs walks the arguments once and returns
 * early on help, version or the first usage error. Flags of the unpack run move option states away
 * from their start state, value options fill string fields, and any other argument is a FILE.
 * CheckModes then checks the complete-mode options against the chosen mode, splits the --to
 * formats, parses --jobs and picks the action. CliHelpText builds the help once from two fixed
 * parts, with one line per writer format between them.
 */
#include "cli/cli_options.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "writers/writer_factory.h"

namespace glossmill {
namespace {

// One command-line flag and the option state it sets.
struct OptionFlag {
  std::string_view name;
  Option option;
  bool state;
};

// Each flag moves one option away from the window's start state.
constexpr OptionFlag kOptionFlags[] = {
    {"--keep-dollar", Option::CheckBoxRemoveDollarFromTerm, false},
    {"--inside-terms", Option::CheckBoxExtraTermInsideDefinition, true},
    {"--no-outside-terms", Option::CheckBoxExtraTermOutsideDefinition, false},
    {"--no-attachments", Option::CheckBoxSaveAttachedFiles, false},
    {"--save-dat", Option::CheckBoxSaveZip, true},
    {"--log", Option::CheckBoxCreateLog, true},
};

// The help text, in two parts around the list of formats.
constexpr char kHelpTextHead[] =
    "Usage: glossmill-cli [OPTIONS] FILE...\n"
    "       glossmill-cli --to FORMAT [-o DIR] [--source-encoding ENC]\n"
    "                     [--target-encoding ENC] [-j N] FILE...\n"
    "       glossmill-cli --info [-j N] FILE...\n"
    "Unpacks each BGL glossary FILE, in order, into the dictionary text\n"
    "FILE.TXT beside it (FILE's whole name, then .TXT), three lines per\n"
    "entry, and saves the files the glossary carries into FILE's directory.\n"
    "\n"
    "Options (they apply to every FILE):\n"
    "  --keep-dollar       keep the $xxxxx$ part of terms (removed by\n"
    "                      default)\n"
    "  --inside-terms      add the extra term marked inside a definition to\n"
    "                      the headline\n"
    "  --no-outside-terms  do not add the extra terms that follow a\n"
    "                      definition to the headline\n"
    "  --no-attachments    do not save the attached files\n"
    "  --save-dat          keep the decompressed data as FILE.dat\n"
    "  --log               write the block log FILE.LOG and a copy of the log\n"
    "                      lines, FILE.MEMO.LOG\n"
    "  -o, --output-dir DIR  write every output into DIR (which must exist)\n"
    "                      instead of FILE's directory\n"
    "  -q, --quiet         print no log lines (with --to: no summary lines)\n"
    "  -h, --help          print this help and exit\n"
    "  --version           print the version and exit\n"
    "  --                  end of options: every later argument is a FILE\n"
    "\n"
    "Complete mode: reads every part of each glossary, all text in UTF-8.\n"
    "  --to FORMAT         convert each FILE into FORMAT, beside it or in DIR\n"
    "                      (NAME is FILE's name without .bgl); several\n"
    "                      formats, as --to stardict,dsl or --to given\n"
    "                      again, come from one read, each reported:\n";
// Continues the --to description right after the format lines, so its first line keeps the same
// indentation as the text above them.
constexpr char kHelpTextTail[] =
    "                      The files the glossary carries go into\n"
    "                      NAME.files/ (mdx: NAME.mdd), its icon to\n"
    "                      NAME.ico.\n"
    "  --info              print each FILE's metadata and counts; write\n"
    "                      nothing\n"
    "  --source-encoding ENC  read headwords in ENC (an iconv name) instead\n"
    "                      of the encoding the glossary asks for\n"
    "  --target-encoding ENC  read definitions and metadata in ENC\n"
    "  -j, --jobs N        read N FILEs side by side (default: one per core)\n"
    "The options of the unpack run above, but for -o and -q, do not go with\n"
    "--to or --info. Each FILE gives one summary line on standard error, in\n"
    "FILE order, and one warning per kind of damage found.\n"
    "\n"
    "Log lines go to standard output. Messages and failures go to standard\n"
    "error, as does a progress bar while standard error is a terminal.\n"
    "A failure in one FILE does not stop the later ones.\n"
    "\n"
    "Ctrl-C (SIGINT) or SIGTERM stops the run in progress cleanly: its\n"
    "output files are closed (with --to: removed), the later FILEs are\n"
    "skipped and the exit status is 130. A second signal ends the program\n"
    "at once.\n"
    "\n"
    "Exit status:\n"
    "  0    every FILE was unpacked (converted, described)\n"
    "  4    a FILE was unpacked or read, but it is damaged (a member cut\n"
    "       short or not inflating, a CRC-32 or length that does not match;\n"
    "       with --to and --info also damaged blocks): everything readable\n"
    "       was written, the warnings say what was lost\n"
    "  3    no block stream was found in a FILE (\"ReadPoint not found.\")\n"
    "  1    a failure stopped the run of a FILE (a file that cannot be read,\n"
    "       created or written; no BGL glossary; out of memory)\n"
    "  2    usage error: nothing was run\n"
    "  130  interrupted\n"
    "Over several FILEs the worst status counts: 2, then 1, then 3, then 4,\n"
    "then 0; 130 when interrupted. A reader that closes standard output\n"
    "early (| head) is no failure: the runs go on to the end.\n";

// Options that take a value: their spellings and the field they fill.
struct ValueFlag {
  std::string_view short_name;  // "" when none
  std::string_view long_name;
  // A pointer to member, so TakeValueFlag fills whichever CliOptions string a flag names through
  // one code path.
  std::string CliOptions::*field;
};

constexpr ValueFlag kValueFlags[] = {
    {"-o", "--output-dir", &CliOptions::output_dir},
    {"", "--to", &CliOptions::to_format},
    {"", "--source-encoding", &CliOptions::source_encoding},
    {"", "--target-encoding", &CliOptions::target_encoding},
    {"-j", "--jobs", &CliOptions::jobs_text},
};

// Keeps every field parsed so far and only sets the action and the message.
CliOptions UsageError(CliOptions parsed, std::string error) {
  parsed.action = CliAction::UsageError;
  parsed.error = std::move(error);
  return parsed;
}

// For example {"dsl", "mdx"} gives "dsl, mdx"; an empty list gives an empty string.
std::string Joined(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) {
    if (!joined.empty()) joined += ", ";
    joined += name;
  }
  return joined;
}

// Checks the complete mode's options against the mode chosen and sets
// `action` and `jobs`. `unpack_flag` is the first unpack-run option given
// ("" when none).
CliOptions CheckModes(CliOptions parsed, std::string_view unpack_flag) {
  // Complete mode means --info, or a non-empty --to.
  const bool complete = parsed.info || !parsed.to_format.empty();
  if (parsed.info && !parsed.to_format.empty()) {
    return UsageError(parsed, "options '--to' and '--info' exclude each other");
  }
  if (!complete) {
    // Outside complete mode, an option that belongs only to complete mode is refused. When several
    // were given, the first one in this fixed order is reported, not the first on the command
    // line; on success the action is left untouched.
    for (const auto& [name, given] :
         {std::pair<const char*, bool>{"--source-encoding",
                                       !parsed.source_encoding.empty()},
          {"--target-encoding", !parsed.target_encoding.empty()},
          {"--jobs", !parsed.jobs_text.empty()}}) {
      if (given) {
        return UsageError(parsed, std::string("option '") + name +
                                      "' goes only with --to or --info");
      }
    }
    return parsed;
  }
  // Used only to name the mode in the messages below.
  const char* mode = parsed.info ? "--info" : "--to";
  if (!unpack_flag.empty()) {
    return UsageError(parsed, "option '" + std::string(unpack_flag) +
                                  "' does not go with " + mode);
  }
  // -o is refused with --info, but -q is allowed.
  if (parsed.info && !parsed.output_dir.empty()) {
    return UsageError(parsed,
                      "option '--output-dir' does not go with --info "
                      "(it writes nothing)");
  }
  if (!parsed.to_format.empty()) {
    const std::vector<std::string> known = KnownFormatNames();
    std::string name;
    std::istringstream names(parsed.to_format);
    // getline gives no empty last field for a trailing comma, so "stardict," is caught here. A
    // leading or doubled comma (",dsl", "a,,b") yields an empty name inside the loop instead.
    bool empty_name = parsed.to_format.back() == ',';
    while (!empty_name && std::getline(names, name, ',')) {
      empty_name = name.empty();
      if (empty_name) break;
      // Names are compared and stored in lowercase, so "DSL,dsl" keeps a single "dsl"; formats
      // keep the order in which they were first named.
      std::transform(name.begin(), name.end(), name.begin(),
                     [](unsigned char c) { return std::tolower(c); });
      if (std::find(known.begin(), known.end(), name) == known.end()) {
        return UsageError(parsed, "unknown format '" + name + "' (known: " +
                                      Joined(known) + ")");
      }
      if (std::find(parsed.to_formats.begin(), parsed.to_formats.end(),
                    name) == parsed.to_formats.end()) {
        parsed.to_formats.push_back(name);
      }
    }
    if (empty_name) {
      return UsageError(parsed, "option '--to' names an empty format");
    }
  }
  // jobs_text is never empty here, since TakeValueFlag refuses an empty value.
  if (!parsed.jobs_text.empty()) {
    const std::string& text = parsed.jobs_text;
    int jobs = 0;
    for (const char c : text) {
      // Only plain digits are taken; a sign, space or other character gives 0 and the error.
      // Stopping once the value passes kMaxJobs keeps it at most ten times kMaxJobs plus 9, so it
      // cannot overflow. For example "08" gives 8, and "3x" is refused.
      if (c < '0' || c > '9' || jobs > kMaxJobs) {
        jobs = 0;
        break;
      }
      jobs = jobs * 10 + (c - '0');
    }
    if (jobs < 1 || jobs > kMaxJobs) {
      return UsageError(parsed, "option '--jobs' needs a number from 1 to " +
                                    std::to_string(kMaxJobs));
    }
    parsed.jobs = jobs;
  }
  // The action is set only after every check has passed.
  parsed.action = parsed.info ? CliAction::Info : CliAction::Convert;
  return parsed;
}

// Takes the value of a ValueFlag at argv[i], from "--name=VALUE" or from
// the next argument (then i moves onto it). Returns false for a usage
// error, with `parsed` set to say so; `matched` tells whether arg was one.
bool TakeValueFlag(int argc, const char* const* argv, int& i,
                   CliOptions& parsed, bool& matched) {
  const std::string_view arg = argv[i];
  matched = false;
  for (const ValueFlag& flag : kValueFlags) {
    // The joined form needs '=' right after the whole long name, so "--tox=1" is not --to. Short
    // names have no joined form: "-oDIR" and "-j=4" are not matched here and end as unknown
    // options.
    const bool joined =
        arg.size() > flag.long_name.size() &&
        arg.substr(0, flag.long_name.size()) == flag.long_name &&
        arg[flag.long_name.size()] == '=';
    std::string value;
    if (joined) {
      value = std::string(arg.substr(flag.long_name.size() + 1));
      matched = true;
    } else if (arg == flag.long_name ||
               (!flag.short_name.empty() && arg == flag.short_name)) {
      matched = true;
      // Given as the last argument, the option has no value.
      if (i + 1 >= argc) {
        parsed.action = CliAction::UsageError;
        parsed.error = "option '";
        parsed.error.append(arg);
        parsed.error += "' needs a value";
        return false;
      }
      // The next argument is taken whatever it looks like, so "-o --log" sets the output folder to
      // "--log".
      value = argv[++i];
    }
    if (matched) {
      std::string& field = parsed.*flag.field;
      // --to may be given again: each names more formats.
      if (flag.field == &CliOptions::to_format && !field.empty() &&
          !value.empty()) {
        field += ',' + value;
      } else {
        field = value;
      }
      // An empty value, as in "--to=" or -o "", is refused. The message names the long spelling
      // even when the short one was used.
      if (field.empty()) {
        parsed.action = CliAction::UsageError;
        parsed.error = "option '";
        parsed.error.append(flag.long_name);
        parsed.error += "' needs a value";
        return false;
      }
      return true;
    }
  }
  // Nothing matched: matched stays false, and ParseCliArgs goes on to the option flags.
  return true;
}

}  // namespace

OptionStates::OptionStates() {
  for (size_t i = 0; i < kCount; ++i) {
    // Each option, indexed 0 to kCount - 1, starts from its start state; kOptionFlags only changes
    // states from there.
    states_[i] = OptionStartState(static_cast<Option>(i));
  }
}

CliOptions ParseCliArgs(int argc, const char* const* argv) {
  CliOptions parsed;
  bool options_ended = false;
  std::string_view unpack_flag;  // the first unpack-run option given
  // Starts at 1: argv[0] is not looked at.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // A lone "-" or any argument not starting with '-' is a FILE, and after "--" every argument
    // is.
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      parsed.files.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    // Help and version return at once: later arguments are not checked and no FILE is needed. An
    // error in an earlier argument has already returned.
    if (arg == "--help" || arg == "-h") {
      parsed.action = CliAction::Help;
      return parsed;
    }
    if (arg == "--version") {
      parsed.action = CliAction::Version;
      return parsed;
    }
    // --info and -q leave unpack_flag unset, because they are not unpack-run options.
    if (arg == "--info") {
      parsed.info = true;
      continue;
    }
    if (arg == "-q" || arg == "--quiet") {
      parsed.quiet = true;
      continue;
    }
    bool known = false;
    if (!TakeValueFlag(argc, argv, i, parsed, known)) return parsed;
    if (known) continue;
    for (const OptionFlag& flag : kOptionFlags) {
      if (arg == flag.name) {
        parsed.options.Set(flag.option, flag.state);
        // Only the first unpack-run flag is kept, for CheckModes' message.
        if (unpack_flag.empty()) unpack_flag = flag.name;
        known = true;
        break;
      }
    }
    if (!known) {
      parsed.action = CliAction::UsageError;
      parsed.error = "unknown option '";
      parsed.error.append(arg);
      parsed.error += '\'';
      return parsed;
    }
  }
  // Checked before CheckModes, so "--to xyz" with no FILE reports "no FILE given" rather than the
  // unknown format.
  if (parsed.files.empty()) {
    parsed.action = CliAction::UsageError;
    parsed.error = "no FILE given";
    return parsed;
  }
  return CheckModes(std::move(parsed), unpack_flag);
}

const char* CliHelpText() {
  // Built on the first call only; the returned pointer stays valid for the rest of the program.
  static const std::string text = [] {
    std::string help = kHelpTextHead;
    for (const WriterFormat& format : WriterFormats()) {
      std::string line = "                        ";
      line.append(format.name);
      // Pads the format name out to column 33, with at least one space. For example "dsl" (24 + 3
      // = 27 characters) is padded to 33, while a 10-character name (34 characters) gets one
      // space, reaching 35.
      line.resize(std::max(line.size() + 1, size_t{33}), ' ');
      line.append(format.description);
      help += line + "\n";
    }
    return help + kHelpTextTail;
  }();
  return text.c_str();
}

std::string CliVersionText() {
  return std::string("glossmill-cli ") + GLOSSMILL_VERSION + "\n";
}

}  // namespace glossmill
