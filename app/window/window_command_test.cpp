// Tests of the window program's command line, read before any display is
// needed.
#include "app/window/window_command.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "testing/glossary_builder.h"

namespace glossmill {
namespace {

// Puts the program name at argv[0], since ParseWindowArgs starts at index 1. The pointers point
// into `args`, which lives until this call returns.
WindowCommand Parse(std::vector<std::string> args) {
  std::vector<const char*> argv = {"glossmill"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  return ParseWindowArgs(static_cast<int>(argv.size()), argv.data());
}

// One row of kParseCases: the arguments after the program name, and every field of WindowCommand
// they must yield.
struct ParseCase {
  const char* what;
  std::vector<std::string> args;
  WindowAction action;
  std::optional<std::string> file;
  bool platform_given;
  std::string error;
};

const ParseCase kParseCases[] = {
    {"nothing", {}, WindowAction::Open, std::nullopt, false, ""},
    {"a file", {"words.bgl"}, WindowAction::Open, "words.bgl", false, ""},
    {"bytes kept",
     {"d/\xE9\xFF.BGL"},
     WindowAction::Open,
     "d/\xE9\xFF.BGL",
     false,
     ""},
    {"a lone dash is a file", {"-"}, WindowAction::Open, "-", false, ""},
    {"help", {"--help"}, WindowAction::Help, std::nullopt, false, ""},
    {"short help after a file",
     {"a.bgl", "-h"},
     WindowAction::Help,
     "a.bgl",
     false,
     ""},
    {"version", {"--version"}, WindowAction::Version, std::nullopt, false, ""},
    {"help wins over a later bad option",
     {"--help", "--bogus"},
     WindowAction::Help,
     std::nullopt,
     false,
     ""},
    {"after --, a dash name is a file",
     {"--", "--help"},
     WindowAction::Open,
     "--help",
     false,
     ""},
    {"unknown option",
     {"--bogus"},
     WindowAction::UsageError,
     std::nullopt,
     false,
     "unknown option '--bogus'"},
    {"two files",
     {"a.bgl", "b.bgl"},
     WindowAction::UsageError,
     "a.bgl",
     false,
     "only one FILE can be opened"},
    {"toolkit platform takes the next argument",
     {"-platform", "offscreen", "a.bgl"},
     WindowAction::Open,
     "a.bgl",
     true,
     ""},
    {"toolkit platform with two dashes",
     {"--platform", "xcb"},
     WindowAction::Open,
     std::nullopt,
     true,
     ""},
    {"toolkit style joined",
     {"-style=fusion", "-reverse"},
     WindowAction::Open,
     std::nullopt,
     false,
     ""},
    {"toolkit value missing",
     {"-style"},
     WindowAction::UsageError,
     std::nullopt,
     false,
     "option '-style' needs a value"},
};

TEST(WindowCommand, ParsesEveryForm) {
  for (const ParseCase& c : kParseCases) {
    // Tags each failure with the row's name, since all rows share one test.
    SCOPED_TRACE(c.what);
    const WindowCommand command = Parse(c.args);
    EXPECT_EQ(command.action, c.action);
    EXPECT_EQ(command.file, c.file);
    EXPECT_EQ(command.platform_given, c.platform_given);
    EXPECT_EQ(command.error, c.error);
  }
}

TEST(WindowCommand, TextsNameTheProgram) {
  EXPECT_EQ(WindowVersionText(),
            std::string("glossmill ") + GLOSSMILL_VERSION + "\n");
  const std::string help = WindowHelpText();
  // rfind from position 0 can only match at 0, so this checks that the help text begins with the
  // usage line.
  EXPECT_EQ(help.rfind("Usage: glossmill [OPTIONS] [FILE]\n", 0), 0u);
  for (const char* part : {"--help", "--version", "-platform", "Exit status"}) {
    EXPECT_NE(help.find(part), std::string::npos) << part;
  }
}

TEST(WindowCommand, DisplayFromTheEnvironmentOrThePlatformOption) {
  struct Case {
    std::map<std::string, std::string> environment;
    bool platform_given;
    bool available;
  };
  // The last two rows show that empty values and unrelated variables both leave no display.
  const Case cases[] = {
      {{}, false, false},
      {{}, true, true},
      {{{"DISPLAY", ":0"}}, false, true},
      {{{"WAYLAND_DISPLAY", "wayland-0"}}, false, true},
      {{{"QT_QPA_PLATFORM", "offscreen"}}, false, true},
      {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}},
       false,
       false},
      {{{"HOME", "/root"}, {"TERM", "xterm"}}, false, false},
  };
  for (const Case& c : cases) {
    WindowCommand command;
    command.platform_given = c.platform_given;
    const bool available =
        DisplayAvailable(command, [&](const char* name) -> const char* {
          const auto found = c.environment.find(name);
          return found == c.environment.end() ? nullptr : found->second.c_str();
        });
    EXPECT_EQ(available, c.available)
        << c.environment.size() << " variables, platform " << c.platform_given;
  }
}

TEST(WindowCommand, AbsoluteFilePathPrefixesTheCurrentDirectory) {
  testing::TempDir dir;
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  // AbsoluteFilePath reads the current directory itself. The test therefore moves into a fresh
  // directory, compares against what getcwd reports there, and restores the old directory before
  // any expectation is checked.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  const std::string relative = AbsoluteFilePath("sub/\xE9.bgl");
  const std::string absolute = AbsoluteFilePath("/x/y.bgl");
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(previous), 0);
  // The relative path comes back after the directory and one slash, its bytes unchanged.
  EXPECT_EQ(relative, std::string(here) + "/sub/\xE9.bgl");
  EXPECT_EQ(absolute, "/x/y.bgl");
  // An empty path is returned as is, without the current directory being read.
  EXPECT_EQ(AbsoluteFilePath(""), "");
}

}  // namespace
}  // namespace glossmill
