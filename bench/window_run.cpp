// window_run FILE: one unpack run through the real window, for the
// whole-run benchmark (bench/whole_runs.py reads its peak memory from the
// system).
//
// Shows the window (offscreen unless the environment names a platform or a
// display), lets it settle, then clicks "Open BGL" with the file pick
// answered by FILE and prints "seconds=S" for the click, from the pick to
// the summary. Nothing but the run is done in the process, so its peak
// memory is the run's: the log is not read back, only its last line is
// checked to be "Done...".
#include <QApplication>
#include <QElapsedTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/window/form30.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: window_run FILE\n");
    return 2;
  }
  const std::string path = argv[1];
  if (std::getenv("QT_QPA_PLATFORM") == nullptr &&
      std::getenv("DISPLAY") == nullptr &&
      std::getenv("WAYLAND_DISPLAY") == nullptr) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication application(argc, argv);
  glossmill::TForm30 form;
  form.SetPickFileHook([&path] { return path; });
  std::string shown;
  form.SetMessageBoxHook(
      [&shown](glossmill::TForm30::BoxKind, const std::string& text) {
        shown = text;
      });
  form.show();
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 100) QCoreApplication::processEvents();

  const auto start = std::chrono::steady_clock::now();
  form.Button1Click();
  const double seconds = std::chrono::duration<double>(
                             std::chrono::steady_clock::now() - start)
                             .count();
  if (!shown.empty() || form.LastLogLine() != "Done...") {
    std::fprintf(stderr, "window_run: the run did not reach its summary%s%s\n",
                 shown.empty() ? "" : ": ", shown.c_str());
    return 1;
  }
  std::printf("seconds=%.6f\n", seconds);
  return 0;
}
