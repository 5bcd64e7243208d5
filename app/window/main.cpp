// glossmill: the one-window program. Nothing is loaded at start and nothing
// is saved at exit; closing the window ends the program.
#include <QApplication>

#include "app/window/form30.h"
#include "base/standard_streams.h"

int main(int argc, char** argv) {
  // Before anything is opened: no output file may take the number of a
  // closed standard stream.
  if (!glossmill::EnsureStandardDescriptors()) return 1;
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Glossmill"));
  QApplication::setApplicationVersion(QStringLiteral(GLOSSMILL_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("glossmill"));

  glossmill::TForm30 form30;
  form30.show();
  return application.exec();
}
