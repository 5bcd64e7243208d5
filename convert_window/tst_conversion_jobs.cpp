// ConversionJobs without a window: conversions and their signals, a Stop
// that ends the running one and the queued ones unread, the metadata and
// look-up reads, and their failures.
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <string>

#include "convert_window/conversion_jobs.h"
#include "testing/glossary_builder.h"

namespace gt = glossmill::testing;
using glossmill::ConversionJobs;
using glossmill::ConversionResult;
using glossmill::GlossaryFacts;

namespace {

// QTRY macros poll until their condition holds, so this only bounds how long a failing test waits.
constexpr int kLong = 60000;  // a bound for a QTRY, never a pause

// A BGL byte string with a title block and `entries` entries "w0", "w1"…, each with the alternate
// word+"s" and a definition padded with `padding` dots. For example, entries=2 gives w0/w0s and
// w1/w1s.
std::string Glossary(const std::string& title, int entries, int padding = 0) {
  std::string stream = "F" + gt::InfoBlock(0x01, title);
  for (int i = 0; i < entries; ++i) {
    const std::string word = "w" + std::to_string(i);
    stream += gt::Block(0x01, gt::EntryPayload(
                                  word, "of " + word + std::string(padding, '.'),
                                  {word + "s"}));
  }
  return gt::BglFile(gt::GzipMember(stream));
}

}  // namespace

class TestConversionJobs : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  // Files land in dir_, which lives as long as the test object. The data rows of `facts` reuse and
  // overwrite "facts.bgl".
  std::string Write(const char* name, const std::string& bytes) {
    const std::string path = dir_.filePath(name).toStdString();
    gt::WriteFile(path, bytes);
    return path;
  }

 private slots:
  // Uses two workers. With an empty output folder the output goes beside the input, so a.bgl gives
  // a.tab in dir_. A file that is not a glossary still gets both signals, with status 1 and a
  // failure text.
  void conversions() {
    ConversionJobs jobs(2);
    QSignalSpy converted(&jobs, &ConversionJobs::converted);
    QSignalSpy started(&jobs, &ConversionJobs::conversionStarted);
    jobs.Convert(1, {Write("a.bgl", Glossary("A", 3)), "tab", "", {}});
    jobs.Convert(2, {Write("b.bgl", "no glossary"), "tab", "", {}});
    QTRY_COMPARE_WITH_TIMEOUT(converted.count(), 2, kLong);
    QCOMPARE(started.count(), 2);
    QCOMPARE(jobs.Pending(), 0);
    for (const QList<QVariant>& signal : converted) {
      const int id = signal[0].toInt();
      const auto result = signal[1].value<ConversionResult>();
      if (id == 1) {
        QCOMPARE(result.status, 0);
        QCOMPARE(result.entries, uint64_t(3));
        QCOMPARE(QString::fromStdString(result.output), dir_.filePath("a.tab"));
      } else {
        QCOMPARE(id, 2);
        QCOMPARE(result.status, 1);
        QVERIFY(!result.failure.empty());
      }
    }
  }

  // With one worker: the first conversion held at its first progress until
  // Stop, the second still queued. Both end stopped; the second never
  // begins, and nothing is written.
  void stopEndsRunningAndQueued() {
    QTemporaryDir out;
    ConversionJobs jobs(1);
    std::atomic<bool> held{false};
    const int generation = jobs.Generation();
    // DirectConnection runs the handler on the worker thread. At the first progress report that is
    // not final, the handler spins until Generation changes, which is the sign that Stop took
    // effect. held.exchange lets only that first call block.
    connect(
        &jobs, &ConversionJobs::progress, &jobs,
        [&](int, quint64 done, quint64 total) {
          if (held.exchange(true) || done == total) return;
          while (jobs.Generation() == generation) QThread::yieldCurrentThread();
        },
        Qt::DirectConnection);
    QSignalSpy converted(&jobs, &ConversionJobs::converted);
    QSignalSpy started(&jobs, &ConversionJobs::conversionStarted);
    // 100000 padded entries make a conversion long enough to report progress before it finishes.
    const std::string large = Write("large.bgl", Glossary("L", 100000, 200));
    jobs.Convert(1, {large, "stardict", out.path().toStdString(), {}});
    jobs.Convert(2, {large, "tab", out.path().toStdString(), {}});
    QTRY_VERIFY_WITH_TIMEOUT(held.load(), kLong);
    // Pending counts both the held conversion and the queued one.
    QCOMPARE(jobs.Pending(), 2);
    jobs.Stop();
    QTRY_COMPARE_WITH_TIMEOUT(converted.count(), 2, kLong);
    // Only one start signal: the queued conversion ended stopped without ever beginning.
    QCOMPARE(started.count(), 1);
    for (const QList<QVariant>& signal : converted) {
      const auto result = signal[1].value<ConversionResult>();
      QVERIFY(result.interrupted);
      QCOMPARE(result.status, 130);
    }
    // The listing includes hidden names, so partial or staging output would show up here.
    QCOMPARE(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden |
                                        QDir::NoDotAndDotDot),
             QStringList());
    // A conversion queued after the stop runs.
    jobs.Convert(3, {Write("small.bgl", Glossary("S", 2)), "tab",
                     out.path().toStdString(), {}});
    // Conversions queued after Stop run normally and succeed.
    QTRY_COMPARE_WITH_TIMEOUT(converted.count(), 3, kLong);
    QCOMPARE(converted[2][1].value<ConversionResult>().status, 0);
  }

  // A file that is not a glossary still ends with `read` true, an empty title and 0 entries, plus
  // a failure text.
  void facts_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("entries");
    QTest::addColumn<bool>("fails");
    QTest::newRow("a glossary")
        << QByteArray::fromStdString(Glossary("Words", 7)) << "Words" << 7
        << false;
    QTest::newRow("no glossary") << QByteArray("nothing of the kind") << ""
                                 << 0 << true;
  }

  void facts() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, title);
    QFETCH(int, entries);
    QFETCH(bool, fails);
    ConversionJobs jobs;
    QSignalSpy read(&jobs, &ConversionJobs::factsRead);
    const std::string path = Write("facts.bgl", bytes.toStdString());
    jobs.ReadFacts(5, path);
    QTRY_COMPARE_WITH_TIMEOUT(read.count(), 1, kLong);
    QCOMPARE(read[0][0].toInt(), 5);
    const auto facts = read[0][1].value<GlossaryFacts>();
    QVERIFY(facts.read);
    QCOMPARE(QString::fromStdString(facts.title), title);
    QCOMPARE(facts.entries, uint64_t(entries));
    QCOMPARE(!facts.failure.empty(), fails);
    if (fails) {
      // The failure text begins with the glossary's path.
      QVERIFY(QString::fromStdString(facts.failure)
                  .startsWith(QString::fromStdString(path)));
    } else {
      // The description's first line is the title line, worded as DescriptionLines words it.
      QVERIFY(!facts.description.empty());
      QCOMPARE(QString::fromStdString(facts.description.front()),
               "title: " + title);
    }
  }

  // indexRead carries the id, the shared index and an error text. A bad file gives a null index
  // and an error naming the file.
  void index() {
    ConversionJobs jobs;
    QSignalSpy read(&jobs, &ConversionJobs::indexRead);
    jobs.ReadIndex(1, Write("i.bgl", Glossary("I", 4)));
    jobs.ReadIndex(2, Write("bad.bgl", "not one"));
    QTRY_COMPARE_WITH_TIMEOUT(read.count(), 2, kLong);
    for (const QList<QVariant>& signal : read) {
      const auto index =
          signal[1].value<std::shared_ptr<const glossmill::LookupIndex>>();
      if (signal[0].toInt() == 1) {
        QVERIFY(index != nullptr);
        QCOMPARE(index->EntryCount(), size_t(4));
        // "W1" folds to match w1 and w1s. With only w0 to w3 present there is no w10, so exactly
        // 2.
        QCOMPARE(index->Find("W1", 10).size(), size_t(2));
        QVERIFY(signal[2].toString().isEmpty());
      } else {
        QVERIFY(index == nullptr);
        QVERIFY(signal[2].toString().contains("bad.bgl"));
      }
    }
  }
};

// The GUI-less main runs a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestConversionJobs)
#include "tst_conversion_jobs.moc"
