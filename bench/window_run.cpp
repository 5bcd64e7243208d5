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
#include <chrono>
#include <cstdio>
#include <string>

#include "app/window/form30.h"
#include "app/window/window_driver.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: window_run FILE\n");
    return 2;
  }
  const std::string path = argv[1];
  glossmill::UseOffscreenWithoutDisplay();
  QApplication application(argc, argv);
  glossmill::TForm30 form;
  std::string shown;
  glossmill::PrepareScriptedRuns(form, path, shown, 100);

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
