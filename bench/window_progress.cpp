// window_progress FILE [CLOSE_AT]: one run through the real window, for the
// progress benchmark (bench/progress_runs.py): how often the window's
// progress moved, and, with CLOSE_AT (seconds after the click), how long
// closing the window took to end the run.
//
// Shows the window (offscreen unless the environment names a platform or a
// display), lets it settle, then clicks "Open BGL" with the pick answered
// by FILE. While the run goes, once per millisecond (a timer), the texts of the
// four labels and the bar's range and value as painted are compared with those
// seen before; each difference is an update. Prints
//   seconds=S updates=N longest_gap=G first_update=F
// (G: the longest time without an update, from the click to the end of
// the run; F: the time of the first update after the click), and with
// CLOSE_AT also close_latency=L, from the close to the end of the run with
// the window closed, and closed=1 when it closed.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/window/form30.h"
#include "app/window/window_driver.h"

namespace {

// What the window shows of the run's progress.
struct Shown {
  QString labels[4];
  int bar_max = 0;
  int bar_value = 0;

  bool operator==(const Shown& other) const {
    return std::equal(std::begin(labels), std::end(labels),
                      std::begin(other.labels)) &&
           bar_max == other.bar_max && bar_value == other.bar_value;
  }
};

Shown Look(const glossmill::TForm30& form) {
  Shown shown;
  const QLabel* labels[] = {form.Label1, form.Label2, form.Label3, form.Label4};
  for (int i = 0; i < 4; ++i) shown.labels[i] = labels[i]->text();
  shown.bar_max = form.ProgressBar1->maximum();
  shown.bar_value = form.ProgressBar1->value();
  return shown;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: window_progress FILE [CLOSE_AT]\n");
    return 2;
  }
  const std::string path = argv[1];
  const double close_at = argc == 3 ? std::atof(argv[2]) : -1;
  glossmill::UseOffscreenWithoutDisplay();
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  glossmill::TForm30 form;
  std::string message;
  glossmill::PrepareScriptedRuns(form, path, message, 100);

  QElapsedTimer clock;
  Shown last = Look(form);
  qint64 last_update = 0;  // nanoseconds since the click
  qint64 longest_gap = 0;
  qint64 first_update = -1;
  qint64 closed_at = -1;
  long updates = 0;
  // A timer rather than a posted call per event delivery: the run pumps
  // events once per block, and a posted call each time would slow it
  // down; the window looks for timers once per millisecond.
  QTimer watch;
  watch.setTimerType(Qt::PreciseTimer);
  watch.setInterval(1);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (!form.RunGoing()) return;
    const qint64 now = clock.nsecsElapsed();
    const Shown shown = Look(form);
    if (!(shown == last)) {
      last = shown;
      ++updates;
      if (first_update < 0) first_update = now;
      longest_gap = std::max(longest_gap, now - last_update);
      last_update = now;
    }
    if (close_at >= 0 && closed_at < 0 && now >= close_at * 1e9) {
      closed_at = clock.nsecsElapsed();
      form.close();
    }
  });
  watch.start();

  clock.start();
  form.Button1Click();
  const qint64 end = clock.nsecsElapsed();
  longest_gap = std::max(longest_gap, end - last_update);

  std::printf("seconds=%.6f updates=%ld longest_gap=%.6f first_update=%.6f",
              end / 1e9, updates, longest_gap / 1e9, first_update / 1e9);
  if (close_at >= 0) {
    if (closed_at < 0) {
      std::printf(" close_latency=-1 closed=0");
    } else {
      std::printf(" close_latency=%.6f closed=%d", (end - closed_at) / 1e9,
                  form.isVisible() ? 0 : 1);
    }
  } else if (!message.empty() || form.LastLogLine() != "Done...") {
    std::printf("\n");
    std::fprintf(stderr,
                 "window_progress: the run did not reach its summary%s%s\n",
                 message.empty() ? "" : ": ", message.c_str());
    return 1;
  }
  std::printf("\n");
  return 0;
}
