// glossmill: the one-window program. Nothing is loaded at start and nothing
// is saved at exit; closing the window ends the program.
#include <QApplication>

#include "app/window/form30.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Glossmill"));
  QApplication::setApplicationVersion(QStringLiteral(GLOSSMILL_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("glossmill"));

  glossmill::TForm30 form30;
  form30.show();
  return application.exec();
}
