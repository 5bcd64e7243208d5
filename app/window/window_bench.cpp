// glossmill-window-bench: times whole unpack runs through the real window.
//
//   glossmill-window-bench make-glossary ENTRIES OUT.bgl [realistic]
//       writes a generated glossary of ENTRIES entries (and two attached
//       files) to OUT.bgl: definitions of 60 to 600 bytes mostly, or, with
//       "realistic", about 50 bytes per block as large real glossaries.
//   glossmill-window-bench run FILE [RUNS]
//       shows the window and performs RUNS runs (default 1) on FILE from
//       "Open BGL", the file pick answered by the program; prints the time
//       of each run, the events pumped, and how long a 10 ms timer had to
//       wait at most during the walk (the window's responsiveness).
//   glossmill-window-bench log LINES [RUNS]
//       shows the window and adds LINES lines as a damaged stretch logs
//       them ("ERROR ->>> Current ReadPoint INVALID: XX - AbsPos: XXXXXX",
//       one event pump each), then shows them; prints the time per line
//       with and without the log, and the memory the lines took.
//
// The platform is the environment's (QT_QPA_PLATFORM, or an X display);
// without a display the offscreen platform is used. A benchmark, not a
// test: nothing is checked but that the run reached its summary.
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/window/form30.h"
#include "app/window/window_driver.h"
#include "base/hex_text.h"
#include "testing/glossary_builder.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: glossmill-window-bench make-glossary ENTRIES OUT.bgl "
               "[realistic]\n"
               "       glossmill-window-bench run FILE [RUNS]\n"
               "       glossmill-window-bench log LINES [RUNS]\n");
  return 2;
}

int MakeGlossary(int entries, const std::string& path, bool realistic) {
  glossmill::testing::GeneratedGlossary spec;
  spec.entries = entries;
  spec.realistic = realistic;
  const std::string data = glossmill::testing::GenerateBlockStream(spec);
  glossmill::testing::WriteFile(
      path, glossmill::testing::BglFile(glossmill::testing::GzipMember(data)));
  std::printf("%s: %d entries, %zu bytes decompressed\n", path.c_str(), entries,
              data.size());
  return 0;
}

// The process's peak resident memory in bytes.
long PeakMemory() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss * 1024L;
}

int Log(int argc, char** argv, int lines, int runs) {
  glossmill::UseOffscreenWithoutDisplay();
  QApplication application(argc, argv);
  glossmill::TForm30 form;
  form.show();
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 200) QCoreApplication::processEvents();

  const std::string head = "ERROR ->>> Current ReadPoint INVALID: ";
  std::string line;
  for (int run = 1; run <= runs; ++run) {
    // The same steps without the log first: what the lines add is the
    // difference.
    for (const bool log : {false, true}) {
      form.ClearLog();
      const long memory_before = PeakMemory();
      QElapsedTimer clock;
      clock.start();
      for (int i = 0; i < lines; ++i) {
        line = head;
        glossmill::AppendHexText(line, static_cast<uint8_t>(i * 37));
        line += " - AbsPos: ";
        glossmill::AppendHexText(line, int64_t{0x123456} + i);
        if (log) form.AddLogLine(line);
        form.PumpEvents();
      }
      form.ShowPendingUpdates();
      const qint64 nanoseconds = clock.nsecsElapsed();
      std::printf("log run %d, %s: %d lines, %.3f s, %.1f ns per line", run,
                  log ? "logged" : "not logged", lines, nanoseconds / 1e9,
                  static_cast<double>(nanoseconds) / lines);
      if (log) {
        std::printf(", peak memory +%.1f bytes per line",
                    static_cast<double>(PeakMemory() - memory_before) / lines);
      }
      std::printf("\n");
    }
    if (form.LastLogLine() != line) return 1;
  }
  return 0;
}

int Run(int argc, char** argv, const std::string& path, int runs) {
  glossmill::UseOffscreenWithoutDisplay();
  QApplication application(argc, argv);
  glossmill::TForm30 form;
  std::string failure;
  glossmill::PrepareScriptedRuns(form, path, failure, 200);

  // A 10 ms timer stands for the user: the longest gap between its ticks
  // once the walk pumps events is how long the window can keep one waiting.
  QElapsedTimer clock;
  qint64 last_tick = -1;
  qint64 longest_gap = 0;
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    if (last_tick >= 0 && now - last_tick > longest_gap) {
      longest_gap = now - last_tick;
    }
    last_tick = now;
  });

  int status = 0;
  for (int i = 1; i <= runs; ++i) {
    last_tick = -1;
    longest_gap = 0;
    failure.clear();
    const int64_t pumps_before = form.PumpCount();
    ticker.start(10);
    clock.start();
    form.Button1Click();
    const qint64 elapsed = clock.elapsed();
    ticker.stop();
    const std::vector<std::string> log = form.LogLines();
    const bool done = !log.empty() && log.back() == "Done...";
    std::printf(
        "window run %d: %.3f s, %lld events pumped, %s, longest wait of a "
        "10 ms timer during the walk %lld ms%s%s\n",
        i, static_cast<double>(elapsed) / 1000.0,
        static_cast<long long>(form.PumpCount() - pumps_before),
        log.size() >= 2 ? log[log.size() - 2].c_str() : "no summary",
        static_cast<long long>(longest_gap),
        failure.empty() ? "" : ", shown: ", failure.c_str());
    if (!done) status = 1;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  if (command == "make-glossary" && (argc == 4 || argc == 5)) {
    const bool realistic = argc == 5 && std::string(argv[4]) == "realistic";
    if (argc == 5 && !realistic) return Usage();
    return MakeGlossary(std::atoi(argv[2]), argv[3], realistic);
  }
  if (command == "log" && (argc == 3 || argc == 4)) {
    const int lines = std::atoi(argv[2]);
    const int runs = argc == 4 ? std::atoi(argv[3]) : 1;
    if (lines < 1 || runs < 1) return Usage();
    return Log(argc, argv, lines, runs);
  }
  if (command == "run" && (argc == 3 || argc == 4)) {
    const int runs = argc == 4 ? std::atoi(argv[3]) : 1;
    if (runs < 1) return Usage();
    return Run(argc, argv, argv[2], runs);
  }
  return Usage();
}
