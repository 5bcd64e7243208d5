/*
 * Tests ParseCliArgs, CliHelpText and CliVersionText through a helper that adds the program name,
 * so each case lists only the arguments after it. Cases check the parsed record's action, the six
 * option states against OptionStartState, the files, output_dir and the complete mode's fields.
 * Usage errors are checked by their exact text, or by its start where the rest would repeat a long
 * list. The help text is searched for each option, signal and exit status, and measured line by
 * line against the terminal width.
 */
#include "cli/cli_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glossmill {
namespace {

// The option tests loop over this list, so an Option left out of it is never checked by them.
constexpr Option kAllOptions[] = {
    Option::CheckBoxExtraTermOutsideDefinition,
    Option::CheckBoxExtraTermInsideDefinition,
    Option::CheckBoxSaveZip,
    Option::CheckBoxCreateLog,
    Option::CheckBoxRemoveDollarFromTerm,
    Option::CheckBoxSaveAttachedFiles,
};

// args is taken by value so the program name can go in front as argv[0]; ParseCliArgs starts at
// argv[1], so {"words.bgl"} becomes argc 2.
CliOptions Parse(std::vector<const char*> args) {
  args.insert(args.begin(), "glossmill-cli");
  return ParseCliArgs(static_cast<int>(args.size()), args.data());
}

// Streaming the option's number names which of the six failed.
TEST(CliOptions, NoFlagKeepsTheWindowStartStates) {
  const CliOptions parsed = Parse({"words.bgl"});
  EXPECT_EQ(parsed.action, CliAction::Run);
  for (Option option : kAllOptions) {
    EXPECT_EQ(parsed.options.Get(option), OptionStartState(option))
        << static_cast<int>(option);
  }
  EXPECT_FALSE(parsed.quiet);
  EXPECT_EQ(parsed.files, std::vector<std::string>{"words.bgl"});
}

// One row per flag: the flag, the option it sets and the state it gives that option.
struct FlagCase {
  const char* flag;
  Option option;
  bool state;
};

class CliOptionFlag : public ::testing::TestWithParam<FlagCase> {};

// The flag's option must hold row.state while the other five keep their start states, so a flag
// that also touches a neighbour fails here.
TEST_P(CliOptionFlag, SetsItsOptionOnly) {
  const FlagCase& row = GetParam();
  const CliOptions parsed = Parse({row.flag, "words.bgl"});
  ASSERT_EQ(parsed.action, CliAction::Run);
  for (Option option : kAllOptions) {
    const bool expected =
        option == row.option ? row.state : OptionStartState(option);
    EXPECT_EQ(parsed.options.Get(option), expected)
        << row.flag << " option " << static_cast<int>(option);
  }
  EXPECT_EQ(parsed.files, std::vector<std::string>{"words.bgl"});
}

// With EveryFlagTogetherFlipsEveryOption below, these rows tie each flag to the opposite of its
// option's start state.
INSTANTIATE_TEST_SUITE_P(
    AllFlags, CliOptionFlag,
    ::testing::Values(
        FlagCase{"--keep-dollar", Option::CheckBoxRemoveDollarFromTerm, false},
        FlagCase{"--inside-terms", Option::CheckBoxExtraTermInsideDefinition,
                 true},
        FlagCase{"--no-outside-terms",
                 Option::CheckBoxExtraTermOutsideDefinition, false},
        FlagCase{"--no-attachments", Option::CheckBoxSaveAttachedFiles, false},
        FlagCase{"--save-dat", Option::CheckBoxSaveZip, true},
        FlagCase{"--log", Option::CheckBoxCreateLog, true}));

// All six flags at once must give each option the opposite of its start state, which holds only if
// each flag moves its own option away from it.
TEST(CliOptions, EveryFlagTogetherFlipsEveryOption) {
  const CliOptions parsed =
      Parse({"--keep-dollar", "--inside-terms", "--no-outside-terms",
             "--no-attachments", "--save-dat", "--log", "a.bgl"});
  for (Option option : kAllOptions) {
    EXPECT_EQ(parsed.options.Get(option), !OptionStartState(option))
        << static_cast<int>(option);
  }
}

TEST(CliOptions, QuietHasTwoSpellings) {
  EXPECT_TRUE(Parse({"-q", "a.bgl"}).quiet);
  EXPECT_TRUE(Parse({"--quiet", "a.bgl"}).quiet);
}

// Options after a FILE still apply: --log and -q sit between and after the files, yet the files
// stay "b.bgl" then "a.bgl".
TEST(CliOptions, FilesKeepTheirOrderAndOptionsMayFollowThem) {
  const CliOptions parsed = Parse({"b.bgl", "--log", "a.bgl", "-q"});
  EXPECT_EQ(parsed.action, CliAction::Run);
  EXPECT_EQ(parsed.files, (std::vector<std::string>{"b.bgl", "a.bgl"}));
  EXPECT_TRUE(parsed.options.Get(Option::CheckBoxCreateLog));
  EXPECT_TRUE(parsed.quiet);
}

// Only the first "--" ends options; the later "--log", "-q" and "--" are files, so CreateLog stays
// unset.
TEST(CliOptions, DoubleDashEndsOptions) {
  const CliOptions parsed = Parse({"-q", "--", "--log", "-q", "--"});
  EXPECT_EQ(parsed.action, CliAction::Run);
  EXPECT_EQ(parsed.files, (std::vector<std::string>{"--log", "-q", "--"}));
  EXPECT_FALSE(parsed.options.Get(Option::CheckBoxCreateLog));
}

// Even the empty string is kept as a FILE rather than skipped.
TEST(CliOptions, FileNamesAreTakenAsGiven) {
  // A lone dash and names with any bytes are file names like any other.
  const CliOptions parsed = Parse({"-", "dir/w\xE9rter\xFF.bgl", ""});
  EXPECT_EQ(parsed.action, CliAction::Run);
  EXPECT_EQ(parsed.files,
            (std::vector<std::string>{"-", "dir/w\xE9rter\xFF.bgl", ""}));
}

// Each row holds the arguments and the whole error text; the rows cover a value on a flag, bundled
// short flags, upper case, and no FILE left once options and "--" are removed.
TEST(CliOptions, UsageErrors) {
  struct Case {
    std::vector<const char*> args;
    const char* error;
  };
  const Case cases[] = {
      {{"--bogus", "a.bgl"}, "unknown option '--bogus'"},
      {{"a.bgl", "-x"}, "unknown option '-x'"},
      {{"--log=yes", "a.bgl"}, "unknown option '--log=yes'"},  // no values
      {{"-qq", "a.bgl"}, "unknown option '-qq'"},      // no bundled short flags
      {{"--LOG", "a.bgl"}, "unknown option '--LOG'"},  // case matters
      {{}, "no FILE given"},
      {{"--log", "-q"}, "no FILE given"},
      {{"--"}, "no FILE given"},
  };
  for (const Case& row : cases) {
    const CliOptions parsed = Parse(row.args);
    EXPECT_EQ(parsed.action, CliAction::UsageError) << row.error;
    EXPECT_EQ(parsed.error, row.error);
  }
}

// Parsing stops at the first --help, -h or --version, so "--bogus" after --help is never read and
// --version before --help gives Version; an unknown option before --help is met first and wins.
TEST(CliOptions, HelpAndVersionActWhereTheyStand) {
  EXPECT_EQ(Parse({"--help"}).action, CliAction::Help);
  EXPECT_EQ(Parse({"-h"}).action, CliAction::Help);
  EXPECT_EQ(Parse({"a.bgl", "--help", "--bogus"}).action, CliAction::Help);
  EXPECT_EQ(Parse({"--version"}).action, CliAction::Version);
  EXPECT_EQ(Parse({"--version", "--help"}).action, CliAction::Version);
  EXPECT_EQ(Parse({"--bogus", "--help"}).action, CliAction::UsageError);
  // After "--" they are file names.
  EXPECT_EQ(Parse({"--", "--help"}).action, CliAction::Run);
}

// In the last row "-o" takes "-q" as its directory, so quiet stays unset and "a.bgl" is the only
// file.
TEST(CliOptions, OutputDirTakesItsValueEitherWay) {
  struct Row {
    std::vector<const char*> args;
    const char* dir;
  };
  const Row rows[] = {
      {{"-o", "out", "a.bgl"}, "out"},
      {{"--output-dir", "out", "a.bgl"}, "out"},
      {{"--output-dir=out", "a.bgl"}, "out"},
      {{"a.bgl", "-o", "-q"}, "-q"},  // the next argument, whatever it is
  };
  for (const Row& row : rows) {
    const CliOptions parsed = Parse(row.args);
    EXPECT_EQ(parsed.action, CliAction::Run) << row.args[0];
    EXPECT_EQ(parsed.output_dir, row.dir) << row.args[0];
    EXPECT_EQ(parsed.files, std::vector<std::string>{"a.bgl"});
  }
}

// "--output-dir=" with nothing after the sign counts as no value, like "-o" as the last argument;
// only the "needs a value" part of the message is checked.
TEST(CliOptions, OutputDirWithoutItsValueIsAUsageError) {
  const char* const cases[][2] = {{"a.bgl", "-o"}, {"a.bgl", "--output-dir="}};
  for (const auto& args : cases) {
    const CliOptions parsed = Parse({args[0], args[1]});
    EXPECT_EQ(parsed.action, CliAction::UsageError) << args[1];
    EXPECT_NE(parsed.error.find("needs a value"), std::string::npos)
        << parsed.error;
  }
}

// --to names one format or several, separated by commas or given again,
// in any case: each once, in the order given.
TEST(CliOptions, SeveralFormats) {
  struct FormatsCase {
    std::vector<const char*> args;
    std::vector<std::string> formats;
  };
  // In the last row "TAB" lowers to "tab", already named, so it is dropped and "mdict" follows
  // "jsonl".
  const FormatsCase cases[] = {
      {{"--to", "StarDict", "a.bgl"}, {"stardict"}},
      {{"--to", "stardict,dsl", "a.bgl"}, {"stardict", "dsl"}},
      {{"--to", "tab", "--to=DSL", "a.bgl"}, {"tab", "dsl"}},
      {{"--to", "tab,jsonl", "--to", "TAB,mdict", "a.bgl"},
       {"tab", "jsonl", "mdict"}},
  };
  for (const FormatsCase& c : cases) {
    const CliOptions parsed = Parse(c.args);
    // args[0] is "--to" in every row, so args[1], the first format text, labels the failing row.
    SCOPED_TRACE(c.args[1]);
    EXPECT_EQ(parsed.action, CliAction::Convert) << parsed.error;
    EXPECT_EQ(parsed.to_formats, c.formats);
  }
}

// The complete mode's options: what each command line comes to.
struct ModeCase {
  std::vector<const char*> args;
  CliAction action;
  std::string to_format;
  int jobs;
  std::string source_encoding;
  std::string target_encoding;
  std::string output_dir;
};

// Rows cover --to in both spellings, -o with --to, --info over two files, -j in both spellings up
// to the bound 256, and both encodings; jobs stays 0 wherever -j is absent.
TEST(CliOptions, CompleteMode) {
  const ModeCase cases[] = {
      {{"--to", "tab", "a.bgl"}, CliAction::Convert, "tab", 0, "", "", ""},
      {{"a.bgl", "--to=jsonl", "-o", "out"},
       CliAction::Convert,
       "jsonl",
       0,
       "",
       "",
       "out"},
      {{"--info", "a.bgl", "b.bgl"}, CliAction::Info, "", 0, "", "", ""},
      {{"--to", "tab", "-j", "2", "a.bgl"},
       CliAction::Convert,
       "tab",
       2,
       "",
       "",
       ""},
      {{"--jobs=256", "--info", "a.bgl"}, CliAction::Info, "", 256, "", "", ""},
      {{"--to", "tab", "--source-encoding", "CP1256", "--target-encoding=UTF-8",
        "-q", "a.bgl"},
       CliAction::Convert,
       "tab",
       0,
       "CP1256",
       "UTF-8",
       ""},
  };
  for (const ModeCase& c : cases) {
    const CliOptions parsed = Parse(c.args);
    SCOPED_TRACE(c.args[0]);
    EXPECT_EQ(parsed.action, c.action) << parsed.error;
    EXPECT_EQ(parsed.to_format, c.to_format);
    // info must be true exactly for Info rows, so --to never sets it.
    EXPECT_EQ(parsed.info, c.action == CliAction::Info);
    EXPECT_EQ(parsed.jobs, c.jobs);
    EXPECT_EQ(parsed.source_encoding, c.source_encoding);
    EXPECT_EQ(parsed.target_encoding, c.target_encoding);
    EXPECT_EQ(parsed.output_dir, c.output_dir);
  }
}

// Rows cover an unknown format alone or in a list, empty pieces from ",,", a trailing comma or a
// lone comma, options of one mode given to the other, and -j values of 0, 257, trailing letters
// and one beyond int range, which share one message.
TEST(CliOptions, CompleteModeUsageErrors) {
  struct ErrorCase {
    std::vector<const char*> args;
    std::string error;
  };
  const ErrorCase cases[] = {
      {{"--to", "docx", "a.bgl"}, "unknown format 'docx' (known: tab, jsonl"},
      {{"--to", "tab,docx", "a.bgl"}, "unknown format 'docx' (known: tab"},
      {{"--to", "tab,,dsl", "a.bgl"}, "option '--to' names an empty format"},
      {{"--to", "tab,", "a.bgl"}, "option '--to' names an empty format"},
      {{"--to", ",", "a.bgl"}, "option '--to' names an empty format"},
      {{"--to", "tab", "--info", "a.bgl"},
       "options '--to' and '--info' exclude each other"},
      {{"--to", "tab", "--log", "a.bgl"},
       "option '--log' does not go with --to"},
      {{"--keep-dollar", "--info", "a.bgl"},
       "option '--keep-dollar' does not go with --info"},
      {{"--info", "-o", "out", "a.bgl"},
       "option '--output-dir' does not go with --info (it writes nothing)"},
      {{"-j", "2", "a.bgl"}, "option '--jobs' goes only with --to or --info"},
      {{"--source-encoding", "CP1256", "a.bgl"},
       "option '--source-encoding' goes only with --to or --info"},
      {{"--target-encoding=CP1256", "a.bgl"},
       "option '--target-encoding' goes only with --to or --info"},
      {{"--to", "tab", "-j", "0", "a.bgl"},
       "option '--jobs' needs a number from 1 to 256"},
      {{"--to", "tab", "-j", "257", "a.bgl"},
       "option '--jobs' needs a number from 1 to 256"},
      {{"--to", "tab", "-j", "2x", "a.bgl"},
       "option '--jobs' needs a number from 1 to 256"},
      {{"--to", "tab", "--jobs=99999999999", "a.bgl"},
       "option '--jobs' needs a number from 1 to 256"},
      {{"a.bgl", "--to"}, "option '--to' needs a value"},
      {{"--to", "tab"}, "no FILE given"},
  };
  for (const ErrorCase& c : cases) {
    const CliOptions parsed = Parse(c.args);
    EXPECT_EQ(parsed.action, CliAction::UsageError) << c.error;
    // Only the first c.error.size() characters are compared, so the "unknown format" rows need not
    // spell out the whole known list.
    EXPECT_EQ(parsed.error.substr(0, c.error.size()), c.error);
  }
}

TEST(CliOptions, VersionText) {
  // The expected text is built from GLOSSMILL_VERSION, so the check follows whatever version the
  // build defines.
  EXPECT_EQ(CliVersionText(),
            std::string("glossmill-cli ") + GLOSSMILL_VERSION + "\n");
}

// "\n  0 " and the like require each exit status to start its own line after two spaces; "   tab "
// and "   jsonl " require the format names indented by three.
TEST(CliOptions, HelpNamesEveryOptionAndExitStatus) {
  const std::string help = CliHelpText();
  for (const char* word : {"Usage: glossmill-cli [OPTIONS] FILE...",
                           "--keep-dollar",
                           "--inside-terms",
                           "--no-outside-terms",
                           "--no-attachments",
                           "--save-dat",
                           "--log",
                           "-q, --quiet",
                           "-h, --help",
                           "-o, --output-dir",
                           "--version",
                           "SIGINT",
                           "SIGTERM",
                           "\n  0 ",
                           "\n  1 ",
                           "\n  2 ",
                           "\n  3 ",
                           "\n  4 ",
                           "\n  130 ",
                           "--to FORMAT",
                           "--info",
                           "--source-encoding ENC",
                           "--target-encoding ENC",
                           "-j, --jobs N",
                           "   tab ",
                           "   jsonl ",
                           "2, then 1, then 3, then 4,"}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
  // Stops before help.back(), which an empty string may not call.
  ASSERT_FALSE(help.empty());
  EXPECT_EQ(help.back(), '\n');
  // Fits an 80-column terminal.
  size_t line_start = 0;
  // end - line_start is a line's length without its line feed; for "ab\ncd\n" the loop sees
  // lengths 2 and 2, and any line over 79 characters fails.
  for (size_t end = help.find('\n'); end != std::string::npos;
       line_start = end + 1, end = help.find('\n', line_start)) {
    EXPECT_LE(end - line_start, 79u) << help.substr(line_start, end);
  }
}

}  // namespace
}  // namespace glossmill
