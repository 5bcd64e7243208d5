// Runs the built glossmill program as its own process: help, version and
// usage errors need no display, and with no display it says so in one line
// and exits 1 instead of the toolkit aborting.
#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest>
#include <string>

#include "app/window/window_command.h"
#include "testing/glossary_builder.h"

namespace gt = glossmill::testing;

// Each data row runs the program once in a fresh temporary directory holding a words.bgl file, so
// the final listing shows whether that run unpacked anything.
class TestWindowMain : public QObject {
  Q_OBJECT

 private:
  // The defaults of -1 and CrashExit stay when the process fails to start or finish, so the
  // NormalExit check then fails.
  struct Result {
    int status = -1;
    QProcess::ExitStatus exit = QProcess::CrashExit;
    QByteArray out;
    QByteArray err;
  };

  // Runs glossmill with `args` in `dir` and an environment holding only
  // PATH and HOME plus `extra` (NAME=VALUE).
  static Result Run(const QStringList& args, const QString& dir,
                    const QStringList& extra = {}) {
    // The environment starts empty instead of from the system's, so DISPLAY, WAYLAND_DISPLAY and
    // QT_QPA_PLATFORM are unset unless a row passes them; the "no display" rows rely on that.
    QProcessEnvironment environment;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"PATH", "HOME"}) {
      environment.insert(name, system.value(name));
    }
    for (const QString& pair : extra) {
      // section splits at the first '=' only: "DISPLAY=:97" gives the name DISPLAY and the value
      // ":97", and "DISPLAY=" sets DISPLAY to an empty value.
      environment.insert(pair.section('=', 0, 0), pair.section('=', 1));
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(dir);
    // QStringLiteral takes the macro as a literal, so GLOSSMILL_WINDOW_PATH must expand to a
    // string literal.
    process.start(QStringLiteral(GLOSSMILL_WINDOW_PATH), args);
    Result result;
    // A timeout of -1 waits without limit; a hung program hangs the test.
    if (!process.waitForStarted(-1) || !process.waitForFinished(-1)) {
      return result;
    }
    result.status = process.exitCode();
    result.exit = process.exitStatus();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
  }

 private slots:
  void withoutADisplay_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err_start");
    QTest::addColumn<int>("err_lines");
    // stdout must equal these bytes exactly, with nothing before or after.
    const QByteArray help = glossmill::WindowHelpText();
    const QByteArray version =
        QByteArray::fromStdString(glossmill::WindowVersionText());
    // Only the start of stderr is checked, and err_lines of 1 allows just this one line.
    const QByteArray no_display = "glossmill: no display to show the window";
    QTest::newRow("--help") << QStringList{"--help"} << QStringList{} << 0
                            << help << QByteArray() << 0;
    QTest::newRow("-h with a file")
        << QStringList{"words.bgl", "-h"} << QStringList{} << 0 << help
        << QByteArray() << 0;
    // A display that cannot be reached is not asked for by --help.
    QTest::newRow("--help, unreachable display")
        << QStringList{"--help"} << QStringList{"DISPLAY=:97"} << 0 << help
        << QByteArray() << 0;
    QTest::newRow("--version") << QStringList{"--version"} << QStringList{} << 0
                               << version << QByteArray() << 0;
    QTest::newRow("no display") << QStringList{} << QStringList{} << 1
                                << QByteArray() << no_display << 1;
    QTest::newRow("no display, a file")
        << QStringList{"words.bgl"} << QStringList{} << 1 << QByteArray()
        << no_display << 1;
    // Variables that are set but empty must still count as no display.
    QTest::newRow("empty display variables")
        << QStringList{"words.bgl"}
        << QStringList{"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="} << 1
        << QByteArray() << no_display << 1;
    // Usage errors exit with 2, and err_lines of 2 means one more line follows the quoted message.
    QTest::newRow("unknown option")
        << QStringList{"--bogus"} << QStringList{} << 2 << QByteArray()
        << QByteArray("glossmill: unknown option '--bogus'\n") << 2;
    QTest::newRow("two files")
        << QStringList{"a.bgl", "b.bgl"} << QStringList{} << 2 << QByteArray()
        << QByteArray("glossmill: only one FILE can be opened\n") << 2;
  }

  void withoutADisplay() {
    QFETCH(QStringList, args);
    QFETCH(QStringList, environment);
    QFETCH(int, status);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err_start);
    QFETCH(int, err_lines);
    gt::TempDir dir;
    gt::WriteFile(dir.File("words.bgl"), "not looked at");
    const Result result =
        Run(args, QString::fromStdString(dir.path()), environment);
    QCOMPARE(result.exit, QProcess::NormalExit);
    QCOMPARE(result.status, status);
    QCOMPARE(result.out, out);
    // err_start is only a prefix; on failure the whole of stderr is printed.
    QVERIFY2(result.err.startsWith(err_start), result.err.constData());
    // Counting newlines together with the trailing-newline check fixes the exact number of lines.
    QCOMPARE(int(result.err.count('\n')), err_lines);
    QVERIFY(result.err.isEmpty() || result.err.endsWith('\n'));
    // Nothing was unpacked.
    QCOMPARE(gt::ListDir(dir.path()), std::vector<std::string>{"words.bgl"});
  }
};

// The test process itself needs no display; only the program it starts would.
QTEST_GUILESS_MAIN(TestWindowMain)
#include "tst_window_main.moc"
