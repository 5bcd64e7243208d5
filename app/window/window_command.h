// WindowCommand: what the command line asks of the window program,
//
//   glossmill [OPTIONS] [FILE]
//
// read before the program connects to a window system, so that --help,
// --version and usage errors work without a display, and a missing display
// is reported in one line instead of the toolkit aborting.
//
// The toolkit's own options (-platform NAME, -style NAME, -reverse, ...)
// are let through: QApplication takes them out of argv when it is made.
#ifndef GLOSSMILL_APP_WINDOW_WINDOW_COMMAND_H_
#define GLOSSMILL_APP_WINDOW_WINDOW_COMMAND_H_

#include <functional>
#include <optional>
#include <string>

namespace glossmill {

enum class WindowAction {
  Open,        // open the window, and unpack `file` when there is one
  Help,        // print WindowHelpText() and exit 0
  Version,     // print WindowVersionText() and exit 0
  UsageError,  // print `error` and exit 2
};

struct WindowCommand {
  WindowAction action = WindowAction::Open;
  // The glossary to unpack at once, its bytes as given.
  std::optional<std::string> file;
  // Whether the toolkit's -platform option chose a platform.
  bool platform_given = false;
  // What is wrong with the command line, for UsageError.
  std::string error;
};

// Reads argv[1..argc). --help/-h and --version win over everything before
// them; an unknown option or a second FILE is a usage error; after "--"
// every argument is a FILE.
WindowCommand ParseWindowArgs(int argc, const char* const* argv);

const char* WindowHelpText();
// "glossmill VERSION\n".
std::string WindowVersionText();

// Reads an environment variable: null when unset.
using EnvironmentLookup = std::function<const char*(const char*)>;

// Whether a window can be shown: a platform chosen on the command line or
// in QT_QPA_PLATFORM, or a display named in DISPLAY or WAYLAND_DISPLAY
// (empty values count as unset).
bool DisplayAvailable(const WindowCommand& command,
                      const EnvironmentLookup& lookup);

// `path` made absolute against the current directory, as a file dialog
// returns it; its bytes are kept as they are (no re-encoding). An absolute
// path, or one when the current directory cannot be had, comes back as is.
std::string AbsoluteFilePath(const std::string& path);

}  // namespace glossmill

#endif  // GLOSSMILL_APP_WINDOW_WINDOW_COMMAND_H_
