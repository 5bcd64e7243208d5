// The command line of glossmill-cli: what it asks for, parsed into a plain
// record, and the texts of --help and --version.
//
//   glossmill-cli [OPTIONS] FILE...
//
// Options may stand anywhere before "--"; every argument after "--", and
// every argument that does not begin with '-' (or is "-" alone), is a FILE.
// Options set the six options of the window for every FILE alike,
// starting from the window's start states (OptionStartState).
//
// --to FORMAT and --info choose the complete mode instead of the unpack
// run (cli/convert_command.h); the unpack run's own options do not go with
// them, and its options --source-encoding, --target-encoding and -j go
// only with them.
#ifndef GLOSSMILL_CLI_CLI_OPTIONS_H_
#define GLOSSMILL_CLI_CLI_OPTIONS_H_

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "app/unpack_view.h"

namespace glossmill {

// The state of each of the six options, as the window's check boxes hold
// them. A new one holds the window's start states.
class OptionStates {
 public:
  OptionStates();
  bool Get(Option option) const { return states_[Index(option)]; }
  void Set(Option option, bool on) { states_[Index(option)] = on; }

 private:
  static constexpr size_t kCount = 6;
  static size_t Index(Option option) { return static_cast<size_t>(option); }
  std::array<bool, kCount> states_;
};

// What the command line asks for.
enum class CliAction {
  Run,         // unpack every FILE in `files`, in order
  Convert,     // --to FORMAT: convert every FILE
  Info,        // --info: describe every FILE
  Help,        // print the usage text and exit 0
  Version,     // print the version line and exit 0
  UsageError,  // print `error` with a hint to --help and exit 2
};

struct CliOptions {
  CliAction action = CliAction::Run;
  std::string error;  // for UsageError: what is wrong, without the prefix
  OptionStates options;
  bool quiet = false;              // -q, --quiet: no log lines on stdout
  std::string output_dir;          // -o, --output-dir DIR; "" = beside FILE
  std::vector<std::string> files;  // the FILEs, as given
  // The complete mode.
  std::string to_format;        // --to FORMAT[,FORMAT...] as given, repeats
                                // joined by ","
  // The formats --to names, in lower case, each once, in the order given:
  // names of KnownFormatNames().
  std::vector<std::string> to_formats;
  bool info = false;            // --info
  std::string source_encoding;  // --source-encoding ENC; "" = the glossary's
  std::string target_encoding;  // --target-encoding ENC
  std::string jobs_text;        // -j, --jobs N as given
  int jobs = 0;                 // N, 1 to kMaxJobs; 0 = one per core
};

// The most FILEs converted side by side.
inline constexpr int kMaxJobs = 256;

// Parses argv[1] to argv[argc - 1]. --help (-h) and --version act where
// they stand: arguments after them are not looked at. An option that takes
// a value takes the next argument ("-o DIR") or its own "=VALUE" part
// ("--output-dir=DIR"). An unknown option, an option without its value, or
// no FILE at all, is a usage error.
CliOptions ParseCliArgs(int argc, const char* const* argv);

// The text --help prints, ending with a line feed.
const char* CliHelpText();
// "glossmill-cli <version>" and a line feed.
std::string CliVersionText();

}  // namespace glossmill

#endif  // GLOSSMILL_CLI_CLI_OPTIONS_H_
