// The converter window through its widgets and slots: adding glossaries
// (the dialog's slot, a drop of files and folders, the command line), the
// icon, title and entry count of a row, conversions with their results
// and summary line, Stop and closing during a conversion, the choices
// remembered, the look-up and its preview, "Show in folder" and "Add to
// dictionary programs". Run on the offscreen platform; under xcb it also
// takes the screenshot of the README.
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

#include "convert_window/convert_window.h"
#include "testing/glossary_builder.h"
#include "writers/writer_factory.h"

namespace gt = glossmill::testing;
using glossmill::ConvertWindow;
using glossmill::FormatRun;

namespace {

// How long a QTRY waits at most for a conversion of a test glossary: a
// bound, never a pause.
constexpr int kLong = 60000;

std::string Title(const std::string& title) {
  return gt::InfoBlock(0x01, title);
}

// `bytes` of an image `format` ("ICO", "PNG") of one colour.
std::string ImageBytes(const char* format, QColor colour) {
  // A 16 by 16 image, so the tests can read the colour back from its middle pixel (8, 8), as
  // iconAndTitle and lookup do.
  QImage image(16, 16, QImage::Format_ARGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  // The QBuffer writes straight into `bytes`, and QImage::save encodes through Qt's image plugin
  // for `format`; the result is the encoded file, not raw pixels.
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes.toStdString();
}

// A glossary titled `title` of `entries` entries "wordN", "wordNs" their
// alternates, and, when `icon` is given, that icon; its languages by their
// index (0 English, 1 French), when not negative.
std::string SmallGlossary(const std::string& title, int entries,
                          const std::string& icon = "", int source = -1,
                          int target = -1) {
  // The stream is "F", the title block, an optional icon block, then the two language indexes as
  // 4-byte big-endian values. For example, SmallGlossary("One", 3) holds word0, word1 and word2
  // with alternates word0s, word1s and word2s, so its entries and alternates are both 3, as
  // conversionOfTwo expects.
  std::string stream = "F" + Title(title);
  if (!icon.empty()) stream += gt::InfoBlock(0x0B, icon);
  if (source >= 0) stream += gt::InfoBlock(0x07, gt::BigEndian(source, 4));
  if (target >= 0) stream += gt::InfoBlock(0x08, gt::BigEndian(target, 4));
  for (int i = 0; i < entries; ++i) {
    const std::string word = "word" + std::to_string(i);
    stream += gt::Block(0x01, gt::EntryPayload(word, "meaning of " + word,
                                               {word + "s"}));
  }
  // The whole stream becomes one gzip member, which gt::BglFile then wraps. Every generated
  // glossary goes through this same pair of builder calls.
  return gt::BglFile(gt::GzipMember(stream + gt::Block(0x44, "")));
}

// Large enough that the conversion tells its progress while it reads the
// entries (at least 4 MiB apart).
std::string LargeGlossary(int entries) {
  // Each definition carries 200 padding dots, so the 100000 entries used by stopDuringConversion
  // add about 20 MB of padding alone.
  std::string stream = "F" + Title("Large");
  for (int i = 0; i < entries; ++i) {
    const std::string word = "w" + std::to_string(i);
    stream += gt::Block(0x01, gt::EntryPayload(word, "definition of " + word +
                                                         std::string(200, '.'),
                                               {word + "s"}));
  }
  return gt::BglFile(gt::GzipMember(stream));
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Every file under `folder`, by its path below it, with its bytes.
QMap<QString, QByteArray> FilesUnder(const QString& folder) {
  // QMap keeps its keys sorted, so two trees whose files were listed in a different order still
  // compare equal by keys().
  QMap<QString, QByteArray> files;
  // QDir::Hidden takes in dot files as well, so a hidden file written by one side only makes the
  // key lists differ.
  QDirIterator it(folder, QDir::Files | QDir::Hidden,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile file(path);
    // A file that cannot be opened is left out of the map, not stored with empty bytes.
    if (!file.open(QIODevice::ReadOnly)) continue;
    // Keys are paths relative to `folder`, so trees written under "window" and "cli" can be
    // compared key by key.
    files.insert(QDir(folder).relativeFilePath(path), file.readAll());
  }
  return files;
}

// Catches what QDesktopServices::openUrl opens.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  // Every URL passed to open, in order; showInFolder expects exactly one.
  QList<QUrl> urls;
 public slots:
  // QDesktopServices::setUrlHandler names this method by the string "open", so it must be a slot
  // of a Q_OBJECT class to be found.
  void open(const QUrl& url) { urls << url; }
};

// Clicks `button` of the next message box that shows, whenever it does;
// counts the boxes answered.
class BoxAnswerer : public QObject {
 public:
  explicit BoxAnswerer(QMessageBox::StandardButton button) : button_(button) {
    // An interval of 0 fires whenever the event loop is idle, which includes the nested loop a
    // message box runs while it is modal.
    timer_.setInterval(0);
    connect(&timer_, &QTimer::timeout, this, [this] {
      // On ticks with no modal message box the lambda returns at once, so the answerer can sit
      // waiting until a box appears.
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      // The text is kept before the click, because clicking closes the box.
      text = box->text();
      ++answered;
      // Clicking the chosen button ends the box's nested loop, which returns control to the code
      // that opened it.
      box->button(button_)->click();
    });
    timer_.start();
  }
  // Boxes answered so far; 0 shows that no question was asked at all.
  int answered = 0;
  QString text;

 private:
  QMessageBox::StandardButton button_;
  QTimer timer_;
};

}  // namespace

// init gives each test function its own temporary folder and a fresh window, and cleanup destroys
// the window, so no rows, jobs or selection carry over between tests.
class TestConvertWindow : public QObject {
  Q_OBJECT

 private:
  // Replaced in every init; the old QTemporaryDir removes its folder when it is destroyed.
  std::unique_ptr<QTemporaryDir> dir_;
  // Reset in cleanup and replaced twice within settingsRemembered to read the saved settings back.
  std::unique_ptr<ConvertWindow> window_;

  QString Path(const QString& name) const { return dir_->filePath(name); }
  // Write creates missing parent folders first, so names such as "tree/sub/deeper/d.bgl" work, and
  // it returns the absolute path that is then given to AddPaths.
  QString Write(const QString& name, const std::string& bytes) const {
    const QString path = Path(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    gt::WriteFile(path.toStdString(), bytes);
    return path;
  }
  // Waits until every row's metadata are read.
  bool AllRead() const {
    // Rows are read asynchronously, so callers poll this through QTRY_VERIFY. A table with no rows
    // counts as read.
    for (const auto& row : window_->Rows()) {
      if (!row.facts.read) return false;
    }
    return true;
  }
  void Tick(const QStringList& formats) {
    // Every box is set, including unchecking those not named, so formats remembered from an
    // earlier window do not leak into the conversion. Names with no box are ignored.
    for (auto& [name, box] : window_->format_boxes) {
      box->setChecked(formats.contains(name));
    }
  }
  // Converts every row to `formats` in `out` and waits for the end.
  void ConvertAll(const QStringList& formats, const QString& out) {
    Tick(formats);
    // A failing QVERIFY or QTRY here only returns from this helper; the test is still marked
    // failed, but the caller goes on.
    QVERIFY(QDir().mkpath(out));
    window_->folder_button->setChecked(true);
    window_->folder_edit->setText(out);
    // The spy is created before the click, so a finish signalled at once is still counted.
    QSignalSpy finished(window_.get(), &ConvertWindow::conversionsFinished);
    QVERIFY(window_->convert_button->isEnabled());
    window_->convert_button->click();
    // Exactly one conversionsFinished is expected for the whole batch, not one per row or per
    // format.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kLong);
  }
  void Select(int row) {
    // Selecting a row is what makes the window build that row's look-up index; the callers then
    // wait for IndexOf to return non-null.
    window_->table->selectRow(row);
    QCOMPARE(window_->table->currentRow(), row);
  }

 private slots:
  // Runs once, before any init.
  void initTestCase() {
    // Settings go to a folder of the test's own.
    static QTemporaryDir settings;
    // Both formats are redirected, so the settings land here whichever format QSettings uses on
    // the platform.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       settings.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       settings.path());
  }

  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // The window reads its saved choices when it is constructed, so clearing must come before
    // make_unique; settingsRemembered relies on the same order the other way round.
    QSettings(QStringLiteral("Glossmill"), QStringLiteral("glossmill-convert"))
        .clear();
    window_ = std::make_unique<ConvertWindow>();
    // Shown so that drag events and a real window size apply, as they would for a user.
    window_->show();
  }

  // Only the window is reset here; dir_ stays until the next init replaces it.
  void cleanup() { window_.reset(); }

  void addingFiles_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("dialog, several at once, any case")
        << "dialog" << QStringList{"a.bgl", "B.BGL"}
        << QStringList{"a.bgl", "B.BGL"};
    // The folder is searched through and the .txt file skipped. The extension matches in any case
    // ("c.Bgl"), and rows follow the order given: the folder's files first, then a.bgl.
    QTest::newRow("drop of a folder, searched through, and a file")
        << "drop" << QStringList{"tree", "a.bgl"}
        << QStringList{"tree/sub/c.Bgl", "tree/sub/deeper/d.bgl", "a.bgl"};
    // "--" is passed through unchanged, not turned into a path. FilesOfArguments must drop it and
    // expand the folder to its one glossary.
    QTest::newRow("command line, after --")
        << "command line" << QStringList{"--", "B.BGL", "tree/sub/deeper"}
        << QStringList{"B.BGL", "tree/sub/deeper/d.bgl"};
  }

  void addingFiles() {
    QFETCH(QString, how);
    QFETCH(QStringList, given);
    QFETCH(QStringList, expected);
    Write("a.bgl", SmallGlossary("Alpha", 1));
    Write("B.BGL", SmallGlossary("Beta", 2));
    Write("tree/sub/c.Bgl", SmallGlossary("Gamma", 3));
    Write("tree/sub/deeper/d.bgl", SmallGlossary("Delta", 4));
    Write("tree/notes.txt", "not a glossary");
    QStringList paths;
    for (const QString& name : given) {
      // Only real names become absolute paths; "--" stays literal for the command-line row.
      paths << (name == "--" ? name : Path(name));
    }
    if (how == "dialog") {
      window_->AddPaths(paths);
    } else if (how == "drop") {
      QMimeData data;
      QList<QUrl> urls;
      for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
      data.setUrls(urls);
      // The enter event must be accepted first, or the window would not take the drop. Both events
      // are sent directly, without a real drag.
      QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data,
                            Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(window_.get(), &enter);
      QVERIFY(enter.isAccepted());
      QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                      Qt::NoModifier);
      QApplication::sendEvent(window_.get(), &drop);
      QVERIFY(drop.isAccepted());
    } else {
      window_->AddPaths(glossmill::FilesOfArguments(paths));
    }
    // Rows are counted at once, because AddPaths adds them synchronously while their metadata are
    // read later.
    QCOMPARE(window_->table->rowCount(), expected.size());
    QTRY_VERIFY_WITH_TIMEOUT(AllRead(), kLong);
    for (int row = 0; row < expected.size(); ++row) {
      QCOMPARE(Q(window_->Rows()[row].path), Path(expected[row]));
      // Maps a base name to the entry count it was written with above: "a" gives 1, "B" 2, "c" 3
      // and anything else ("d") 4. For "tree/sub/c.Bgl", baseName is "c", so 3.
      const int entries = QFileInfo(expected[row]).baseName() == "a"   ? 1
                          : QFileInfo(expected[row]).baseName() == "B" ? 2
                          : QFileInfo(expected[row]).baseName() == "c" ? 3
                                                                        : 4;
      QCOMPARE(window_->table->item(row, ConvertWindow::kEntries)->text(),
               QString::number(entries));
      QCOMPARE(window_->table->item(row, ConvertWindow::kState)->text(),
               QStringLiteral("ready"));
    }
    // Adding the same again adds nothing.
    window_->AddPaths({Path(expected[0])});
    // Re-adding the path of the first expected row leaves the row count unchanged.
    QCOMPARE(window_->table->rowCount(), expected.size());
  }

  // The glossary's own icon, read from its metadata; a generic one else.
  void iconAndTitle() {
    const QColor red(255, 0, 0);
    // The first glossary has a red icon and languages 0 and 1; the second has neither.
    window_->AddPaths({Write("iconic.bgl",
                             SmallGlossary("With Icon", 2,
                                           ImageBytes("ICO", red), 0, 1)),
                       Write("plain.bgl", SmallGlossary("Without", 1))});
    QTRY_VERIFY_WITH_TIMEOUT(AllRead(), kLong);
    QTableWidgetItem* iconic = window_->table->item(0, ConvertWindow::kTitle);
    QTableWidgetItem* plain = window_->table->item(1, ConvertWindow::kTitle);
    QCOMPARE(iconic->text(), QStringLiteral("With Icon"));
    QCOMPARE(plain->text(), QStringLiteral("Without"));
    // The language indexes 0 and 1 appear as names joined by an arrow, and the glossary without
    // them leaves the cell empty.
    QCOMPARE(window_->table->item(0, ConvertWindow::kLanguages)->text(),
             QStringLiteral("English \u2192 French"));
    QCOMPARE(window_->table->item(1, ConvertWindow::kLanguages)->text(),
             QString());
    const QImage shown = iconic->icon().pixmap(16, 16).toImage();
    // The middle pixel of the drawn icon is the glossary's own red, not a generic one.
    QCOMPARE(QColor(shown.pixel(8, 8)), red);
    QVERIFY(!plain->icon().isNull());
    // The generic icon exists, but it is not red.
    QVERIFY(QColor(plain->icon().pixmap(16, 16).toImage().pixel(8, 8)) != red);
  }

  // Two glossaries to two formats: each row shows its results.
  void conversionOfTwo() {
    window_->AddPaths({Write("one.bgl", SmallGlossary("One", 3)),
                       Write("two.bgl", SmallGlossary("Two", 5))});
    QTRY_VERIFY_WITH_TIMEOUT(AllRead(), kLong);
    const QString out = Path("out");
    QVERIFY(QDir().mkpath(out));
    ConvertAll({"tab", "stardict"}, out);
    // These counts match the SmallGlossary calls above, and with one alternate per entry the
    // alternates equal the entries.
    const int entries[] = {3, 5};
    const char* names[] = {"one", "two"};
    for (int row = 0; row < 2; ++row) {
      const auto& runs = window_->Rows()[row].runs;
      // One run per ticked format; as their outputs show, runs[0] is the tab text run and runs[1]
      // the StarDict run.
      QCOMPARE(runs.size(), size_t(2));
      for (const FormatRun& run : runs) {
        QCOMPARE(run.state, FormatRun::State::kDone);
        QCOMPARE(run.result.status, 0);
        QCOMPARE(run.result.entries, uint64_t(entries[row]));
        QCOMPARE(run.result.alternates, uint64_t(entries[row]));
      }
      QCOMPARE(Q(OutputOf(runs[0])), out + "/" + names[row] + ".tab");
      // StarDict output is a folder named after the glossary's stem, holding stem.ifo.
      QCOMPARE(Q(OutputOf(runs[1])), out + "/" + names[row]);
      QVERIFY(QFileInfo::exists(out + "/" + names[row] + "/" + names[row] + ".ifo"));
      // For row 0 this reads "tab text: 3 entries, 3 alternates, 0 files -> <out>/one.tab;
      // StarDict: 3 entries, 3 alternates, 0 files -> <out>/one".
      const QString expected =
          QString("tab text: %1 entries, %1 alternates, 0 files -> %2.tab; "
                  "StarDict: %1 entries, %1 alternates, 0 files -> %2")
              .arg(entries[row])
              .arg(out + "/" + names[row]);
      QCOMPARE(window_->table->item(row, ConvertWindow::kState)->text(),
               expected);
    }
    // The summary counts runs, not rows: 2 glossaries times 2 formats gives 4.
    QCOMPARE(window_->summary->text(),
             QStringLiteral("4 converted, 0 with warnings, 0 failed"));
    QVERIFY(window_->convert_button->isEnabled());
    // Once finished, Convert is usable again and Stop is not.
    QVERIFY(!window_->stop_button->isEnabled());
  }

  // What the window writes is what `glossmill-cli --to` writes from the
  // same files, byte for byte, for two glossaries to two formats at once.
  void sameBytesAsCommandLine_data() {
    QTest::addColumn<bool>("real");
    QTest::addColumn<QStringList>("formats");
    QTest::newRow("real, StarDict and DSL")
        << true << QStringList{"stardict", "dsl"};
    QTest::newRow("real, tab text and MDict")
        << true << QStringList{"tab", "mdict"};
    QTest::newRow("built, StarDict and JSON Lines")
        << false << QStringList{"stardict", "jsonl"};
  }

  void sameBytesAsCommandLine() {
    QFETCH(bool, real);
    QFETCH(QStringList, formats);
    QStringList files;
    if (real) {
      const std::string corpus = gt::CorpusDir();
      // An empty corpus directory setting skips the row instead of failing it.
      if (corpus.empty()) QSKIP("no real glossaries (GLOSSMILL_CORPUS_DIR)");
      // One with attached files, one with alternates.
      files << Q(corpus) + "/en-currency-tiny.bgl"
            << Q(corpus) + "/en-solar-physics.bgl";
      for (const QString& file : files) {
        if (!QFileInfo::exists(file)) QSKIP(qPrintable(file + " is absent"));
      }
    } else {
      // A glossary with an attached picture referenced from a definition, two alternates and a
      // capitalised headword, so that files, alternates and case all take part in the byte
      // comparison.
      const std::string stream =
          "F" + Title("Fruit") +
          gt::Block(0x01, gt::EntryPayload("apple", "a fruit<img src=\"pic.png\">",
                                           {"apples", "pomme"})) +
          gt::Block(0x12, gt::AttachmentPayload(
                              "pic.png", ImageBytes("PNG", QColor(9, 9, 9)))) +
          gt::Block(0x01, gt::EntryPayload("Apricot", "another fruit"));
      files << Write("fruit.bgl", gt::BglFile(gt::GzipMember(stream)))
            << Write("words.bgl", SmallGlossary("Words", 30, "", 0, 1));
    }
    window_->AddPaths(files);
    QTRY_VERIFY_WITH_TIMEOUT(AllRead(), kLong);
    ConvertAll(formats, Path("window"));
    // Counts runs as well: for example, 2 files times 2 formats gives "4 converted".
    QCOMPARE(window_->summary->text(),
             QString("%1 converted, 0 with warnings, 0 failed")
                 .arg(files.size() * formats.size()));

    QVERIFY(QDir().mkpath(Path("cli")));
    QProcess cli;
    // GLOSSMILL_CLI_PATH is a build-time macro naming the command-line program. It writes the same
    // files and formats into "cli", next to the window's "window" tree.
    cli.start(QStringLiteral(GLOSSMILL_CLI_PATH),
              QStringList{"--to", formats.join(','), "-o", Path("cli")} + files);
    QVERIFY(cli.waitForFinished(kLong));
    // On failure the program's standard error becomes the message.
    QVERIFY2(cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 0,
             cli.readAllStandardError().constData());

    const QMap<QString, QByteArray> written = FilesUnder(Path("window"));
    const QMap<QString, QByteArray> expected = FilesUnder(Path("cli"));
    // Same relative paths on both sides first; then the size check stops two empty trees from
    // passing, and the loop compares every file's bytes.
    QCOMPARE(written.keys(), expected.keys());
    QVERIFY(written.size() >= files.size() * formats.size());
    for (auto it = expected.begin(); it != expected.end(); ++it) {
      QVERIFY2(written.value(it.key()) == it.value(), qPrintable(it.key()));
    }
  }

  void summaryLine_data() {
    QTest::addColumn<QStringList>("kinds");
    QTest::addColumn<QString>("summary");
    // Clean converts; the damaged file converts but with a warning, so it counts both as converted
    // and as with warnings; the empty one fails. That gives 2, 1 and 1.
    QTest::newRow("clean, damaged, empty")
        << QStringList{"clean", "damaged", "empty"}
        << "2 converted, 1 with warnings, 1 failed";
    QTest::newRow("clean twice") << QStringList{"clean", "clean"}
                                 << "2 converted, 0 with warnings, 0 failed";
    QTest::newRow("not a glossary") << QStringList{"garbage"}
                                    << "0 converted, 0 with warnings, 1 failed";
    // The second file has the first one's name in another folder. Both write into one output
    // folder, so the second run is refused.
    QTest::newRow("two of one name, to one folder")
        << QStringList{"clean", "same name"}
        << "1 converted, 0 with warnings, 1 failed";
  }

  void summaryLine() {
    QFETCH(QStringList, kinds);
    QFETCH(QString, summary);
    QStringList paths;
    for (int i = 0; i < kinds.size(); ++i) {
      std::string bytes;
      if (kinds[i] == "clean" || kinds[i] == "same name") {
        bytes = SmallGlossary("Clean", 2);
      } else if (kinds[i] == "damaged") {
        std::string member = gt::GzipMember(
            "F" + Title("Damaged") +
            gt::Block(0x01, gt::EntryPayload("word", "meaning")));
        // The flipped bits leave the deflate data as they were, so the entry still reads while the
        // checksum no longer matches; status 4 and one warning are expected below.
        member[member.size() - 8] ^= 0x55;  // the CRC-32
        bytes = gt::BglFile(member);
      } else if (kinds[i] == "empty") {
        bytes = gt::BglFile(gt::GzipMember("F" + Title("Empty")));
      } else {
        bytes = "no glossary at all";
      }
      // "same name": the name of the first, in a folder of its own.
      paths << Write(kinds[i] == "same name" ? QString("other/g0.bgl")
                                             : QString("g%1.bgl").arg(i),
                     bytes);
    }
    window_->AddPaths(paths);
    QTRY_VERIFY_WITH_TIMEOUT(AllRead(), kLong);
    // The output folder is the test folder itself, so outputs from both g0 files would land side
    // by side.
    ConvertAll({"tab"}, Path("."));
    QCOMPARE(window_->summary->text(), summary);
    for (int i = 0; i < kinds.size(); ++i) {
      const QString state =
          window_->table->item(i, ConvertWindow::kState)->text();
      const auto& result = window_->Rows()[i].runs[0].result;
      if (kinds[i] == "damaged") {
        QVERIFY2(state.endsWith("(1 warning)"), qPrintable(state));
        QCOMPARE(result.status, 4);
      } else if (kinds[i] == "empty") {
        QVERIFY2(state.contains("holds no entries; nothing written"),
                 qPrintable(state));
      } else if (kinds[i] == "same name") {
        QCOMPARE(state, "tab text failed: its outputs would overwrite those of " +
                            Path("g0.bgl") + "; not converted");
      } else if (kinds[i] == "garbage") {
        // A garbage file is always the only one in its row, so its path is g0.bgl.
        QVERIFY2(state.startsWith("tab text failed: " + Path("g0.bgl")),
                 qPrintable(state));
      }
    }
  }

  // Stop, by its button or by closing the window, while a conversion runs:
  // it ends stopped and leaves nothing written. Deterministic: the worker
  // holds at its first progress until the stop has been asked for.
  void stopDuringConversion_data() {
    QTest::addColumn<bool>("close");
    QTest::newRow("the Stop button") << false;
    QTest::newRow("closing the window") << true;
  }

  void stopDuringConversion() {
    QFETCH(bool, close);
    // Large enough that progress is reported while the entries are read, so the hold below can
    // happen before the end.
    window_->AddPaths({Write("large.bgl", LargeGlossary(100000))});
    QTRY_VERIFY_WITH_TIMEOUT(AllRead(), kLong);
    const QString out = Path("out");
    QVERIFY(QDir().mkpath(out));
    std::atomic<bool> held{false};
    glossmill::ConversionJobs* jobs = window_->Jobs();
    // The spin below ends as soon as the generation differs from the value read here.
    const int generation = jobs->Generation();
    // With a direct connection the lambda runs on the worker's own thread, so spinning there holds
    // the conversion itself. held.exchange lets only the first report hold, and a report with done
    // == total never holds.
    connect(
        jobs, &glossmill::ConversionJobs::progress, jobs,
        [&held, jobs, generation](int, quint64 done, quint64 total) {
          if (held.exchange(true) || done == total) return;
          while (jobs->Generation() == generation) QThread::yieldCurrentThread();
        },
        Qt::DirectConnection);
    Tick({"stardict"});
    window_->folder_button->setChecked(true);
    window_->folder_edit->setText(out);
    QSignalSpy finished(window_.get(), &ConvertWindow::conversionsFinished);
    window_->convert_button->click();
    // The main thread goes on only once the worker is held, so the stop is surely asked for during
    // the conversion and never after it ended.
    QTRY_VERIFY_WITH_TIMEOUT(held.load(), kLong);
    if (close) {
      window_->close();
      // Closing waited for the worker: nothing runs any more.
      QCOMPARE(jobs->Pending(), 0);
    } else {
      // Polled, since Stop may be enabled only after the event loop has run.
      QTRY_VERIFY(window_->stop_button->isEnabled());
      window_->stop_button->click();
      QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kLong);
      // A stopped run is counted apart, as the fourth figure, and is not counted as failed.
      QCOMPARE(window_->summary->text(),
               QStringLiteral("0 converted, 0 with warnings, 0 failed, 1 stopped"));
      QCOMPARE(window_->table->item(0, ConvertWindow::kState)->text(),
               QStringLiteral("StarDict: stopped"));
    }
    // Whichever way it was stopped, the output folder must stay empty.
    QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::Hidden |
                                 QDir::NoDotAndDotDot),
             QStringList());
  }

  // The choices and geometry of one window are the next one's.
  void settingsRemembered() {
    Tick({"dsl", "jsonl"});
    window_->folder_button->setChecked(true);
    window_->folder_edit->setText(Path("chosen"));
    window_->resize(777, 555);
    // Closing saves the choices and geometry; the next window reads them in its constructor, even
    // without being shown.
    window_->close();
    window_ = std::make_unique<ConvertWindow>();
    QStringList chosen = window_->ChosenFormats();
    // Sorted first, because only the set of formats is asserted, not their order.
    chosen.sort();
    QCOMPARE(chosen, (QStringList{"dsl", "jsonl"}));
    QVERIFY(window_->folder_button->isChecked());
    QCOMPARE(window_->folder_edit->text(), Path("chosen"));
    QCOMPARE(window_->size(), QSize(777, 555));
    // A second round shows that new choices replace the old ones rather than adding to them.
    Tick({"tab"});
    window_->beside_button->setChecked(true);
    window_->close();
    window_ = std::make_unique<ConvertWindow>();
    QCOMPARE(window_->ChosenFormats(), QStringList{"tab"});
    QVERIFY(window_->beside_button->isChecked());
  }

  // Every format the writer factory knows is offered.
  void everyFormatOffered() {
    for (const std::string& name : glossmill::KnownFormatNames()) {
      QVERIFY2(window_->format_boxes.count(Q(name)) == 1, name.c_str());
    }
    // The counts match as well, so no box exists beyond the factory's names.
    QCOMPARE(window_->format_boxes.size(), glossmill::KnownFormatNames().size());
  }

  void lookup_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("listed");
    QTest::newRow("prefix, any case")
        << "AP" << QStringList{"apple", "apples (alternate of apple)", "Apricot"};
    QTest::newRow("an alternate") << "pomm"
                                  << QStringList{"pomme (alternate of apple)"};
    QTest::newRow("nothing") << "zebra" << QStringList{};
  }

  void lookup() {
    QFETCH(QString, typed);
    QFETCH(QStringList, listed);
    const QColor blue(0, 0, 255);
    const std::string stream =
        "F" + Title("Fruit") +
        gt::Block(0x01, gt::EntryPayload("apple",
                                         "a fruit<img src=\"pic.png\">",
                                         {"apples", "pomme"})) +
        gt::Block(0x12, gt::AttachmentPayload("pic.png", ImageBytes("PNG", blue))) +
        gt::Block(0x01, gt::EntryPayload("Apricot", "another fruit")) +
        gt::Block(0x01, gt::EntryPayload("banana", "yellow"));
    window_->AddPaths({Write("fruit.bgl", gt::BglFile(gt::GzipMember(stream)))});
    QSignalSpy index_shown(window_.get(), &ConvertWindow::indexShown);
    Select(0);
    // The index is built in the background after selection, hence the wait.
    QTRY_VERIFY_WITH_TIMEOUT(window_->IndexOf(0) != nullptr, kLong);
    QTRY_VERIFY(window_->details->toPlainText().contains("title: Fruit"));
    QVERIFY(window_->details->toPlainText().contains("entries: 3 found"));
    // setText emits textChanged synchronously, so the matches are filled by the time the list is
    // read, with no wait.
    window_->lookup_edit->setText(typed);
    QStringList shown;
    for (int i = 0; i < window_->matches->count(); ++i) {
      shown << window_->matches->item(i)->text();
    }
    QCOMPARE(shown, listed);
    if (listed.isEmpty()) return;
    // The first match is shown as the StarDict writer writes it, its
    // picture from the glossary's files.
    QCOMPARE(window_->matches->currentRow(), 0);
    const glossmill::LookupIndex& index = *window_->IndexOf(0);
    // Find(typed, 1) gives the first match only. Rendering the writer's HTML through a fresh
    // QTextDocument compares plain text, so differences in markup do not count.
    const auto match = index.Find(typed, 1).front();
    QCOMPARE(window_->preview->toPlainText(),
             [&] {
               QTextDocument document;
               document.setHtml(Q(index.PreviewHtml(match.entry)));
               return document.toPlainText();
             }());
    // Entry 0 is "apple", the one with the picture. "AP" and "pomm" both lead to it, so this check
    // runs for both rows.
    if (match.entry == 0) {
      QVERIFY(window_->preview->toHtml().contains("pic.png"));
      // The preview document holds the attachment's bytes as an image resource under its name, and
      // its middle pixel must be the blue written into it.
      const QVariant picture = window_->preview->document()->resource(
          QTextDocument::ImageResource, QUrl("pic.png"));
      QImage image;
      QVERIFY(image.loadFromData(picture.toByteArray()));
      QCOMPARE(QColor(image.pixel(8, 8)), blue);
    }
  }

  // A conversion ending, or metadata read, leave the look-up and the entry
  // shown as they are.
  void lookupKeptWhileConverting() {
    // Three headwords all start with "a", so typing "a" lists all of them and the third can be
    // chosen.
    const std::string stream =
        "F" + Title("Fruit") +
        gt::Block(0x01, gt::EntryPayload("apple", "a fruit")) +
        gt::Block(0x01, gt::EntryPayload("apricot", "another fruit")) +
        gt::Block(0x01, gt::EntryPayload("avocado", "a green one"));
    window_->AddPaths({Write("fruit.bgl", gt::BglFile(gt::GzipMember(stream)))});
    Select(0);
    QTRY_VERIFY_WITH_TIMEOUT(window_->IndexOf(0) != nullptr, kLong);
    // Waiting for both the index and the metadata means neither arriving late can be what would
    // reset the look-up.
    QTRY_VERIFY_WITH_TIMEOUT(AllRead(), kLong);
    window_->lookup_edit->setText("a");
    QCOMPARE(window_->matches->count(), 3);
    window_->matches->setCurrentRow(2);
    QCOMPARE(window_->preview->toPlainText(), QStringLiteral("a green one"));
    ConvertAll({"tab"}, Path("out"));
    // The finished conversion did reach the details pane, yet the chosen match and its preview
    // stayed.
    QVERIFY(window_->details->toPlainText().contains("tab text:\n3 entries"));
    QCOMPARE(window_->matches->currentRow(), 2);
    QCOMPARE(window_->preview->toPlainText(), QStringLiteral("a green one"));
  }

  void showInFolder() {
    UrlCatcher catcher;
    // File URLs go to the catcher instead of the desktop, so clicking opens nothing for real.
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    window_->AddPaths({Write("one.bgl", SmallGlossary("One", 2))});
    QTRY_VERIFY_WITH_TIMEOUT(AllRead(), kLong);
    Select(0);
    // Disabled until a conversion has written something for the selected row.
    QVERIFY(!window_->show_folder_button->isEnabled());
    ConvertAll({"tab"}, Path("out"));
    QVERIFY(window_->show_folder_button->isEnabled());
    window_->show_folder_button->click();
    // Unset before the QCOMPARE, which would return early on a mismatch and leave the handler in
    // place.
    QDesktopServices::unsetUrlHandler("file");
    // The folder holding the output is opened, not the output file.
    QCOMPARE(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(Path("out"))});
  }

  // Copies into ~/.stardict/dic/, asking before it replaces anything.
  void addToDictionaryPrograms_data() {
    QTest::addColumn<bool>("replace");
    QTest::newRow("answered No: kept") << false;
    QTest::newRow("answered Yes: replaced") << true;
  }

  void addToDictionaryPrograms() {
    QFETCH(bool, replace);
    const QByteArray old_home = qgetenv("HOME");
    // HOME points into the test folder, so the copy goes to a ~/.stardict/dic that the test owns.
    qputenv("HOME", Path("home").toLocal8Bit());
    const QString dic = Path("home/.stardict/dic");
    window_->AddPaths({Write("words.bgl", SmallGlossary("Words", 2))});
    QTRY_VERIFY_WITH_TIMEOUT(AllRead(), kLong);
    Select(0);
    QVERIFY(!window_->install_button->isEnabled());
    ConvertAll({"stardict"}, Path("out"));
    QVERIFY(window_->install_button->isEnabled());
    {
      // Nothing there yet: copied without a question.
      BoxAnswerer answerer(QMessageBox::No);
      window_->install_button->click();
      QCOMPARE(answerer.answered, 0);
    }
    QCOMPARE(gt::ReadFile((dic + "/words/words.ifo").toStdString()),
             gt::ReadFile(Path("out/words/words.ifo").toStdString()));
    QCOMPARE(window_->summary->text(), "Copied to " + dic + "/words");
    // A file of the user's own in the installed folder shows whether the folder was replaced whole
    // or kept.
    gt::WriteFile((dic + "/words/mine.txt").toStdString(), "the user's");
    {
      BoxAnswerer answerer(replace ? QMessageBox::Yes : QMessageBox::No);
      window_->install_button->click();
      QCOMPARE(answerer.answered, 1);
      QVERIFY(answerer.text.contains(dic + "/words"));
    }
    // Yes replaces the whole folder, so mine.txt is gone; No keeps it. In both cases words.ifo is
    // there and "words" is the only entry in dic.
    QCOMPARE(QFileInfo::exists(dic + "/words/mine.txt"), !replace);
    QVERIFY(QFileInfo::exists(dic + "/words/words.ifo"));
    QCOMPARE(QDir(dic).entryList(QDir::AllEntries | QDir::Hidden |
                                 QDir::NoDotAndDotDot),
             QStringList{"words"});
    qputenv("HOME", old_home);
  }

  // The real glossaries: every one read, its icon drawn from its own .ico
  // bytes where it has one, and converted to StarDict.
  void realGlossaries() {
    const std::string corpus = gt::CorpusDir();
    if (corpus.empty()) QSKIP("no real glossaries (GLOSSMILL_CORPUS_DIR)");
    window_->AddPaths({Q(corpus)});
    // The corpus folder is expected to hold eleven glossaries, all found by searching the folder.
    QCOMPARE(window_->table->rowCount(), 11);
    QTRY_VERIFY_WITH_TIMEOUT(AllRead(), kLong);
    int icons = 0;
    for (const auto& row : window_->Rows()) {
      QVERIFY2(row.facts.failure.empty(), row.facts.failure.c_str());
      QVERIFY(row.facts.entries > 0);
      if (row.facts.icon.empty()) continue;
      ++icons;
      QImage image;
      // The icon is the glossary's stored .ico bytes, which must load as an image by themselves.
      QVERIFY2(image.loadFromData(QByteArray::fromStdString(row.facts.icon),
                                  "ICO"),
               row.path.c_str());
    }
    QVERIFY(icons >= 1);
    ConvertAll({"stardict"}, Path("out"));
    for (const auto& row : window_->Rows()) {
      const auto& result = row.runs.at(0).result;
      QVERIFY2(result.failure.empty(), result.failure.c_str());
      // completeBaseName drops only the last suffix, which matches the folder the StarDict run
      // writes for that glossary.
      const QString stem = QFileInfo(Q(row.path)).completeBaseName();
      QVERIFY(QFileInfo::exists(Path("out/" + stem + "/" + stem + ".ifo")));
    }
    // Warnings are allowed here; only failures are not.
    QVERIFY2(window_->summary->text().startsWith("11 converted, "),
             qPrintable(window_->summary->text()));
    QVERIFY(window_->summary->text().endsWith(" 0 failed"));
  }

  // A real glossary's entry in the look-up pane, as the StarDict writer
  // writes it.
  void lookupOfRealGlossary() {
    const std::string corpus = gt::CorpusDir();
    if (corpus.empty()) QSKIP("no real glossaries (GLOSSMILL_CORPUS_DIR)");
    const QString file = Q(corpus) + "/en-solar-physics.bgl";
    if (!QFileInfo::exists(file)) QSKIP("en-solar-physics.bgl is absent");
    window_->AddPaths({file});
    Select(0);
    QTRY_VERIFY_WITH_TIMEOUT(window_->IndexOf(0) != nullptr, kLong);
    QTRY_VERIFY(window_->details->toPlainText().contains(
        "title: Solar Physics Glossary"));
    window_->lookup_edit->setText("angstr");
    QVERIFY(window_->matches->count() >= 1);
    // The match is found by a lower-case prefix, while the headword keeps its capital.
    QCOMPARE(window_->matches->item(0)->text(), QStringLiteral("Angstrom"));
    QCOMPARE(window_->matches->currentRow(), 0);
    QVERIFY2(window_->preview->toPlainText().contains(
                 "A unit of length equal to"),
             qPrintable(window_->preview->toPlainText()));
  }

  // Under a real X server: the window after a conversion, for the README.
  // GLOSSMILL_SCREENSHOT_GLOSSARIES (paths joined by ':') names the
  // glossaries to show instead of three generated ones, and
  // GLOSSMILL_SCREENSHOT_WORD the word typed (tools/convert-window-screenshot).
  void screenshot() {
    // The offscreen platform renders no real window, so the screenshot runs under xcb only.
    if (QGuiApplication::platformName() != "xcb") {
      QSKIP("needs a real X server (-platform xcb)");
    }
    const QString given = qEnvironmentVariable("GLOSSMILL_SCREENSHOT_GLOSSARIES");
    QString word = QStringLiteral("word1");
    if (!given.isEmpty()) {
      // Empty pieces, as from a doubled or trailing ':', are skipped.
      const QStringList files = given.split(':', Qt::SkipEmptyParts);
      window_->AddPaths(files);
      QCOMPARE(window_->table->rowCount(), files.size());
      word = qEnvironmentVariable("GLOSSMILL_SCREENSHOT_WORD", word);
    } else {
      const std::string icon = ImageBytes("ICO", QColor(40, 110, 200));
      // Three generated glossaries, two with the same blue icon. Each has at least 25 entries, so
      // "word1" is found in the one selected below.
      window_->AddPaths(
          {Write("English-French.bgl",
                 SmallGlossary("English-French", 40, icon, 0, 1)),
           Write("Medical Terms.bgl",
                 SmallGlossary("Medical Terms", 120, "", 0, 0)),
           Write("Idioms.bgl", SmallGlossary("Idioms", 25, icon, 1, 0))});
    }
    QTRY_VERIFY_WITH_TIMEOUT(AllRead(), kLong);
    ConvertAll({"stardict", "tab"}, Path("out"));
    // The second row is looked up, so the screenshot shows a row other than the first.
    Select(1);
    QTRY_VERIFY_WITH_TIMEOUT(window_->IndexOf(1) != nullptr, kLong);
    window_->lookup_edit->setText(word);
    QVERIFY(window_->matches->count() >= 1);
    window_->resize(1000, 640);
    // qWait(0) lets the resize be processed before the exposure check and the grab.
    QTest::qWait(0);
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    const QImage shot = window_->grab().toImage();
    // The image is saved only when GLOSSMILL_SCREENSHOT names a path; otherwise it is just checked
    // to be non-empty.
    if (const char* path = std::getenv("GLOSSMILL_SCREENSHOT")) {
      QVERIFY(shot.save(QString::fromLocal8Bit(path), "PNG"));
    }
    QVERIFY(!shot.isNull());
  }
};

// QTEST_MAIN creates the QApplication the widgets need and runs each private slot in turn, with
// init and cleanup around every test function. The .moc include is needed because the Q_OBJECT
// classes are declared in this .cpp file.
QTEST_MAIN(TestConvertWindow)
#include "tst_convert_window.moc"
