// Tests of the byte mapping between the run's texts and the window's log.
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>
#include <string>
#include <vector>

#include "app/window/log_text.h"

using glossmill::BytesToText;
using glossmill::LogLineToText;
using glossmill::LogTextToBytes;
using glossmill::LogTextToLines;

Q_DECLARE_METATYPE(std::vector<std::string>)
Q_DECLARE_METATYPE(std::string)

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

  // Raw document text as QTextDocument::toRawText gives it, and the lines
  // and bytes it stands for.
  void lines_data() {
    QTest::addColumn<QString>("raw");
    QTest::addColumn<std::vector<std::string>>("lines");
    QTest::addColumn<std::string>("bytes");
    const QChar para = QChar::ParagraphSeparator;
    QTest::newRow("empty log")
        << QString() << std::vector<std::string>{} << std::string();
    QTest::newRow("one empty line")
        << QString(para) << std::vector<std::string>{""} << std::string("\r\n");
    QTest::newRow("added lines")
        << QString("a") + para + "b" + para
        << std::vector<std::string>{"a", "b"} << std::string("a\r\nb\r\n");
    QTest::newRow("empty line between")
        << QString("a") + para + para + "b" + para
        << std::vector<std::string>{"a", "", "b"}
        << std::string("a\r\n\r\nb\r\n");
    // Typed after the last line, without Enter: still a line of its own.
    QTest::newRow("typed last line") << QString("a") + para + "typed"
                                     << std::vector<std::string>{"a", "typed"}
                                     << std::string("a\r\ntyped\r\n");
    // Shift+Enter puts a line separator, which shows as a new line too.
    QTest::newRow("line separator")
        << QString("a") + QChar(QChar::LineSeparator) + "b" + para
        << std::vector<std::string>{"a", "b"} << std::string("a\r\nb\r\n");
    QTest::newRow("latin-1 and nbsp")
        << QString::fromLatin1("\xE9\xA0\xFF") + para
        << std::vector<std::string>{"\xE9\xA0\xFF"}
        << std::string("\xE9\xA0\xFF\r\n");
    QTest::newRow("stand-ins for CR and LF")
        << QString("a") + QChar(glossmill::kLogCarriageReturn) + "b" +
               QChar(glossmill::kLogLineFeed) + "c" + para
        << std::vector<std::string>{"a\rb\nc"} << std::string("a\rb\nc\r\n");
    // Typed beyond Latin-1: no byte of its own.
    QTest::newRow("typed euro sign")
        << QString("1 ") + QChar(0x20AC) + para
        << std::vector<std::string>{"1 ?"} << std::string("1 ?\r\n");
  }

  void lines() {
    QFETCH(QString, raw);
    QFETCH(std::vector<std::string>, lines);
    QFETCH(std::string, bytes);
    QCOMPARE(LogTextToLines(raw), lines);
    QCOMPARE(LogTextToBytes(raw), bytes);
  }

  // Every byte value, CR and LF included, goes through a real log document
  // and comes back as the same bytes, on the same one line.
  void everyByteRoundTripsThroughTheDocument() {
    const std::string line = AllBytes();
    QPlainTextEdit memo;
    QTextCursor cursor(memo.document());
    cursor.insertText(LogLineToText(line) + u'\n' + LogLineToText("next") +
                      u'\n');
    const QString raw = memo.document()->toRawText();
    QCOMPARE(LogTextToLines(raw), (std::vector<std::string>{line, "next"}));
    QCOMPARE(LogTextToBytes(raw), line + "\r\nnext\r\n");
  }
};

QTEST_MAIN(TestLogText)
#include "tst_log_text.moc"
