// glossmill: the one-window program. Nothing is loaded at start and nothing
// is saved at exit; closing the window ends the program. A FILE on the
// command line is unpacked as soon as the window is up (window_command.h).
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/window/form30.h"
#include "app/window/window_command.h"
#include "base/standard_streams.h"

int main(int argc, char** argv) {
  // Before anything is opened: no output file may take the number of a
  // closed standard stream.
  if (!glossmill::EnsureStandardDescriptors()) return 1;
  using glossmill::WindowAction;
  const glossmill::WindowCommand command =
      glossmill::ParseWindowArgs(argc, argv);
  switch (command.action) {
    case WindowAction::Help:
      std::fputs(glossmill::WindowHelpText(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case WindowAction::Version:
      std::fputs(glossmill::WindowVersionText().c_str(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case WindowAction::UsageError:
      std::fprintf(stderr, "glossmill: %s\nTry 'glossmill --help'.\n",
                   command.error.c_str());
      return 2;
    case WindowAction::Open:
      break;
  }
  // Without a display the toolkit would abort while making the application.
  if (!glossmill::DisplayAvailable(command, [](const char* name) {
        return static_cast<const char*>(std::getenv(name));
      })) {
    std::fputs(
        "glossmill: no display to show the window on (DISPLAY and "
        "WAYLAND_DISPLAY are unset); use glossmill-cli without one\n",
        stderr);
    return 1;
  }

  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Glossmill"));
  QApplication::setApplicationVersion(QStringLiteral(GLOSSMILL_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("glossmill"));

  glossmill::TForm30 form30;
  form30.show();
  if (command.file) {
    // Once the event loop runs, so the window is painted behind the run.
    const std::string path = glossmill::AbsoluteFilePath(*command.file);
    QTimer::singleShot(0, &form30,
                       [&form30, path] { form30.UnpackFile(path); });
  }
  return application.exec();
}
