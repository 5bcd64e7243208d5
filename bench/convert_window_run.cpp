// convert_window_run OUT FILE...: one conversion of FILEs to StarDict
// through the real converter window, for the whole-run benchmark
// (bench/whole_runs.py).
//
// Opens glossmill-convert's window (offscreen unless the environment names
// a platform or a display), adds the FILEs and waits until their rows are
// read, as a user does before converting, then ticks StarDict alone, sends
// the outputs to the folder OUT and clicks Convert. A timer probe fires
// every 10 ms on the window's thread while the conversions go. Prints
//   seconds=S longest_gap=G gap_end=E converted=N failed=F
// S: from the click to the summary; G: the longest time between two of the
// probe's ticks (or from the click to the first, or the last to the end):
// how long the event loop was kept from its events, E when that gap ended
// (seconds after the click); N and F: the rows
// converted and those that failed. Exits 1 when any failed. The settings
// of the window go to a temporary folder, not the user's.
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "convert_window/convert_window.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: convert_window_run OUT FILE...\n");
    return 2;
  }
  if (std::getenv("QT_QPA_PLATFORM") == nullptr &&
      std::getenv("DISPLAY") == nullptr &&
      std::getenv("WAYLAND_DISPLAY") == nullptr) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication application(argc, argv);
  QTemporaryDir settings;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                     settings.path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                     settings.path());
  const QString out = QString::fromLocal8Bit(argv[1]);
  QStringList files;
  for (int i = 2; i < argc; ++i) files << QString::fromLocal8Bit(argv[i]);

  glossmill::ConvertWindow window;
  window.show();
  {
    // The rows' metadata first: the click comes after them.
    QEventLoop read;
    int shown = 0;
    QObject::connect(&window, &glossmill::ConvertWindow::factsShown, &read,
                     [&] {
                       if (++shown == files.size()) read.quit();
                     });
    window.AddPaths(files);
    if (static_cast<int>(window.Rows().size()) != files.size()) {
      std::fprintf(stderr, "convert_window_run: not every file was added\n");
      return 1;
    }
    read.exec();
  }
  for (auto& [name, box] : window.format_boxes) {
    box->setChecked(name == QStringLiteral("stardict"));
  }
  window.folder_button->setChecked(true);
  window.folder_edit->setText(out);

  QElapsedTimer clock;
  qint64 last_tick = 0;
  qint64 longest_gap = 0;
  qint64 gap_end = 0;  // when the longest gap ended
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  probe.setInterval(10);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    if (now - last_tick > longest_gap) {
      longest_gap = now - last_tick;
      gap_end = now;
    }
    last_tick = now;
  });
  QEventLoop converting;
  bool finished = false;  // the signal may come within the click
  QObject::connect(&window, &glossmill::ConvertWindow::conversionsFinished,
                   &converting, [&] {
                     finished = true;
                     converting.quit();
                   });
  clock.start();
  probe.start();
  window.convert_button->click();
  if (!finished) converting.exec();
  const qint64 end = clock.nsecsElapsed();
  probe.stop();
  if (end - last_tick > longest_gap) {
    longest_gap = end - last_tick;
    gap_end = end;
  }

  int converted = 0;
  int failed = 0;
  for (const glossmill::GlossaryRow& row : window.Rows()) {
    bool row_failed = row.runs.empty();
    for (const glossmill::FormatRun& run : row.runs) {
      if (run.result.status == 1 || run.result.interrupted) row_failed = true;
      if (!run.result.failure.empty()) {
        std::fprintf(stderr, "convert_window_run: %s\n",
                     run.result.failure.c_str());
      }
    }
    ++(row_failed ? failed : converted);
  }
  std::printf(
      "seconds=%.6f longest_gap=%.6f gap_end=%.6f converted=%d failed=%d\n",
      end / 1e9, longest_gap / 1e9, gap_end / 1e9, converted, failed);
  return failed == 0 ? 0 : 1;
}
