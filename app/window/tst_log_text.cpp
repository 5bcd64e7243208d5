// Tests of the byte mapping between the run's texts and the window's log.
#include <QtTest>
#include <string>
#include <vector>

#include "app/window/log_document.h"
#include "app/window/log_text.h"

using glossmill::AppendLogLineBytes;
using glossmill::BytesToShownText;
using glossmill::BytesToText;
using glossmill::LogLineKind;
using glossmill::LogLineKindOf;
using glossmill::LogLineToText;

Q_DECLARE_METATYPE(std::vector<std::string>)
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(LogLineKind)

namespace {

std::string AllBytes() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  return bytes;
}

}  // namespace

class TestLogText : public QObject {
  Q_OBJECT

 private slots:
  void bytesMapOneToOne() {
    const QString text = BytesToText(AllBytes());
    QCOMPARE(text.size(), 256);
    for (int b = 0; b < 256; ++b) QCOMPARE(text.at(b).unicode(), b);
  }

  // A line of bytes, the text the log shows for it and its kind: valid
  // UTF-8 beyond ASCII is shown decoded, anything else byte by byte.
  void shownLines_data() {
    QTest::addColumn<std::string>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<LogLineKind>("kind");
    const QChar cr(glossmill::kLogCarriageReturn);
    const QChar lf(glossmill::kLogLineFeed);
    QTest::newRow("ascii") << std::string("Done...") << QString("Done...")
                           << LogLineKind::kBytes;
    QTest::newRow("utf-8 file name")
        << std::string(
               "Wait... saving file ... UPPER CASE \xE2\x98\x83.BGL.txt")
        << QString::fromUtf16(
               u"Wait... saving file ... UPPER CASE \u2603.BGL.txt")
        << LogLineKind::kUtf8;
    QTest::newRow("utf-8 e acute")
        << std::string("caf\xC3\xA9") << QString::fromUtf16(u"caf\u00E9")
        << LogLineKind::kUtf8;
    QTest::newRow("four-byte sequence")
        << std::string("\xF0\x9F\x93\x96 book")
        << QString::fromUtf16(u"\U0001F4D6 book") << LogLineKind::kUtf8;
    QTest::newRow("byte order mark kept")
        << std::string("\xEF\xBB\xBFname") << QChar(0xFEFF) + QString("name")
        << LogLineKind::kUtf8;
    QTest::newRow("CR and LF inside a utf-8 line")
        << std::string("\xE2\x98\x83\r\n\0!", 7)
        << QString::fromUtf16(u"\u2603") + cr + lf + QChar(0) + "!"
        << LogLineKind::kUtf8;
    QTest::newRow("latin-1 e acute")
        << std::string("caf\xE9") << QString::fromUtf16(u"caf\u00E9")
        << LogLineKind::kBytes;
    QTest::newRow("sequence cut short")
        << std::string("a\xE2\x98") << QString::fromUtf16(u"a\u00E2\u0098")
        << LogLineKind::kBytes;
    QTest::newRow("stray byte after utf-8")
        << std::string("\xE2\x98\x83\xFF")
        << QString::fromUtf16(u"\u00E2\u0098\u0083\u00FF")
        << LogLineKind::kBytes;
    QTest::newRow("overlong")
        << std::string("\xC0\xAE") << QString::fromUtf16(u"\u00C0\u00AE")
        << LogLineKind::kBytes;
    QTest::newRow("surrogate")
        << std::string("\xED\xA0\x80")
        << QString::fromUtf16(u"\u00ED\u00A0\u0080") << LogLineKind::kBytes;
    QTest::newRow("beyond U+10FFFF")
        << std::string("\xF4\x90\x80\x80")
        << QString::fromUtf16(u"\u00F4\u0090\u0080\u0080")
        << LogLineKind::kBytes;
    // U+E00D, a stand-in's own character, would save as CR.
    QTest::newRow("stand-in character")
        << std::string("\xEE\x80\x8D")
        << QString::fromUtf16(u"\u00EE\u0080\u008D") << LogLineKind::kBytes;
  }

  void shownLines() {
    QFETCH(std::string, bytes);
    QFETCH(QString, shown);
    QFETCH(LogLineKind, kind);
    QCOMPARE(LogLineKindOf(bytes), kind);
    QCOMPARE(LogLineToText(bytes), shown);
    // The shown characters go back to the same bytes.
    std::string back = "before ";
    AppendLogLineBytes(back, shown, kind);
    QCOMPARE(back, "before " + bytes);
    // A message is shown the same way, CR and LF as they are.
    QString message = shown;
    message.replace(QChar(glossmill::kLogCarriageReturn), u'\r');
    message.replace(QChar(glossmill::kLogLineFeed), u'\n');
    QCOMPARE(BytesToShownText(bytes), message);
  }

  // Characters typed into a line: a UTF-8 line takes any character as its
  // UTF-8; a byte line only those up to U+00FF.
  void typedCharactersAsBytes() {
    const QString typed = QString::fromUtf16(u"\u00E9\u20AC\U0001F4D6") +
                          QChar(glossmill::kLogLineFeed);
    std::string utf8;
    AppendLogLineBytes(utf8, typed, LogLineKind::kUtf8);
    QCOMPARE(utf8, std::string("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\x96\n"));
    std::string bytes;
    AppendLogLineBytes(bytes, typed, LogLineKind::kBytes);
    QCOMPARE(bytes, std::string("\xE9???\n"));
  }

  // Every byte value, CR and LF included, goes through the log's document
  // and comes back as the same bytes, on the same one line.
  void everyByteRoundTripsThroughTheDocument() {
    const std::string line = AllBytes();
    glossmill::LogDocument document;
    document.AppendLine(line);
    document.AppendLine("next");
    QCOMPARE(document.LineText(0), LogLineToText(line));
    QCOMPARE(document.Lines(), (std::vector<std::string>{line, "next"}));
    QCOMPARE(document.LogFileBytes(), line + "\r\nnext\r\n");
  }
};

QTEST_MAIN(TestLogText)
#include "tst_log_text.moc"
