/*
 * Turns the window program's argv into a WindowCommand before any window system is touched.
 * ParseWindowArgs walks the arguments once. It takes plain ones as the single FILE and stops at
 * the first help, version or usage error. It recognizes the toolkit's own options and skips their
 * values, and a -platform among them sets platform_given, which DisplayAvailable checks before the
 * environment. AbsoluteFilePath roots FILE at the current directory.
 */
#include "app/window/window_command.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

namespace glossmill {
namespace {

constexpr char kHelpText[] =
    "Usage: glossmill [OPTIONS] [FILE]\n"
    "Opens the Glossmill window. With FILE, it unpacks that BGL glossary at\n"
    "once, exactly as if FILE had been picked after pressing \"Open BGL\":\n"
    "the dictionary text FILE.TXT and the other outputs the window's boxes\n"
    "choose are written beside FILE.\n"
    "\n"
    "Options:\n"
    "  -h, --help     print this help and exit\n"
    "  --version      print the version and exit\n"
    "  --             end of options: the next argument is FILE\n"
    "The window toolkit's own options (-platform NAME, -style NAME,\n"
    "-reverse, ...) are accepted as well.\n"
    "\n"
    "Exit status:\n"
    "  0    the window was closed\n"
    "  1    no display to show the window on (DISPLAY, WAYLAND_DISPLAY and\n"
    "       QT_QPA_PLATFORM are all unset)\n"
    "  2    usage error\n";

// The toolkit's options that take a value (the next argument, or for
// -style and -stylesheet also "=VALUE").
constexpr std::string_view kToolkitValueOptions[] = {
    "-platform",
    "-platformpluginpath",
    "-platformtheme",
    "-plugin",
    "-qwindowgeometry",
    "-qwindowicon",
    "-qwindowtitle",
    "-style",
    "-stylesheet",
    "-session",
    "-display",
    "-geometry",
    "-name",
    "-title",
    "-qmljsdebugger",
};
// The toolkit's options without a value.
constexpr std::string_view kToolkitFlags[] = {
    "-reverse", "-widgetcount", "-nograb", "-dograb", "-sync",
};

bool StartsWith(std::string_view text, std::string_view prefix) {
  // When text is shorter than prefix, substr yields all of text, which cannot equal the longer
  // prefix, so the answer is false without reading past the end.
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

WindowCommand ParseWindowArgs(int argc, const char* const* argv) {
  WindowCommand command;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // An empty argument or a lone "-" is shorter than two characters and so is taken as FILE. So
    // is any argument not starting with a dash, and every argument after "--".
    const bool is_file = options_ended || arg.size() < 2 || arg[0] != '-';
    if (is_file) {
      if (command.file) {
        command.action = WindowAction::UsageError;
        command.error = "only one FILE can be opened";
        return command;
      }
      command.file = std::string(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      command.action = WindowAction::Help;
      return command;
    }
    if (arg == "--version") {
      command.action = WindowAction::Version;
      return command;
    }
    // The toolkit accepts its options with one dash or two.
    const std::string_view option = StartsWith(arg, "--") ? arg.substr(1) : arg;
    bool known = false;
    for (const std::string_view flag : kToolkitFlags) {
      if (option == flag) known = true;
    }
    for (const std::string_view name : kToolkitValueOptions) {
      // The joined form "NAME=VALUE" is accepted for every name in the table. Requiring '=' right
      // after the name keeps "-platformtheme=x" from matching "-platform".
      if (StartsWith(option, name) && option.size() > name.size() &&
          option[name.size()] == '=') {
        known = true;
        if (name == "-platform") command.platform_given = true;
      } else if (option == name) {
        // The bare form takes the next argument as its value, whatever it looks like. With no
        // argument left, the command is a usage error naming the option as typed.
        if (i + 1 >= argc) {
          command.action = WindowAction::UsageError;
          command.error = "option '";
          command.error.append(arg);
          command.error += "' needs a value";
          return command;
        }
        ++i;
        known = true;
        if (name == "-platform") command.platform_given = true;
      }
    }
    if (!known) {
      command.action = WindowAction::UsageError;
      command.error = "unknown option '";
      command.error.append(arg);
      command.error += '\'';
      return command;
    }
  }
  return command;
}

const char* WindowHelpText() { return kHelpText; }

std::string WindowVersionText() {
  return std::string("glossmill ") + GLOSSMILL_VERSION + "\n";
}

bool DisplayAvailable(const WindowCommand& command,
                      const EnvironmentLookup& lookup) {
  if (command.platform_given) return true;
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = lookup(name);
    // A variable that is set but empty counts as unset.
    if (value != nullptr && value[0] != '\0') return true;
  }
  return false;
}

std::string AbsoluteFilePath(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  std::vector<char> buffer(4096);
  // getcwd fails with ERANGE while the buffer is too small, so the buffer doubles until the
  // directory fits. Any other failure gives back the relative path unchanged.
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return path;
    buffer.resize(buffer.size() * 2);
  }
  std::string absolute(buffer.data());
  // A separator is added only when missing: with the current directory "/" and path "a.bgl" the
  // result is "/a.bgl", not "//a.bgl".
  if (absolute.empty() || absolute.back() != '/') absolute += '/';
  return absolute + path;
}

}  // namespace glossmill
