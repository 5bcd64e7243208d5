// What the programs that drive the window without a user (the window's
// benchmarks) share: where it shows, and how it is readied for a scripted
// run of "Open BGL".
#ifndef GLOSSMILL_APP_WINDOW_WINDOW_DRIVER_H_
#define GLOSSMILL_APP_WINDOW_WINDOW_DRIVER_H_

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdlib>
#include <string>

#include "app/window/form30.h"

namespace glossmill {

// Shows windows offscreen unless the environment names a platform or a
// display. Call before the application object is made.
inline void UseOffscreenWithoutDisplay() {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr &&
      std::getenv("DISPLAY") == nullptr &&
      std::getenv("WAYLAND_DISPLAY") == nullptr) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
}

// Readies `form` for clicks of "Open BGL" without a user: the file pick
// answers `path`, the text of any message box goes to `shown` (which must
// outlive the form's runs); then shows the window and handles its events
// for `settle_milliseconds`, so that a timed run starts on a settled window.
inline void PrepareScriptedRuns(TForm30& form, const std::string& path,
                                std::string& shown, int settle_milliseconds) {
  form.SetPickFileHook([&path] { return path; });
  form.SetMessageBoxHook(
      [&shown](TForm30::BoxKind, const std::string& text) { shown = text; });
  form.show();
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < settle_milliseconds) {
    QCoreApplication::processEvents();
  }
}

}  // namespace glossmill

#endif  // GLOSSMILL_APP_WINDOW_WINDOW_DRIVER_H_
