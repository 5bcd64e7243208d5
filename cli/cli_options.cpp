#include "cli/cli_options.h"

#include <string_view>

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

constexpr char kHelpText[] =
    "Usage: glossmill-cli [OPTIONS] FILE...\n"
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
    "  -q, --quiet         print no log lines\n"
    "  -h, --help          print this help and exit\n"
    "  --version           print the version and exit\n"
    "  --                  end of options: every later argument is a FILE\n"
    "\n"
    "Log lines go to standard output. Messages and failures go to standard\n"
    "error, as does a progress bar while standard error is a terminal.\n"
    "A failure in one FILE does not stop the later ones.\n"
    "\n"
    "Ctrl-C (SIGINT) or SIGTERM stops the run in progress cleanly: its\n"
    "output files are closed, the later FILEs are skipped and the exit\n"
    "status is 130. A second signal ends the program at once.\n"
    "\n"
    "Exit status:\n"
    "  0    every FILE was unpacked\n"
    "  3    no block stream was found in a FILE (\"ReadPoint not found.\")\n"
    "  1    a failure stopped the run of a FILE (a file that cannot be read,\n"
    "       created or written; out of memory)\n"
    "  2    usage error: nothing was run\n"
    "  130  interrupted\n"
    "Over several FILEs the worst status counts: 1, then 3, then 0.\n";

// Options that take a value: their spellings and the field they fill.
struct ValueFlag {
  std::string_view short_name;  // "" when none
  std::string_view long_name;
  std::string CliOptions::*field;
};

constexpr ValueFlag kValueFlags[] = {
    {"-o", "--output-dir", &CliOptions::output_dir},
};

// Takes the value of a ValueFlag at argv[i], from "--name=VALUE" or from
// the next argument (then i moves onto it). Returns false for a usage
// error, with `parsed` set to say so; `matched` tells whether arg was one.
bool TakeValueFlag(int argc, const char* const* argv, int& i,
                   CliOptions& parsed, bool& matched) {
  const std::string_view arg = argv[i];
  matched = false;
  for (const ValueFlag& flag : kValueFlags) {
    const bool joined =
        arg.size() > flag.long_name.size() &&
        arg.substr(0, flag.long_name.size()) == flag.long_name &&
        arg[flag.long_name.size()] == '=';
    if (joined) {
      parsed.*flag.field = std::string(arg.substr(flag.long_name.size() + 1));
      matched = true;
    } else if (arg == flag.long_name ||
               (!flag.short_name.empty() && arg == flag.short_name)) {
      matched = true;
      if (i + 1 >= argc) {
        parsed.action = CliAction::UsageError;
        parsed.error = "option '";
        parsed.error.append(arg);
        parsed.error += "' needs a value";
        return false;
      }
      parsed.*flag.field = argv[++i];
    }
    if (matched) {
      if ((parsed.*flag.field).empty()) {
        parsed.action = CliAction::UsageError;
        parsed.error = "option '";
        parsed.error.append(flag.long_name);
        parsed.error += "' needs a value";
        return false;
      }
      return true;
    }
  }
  return true;
}

}  // namespace

OptionStates::OptionStates() {
  for (size_t i = 0; i < kCount; ++i) {
    states_[i] = OptionStartState(static_cast<Option>(i));
  }
}

CliOptions ParseCliArgs(int argc, const char* const* argv) {
  CliOptions parsed;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      parsed.files.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      parsed.action = CliAction::Help;
      return parsed;
    }
    if (arg == "--version") {
      parsed.action = CliAction::Version;
      return parsed;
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
  if (parsed.files.empty()) {
    parsed.action = CliAction::UsageError;
    parsed.error = "no FILE given";
  }
  return parsed;
}

const char* CliHelpText() { return kHelpText; }

std::string CliVersionText() {
  return std::string("glossmill-cli ") + GLOSSMILL_VERSION + "\n";
}

}  // namespace glossmill
