// glossmill-convert: the converter window. Every FILE on the command line
// (a glossary, or a folder searched for them) is added to its table, as
// file managers start it; the choices and the window's geometry of the
// last run are read back (QSettings).
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "convert_window/convert_window.h"

namespace {

constexpr char kHelp[] =
    "Usage: glossmill-convert [FILE...]\n"
    "Converts BGL glossaries to StarDict, DSL, MDict source, tab text, JSON\n"
    "Lines and more, in a window. Each FILE (a glossary, or a folder searched\n"
    "for *.bgl files) is added to the window's table.\n"
    "\n"
    "  -h, --help   print this help and exit\n"
    "      --version  print the version and exit\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) break;
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kHelp, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::fputs("glossmill-convert " GLOSSMILL_VERSION "\n", stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
  }
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  bool platform_given = platform != nullptr && *platform != '\0';
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-platform") == 0) platform_given = true;
  }
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (!platform_given && (display == nullptr || *display == '\0') &&
      (wayland == nullptr || *wayland == '\0')) {
    std::fputs(
        "glossmill-convert: no display to show the window on (DISPLAY and "
        "WAYLAND_DISPLAY are unset); use glossmill-cli --to without one\n",
        stderr);
    return 1;
  }

  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("glossmill-convert"));
  QApplication::setApplicationVersion(QStringLiteral(GLOSSMILL_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("glossmill-convert"));

  glossmill::ConvertWindow window;
  window.show();
  window.AddPaths(
      glossmill::FilesOfArguments(QApplication::arguments().mid(1)));
  return application.exec();
}
