// Tests of the on-screen log: LogDocument's edits over stored and edited
// lines, and LogMemo driven as a user would (keys, mouse, clipboard),
// checked against a QPlainTextEdit given the same keys.
#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>
#include <QtTest>
#include <string>
#include <vector>

#include "app/window/log_document.h"
#include "app/window/log_memo.h"

using glossmill::LogDocument;
using glossmill::LogMemo;
using glossmill::LogPosition;

Q_DECLARE_METATYPE(std::vector<std::string>)
Q_DECLARE_METATYPE(LogPosition)

namespace {

using Lines = std::vector<std::string>;

// The run's lines "line 0" .. "line n-1".
Lines Numbered(int count) {
  Lines lines;
  for (int i = 0; i < count; ++i) lines.push_back("line " + std::to_string(i));
  return lines;
}

void AppendAll(LogDocument& document, const Lines& lines) {
  for (const std::string& line : lines) document.AppendLine(line);
}

// One key press for both editors: a key with modifiers, or text typed.
struct Key {
  Key() = default;
  Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
      : key(key), modifiers(modifiers) {}

  Qt::Key key = Qt::Key_unknown;
  Qt::KeyboardModifiers modifiers = Qt::NoModifier;
  QString text;
};

Key Type(const QString& text) {
  Key key;
  key.text = text;
  return key;
}

template <typename Widget>
void Press(Widget* widget, const Key& key) {
  if (key.key == Qt::Key_unknown) {
    QTest::keyClicks(widget, key.text);
  } else {
    QTest::keyClick(widget, key.key, key.modifiers);
  }
}

}  // namespace

Q_DECLARE_METATYPE(Key)

class TestLogMemo : public QObject {
  Q_OBJECT

 private slots:
  // ---- LogDocument ----

  void edits_data() {
    QTest::addColumn<Lines>("stored");
    QTest::addColumn<LogPosition>("from");
    QTest::addColumn<LogPosition>("to");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Lines>("expected");
    const Lines two = {"abc", "def"};
    QTest::newRow("type inside a line")
        << two << LogPosition{0, 1} << LogPosition{0, 1} << "X"
        << Lines{"aXbc", "def"};
    QTest::newRow("break a line")
        << two << LogPosition{1, 1} << LogPosition{1, 1} << "\n"
        << Lines{"abc", "d", "ef"};
    QTest::newRow("join two lines")
        << two << LogPosition{0, 3} << LogPosition{1, 0} << ""
        << Lines{"abcdef"};
    QTest::newRow("every kind of break")
        << two << LogPosition{0, 3} << LogPosition{0, 3}
        << QString("1\r\n2\r3\n4") + QChar(0x2028) + "5" + QChar(0x2029) + "6"
        << Lines{"abc1", "2", "3", "4", "5", "6", "def"};
    QTest::newRow("characters as bytes")
        << two << LogPosition{1, 3} << LogPosition{1, 3}
        << QString(QChar(0xE9)) + QChar(0x20AC) + QChar(0xFF)
        << Lines{"abc", "def\xE9?\xFF"};
    QTest::newRow("type on the open line")
        << two << LogPosition{2, 0} << LogPosition{2, 0} << "typed"
        << Lines{"abc", "def", "typed"};
    QTest::newRow("end the last line's break")
        << two << LogPosition{1, 3} << LogPosition{2, 0} << ""
        << Lines{"abc", "def"};
    QTest::newRow("delete everything")
        << two << LogPosition{0, 0} << LogPosition{2, 0} << "" << Lines{};
    // A CR and an LF byte inside a run line are characters of that line.
    QTest::newRow("CR and LF inside a line")
        << Lines{std::string("a\rb\nc")} << LogPosition{0, 5}
        << LogPosition{0, 5} << "!" << Lines{std::string("a\rb\nc!")};
    // A UTF-8 line counts its characters as shown: "caf\u00E9 \u2603" is
    // 6 of them in 9 bytes. What the user types into it is saved as UTF-8.
    const Lines name = {"caf\xC3\xA9 \xE2\x98\x83", "def"};
    QTest::newRow("type after a UTF-8 name")
        << name << LogPosition{0, 6} << LogPosition{0, 6} << "!"
        << Lines{"caf\xC3\xA9 \xE2\x98\x83!", "def"};
    QTest::newRow("type beyond Latin-1 in a UTF-8 line")
        << name << LogPosition{0, 4} << LogPosition{0, 4}
        << QString(QChar(0x20AC)) + QChar(0xE9)
        << Lines{"caf\xC3\xA9\xE2\x82\xAC\xC3\xA9 \xE2\x98\x83", "def"};
    QTest::newRow("replace a character of a UTF-8 line")
        << name << LogPosition{0, 5} << LogPosition{0, 6} << "x"
        << Lines{"caf\xC3\xA9 x", "def"};
    QTest::newRow("break a UTF-8 line")
        << name << LogPosition{0, 4} << LogPosition{0, 4} << "\n"
        << Lines{"caf\xC3\xA9", " \xE2\x98\x83", "def"};
    // Nothing of the UTF-8 line is left: typed text, as in any line.
    QTest::newRow("UTF-8 line typed over")
        << name << LogPosition{0, 0} << LogPosition{0, 6}
        << QString(QChar(0xE9)) + QChar(0x20AC) << Lines{"\xE9?", "def"};
    // One line holding both: the characters as shown, in UTF-8.
    QTest::newRow("join a byte line to a UTF-8 line")
        << Lines{"\xE9t\xE9", "\xE2\x98\x83"} << LogPosition{0, 3}
        << LogPosition{1, 0} << "" << Lines{"\xC3\xA9t\xC3\xA9\xE2\x98\x83"};
    QTest::newRow("join a UTF-8 line to a byte line's break")
        << Lines{"\xE2\x98\x83", "\xE9"} << LogPosition{0, 1}
        << LogPosition{1, 0} << "" << Lines{"\xE2\x98\x83\xC3\xA9"};
    QTest::newRow("byte line's text after a deleted UTF-8 line")
        << Lines{"\xE2\x98\x83", "\xE9"} << LogPosition{0, 0}
        << LogPosition{1, 0} << "" << Lines{"\xE9"};
    // From the middle of one group of stored lines into another.
    Lines expected = Numbered(10);
    expected[9] = "linee 150";
    for (int i = 151; i < 300; ++i)
      expected.push_back("line " + std::to_string(i));
    QTest::newRow("across many stored lines")
        << Numbered(300) << LogPosition{9, 4} << LogPosition{150, 4} << "e"
        << expected;
  }

  void edits() {
    QFETCH(Lines, stored);
    QFETCH(LogPosition, from);
    QFETCH(LogPosition, to);
    QFETCH(QString, text);
    QFETCH(Lines, expected);
    LogDocument document;
    AppendAll(document, stored);
    const LogPosition end = document.Replace(from, to, text);
    QCOMPARE(document.Lines(), expected);
    std::string file;
    for (const std::string& line : expected) file += line + "\r\n";
    QCOMPARE(document.LogFileBytes(), file);
    QCOMPARE(document.LastLine(), expected.empty() ? "" : expected.back());
    // The returned place is right after the inserted text: what follows it
    // is what followed `to`.
    LogDocument original;
    AppendAll(original, stored);
    QCOMPARE(document.Text(end, document.End()),
             original.Text(to, original.End()));
  }

  // Lines the run adds after the user's edits go after everything, each on
  // a line of its own; lines the user typed stay where they were.
  void runLinesAfterEdits() {
    LogDocument document;
    AppendAll(document, Numbered(100));
    document.Replace({50, 0}, {50, 0}, u"typed ");
    document.Replace({100, 0}, {100, 0}, u"at the end");
    QCOMPARE(document.AppendLine("run 1"), qsizetype{101});
    document.AppendLine("run 2");
    Lines expected = Numbered(100);
    expected[50] = "typed line 50";
    expected.insert(expected.end(), {"at the end", "run 1", "run 2"});
    QCOMPARE(document.Lines(), expected);
    QCOMPARE(document.LineCount(), qsizetype{104});
    QCOMPARE(document.LineText(103), QString());
    QCOMPARE(document.LastLine(), std::string("run 2"));

    document.Clear();
    QCOMPARE(document.Lines(), Lines{});
    QCOMPARE(document.LineCount(), qsizetype{1});
    QCOMPARE(document.LastLine(), std::string());
  }

  // Every byte value reads back from a stored line and from an edited one.
  void bytesRoundTrip() {
    std::string every_byte;
    for (int b = 0; b < 256; ++b) every_byte.push_back(static_cast<char>(b));
    LogDocument document;
    document.AppendLine(every_byte);
    document.AppendLine(every_byte);
    document.Replace({1, 256}, {1, 256}, u"");  // now an edited line
    QCOMPARE(document.Lines(), (Lines{every_byte, every_byte}));
    QCOMPARE(document.Text({0, 0}, {0, 256}).size(), qsizetype{256});
  }

  // ---- LogMemo ----

  // The same keys give the same text as in a plain text box.
  void keysEditAsInATextBox_data() {
    QTest::addColumn<QList<Key>>("keys");
    QTest::newRow("type, break, delete") << QList<Key>{
        Type("first"),    {Qt::Key_Return},    Type("second"),
        {Qt::Key_Left},   {Qt::Key_Left},      {Qt::Key_Backspace},
        {Qt::Key_Home},   {Qt::Key_Backspace}, {Qt::Key_End},
        {Qt::Key_Return}, Type("third")};
    QTest::newRow("select and replace")
        << QList<Key>{Type("one two three"),
                      {Qt::Key_Home},
                      {Qt::Key_Right, Qt::ShiftModifier},
                      {Qt::Key_Right, Qt::ShiftModifier},
                      {Qt::Key_Right, Qt::ShiftModifier},
                      Type("ONE"),
                      {Qt::Key_End},
                      {Qt::Key_Left, Qt::ShiftModifier},
                      {Qt::Key_Delete}};
    QTest::newRow("delete line breaks") << QList<Key>{
        Type("a"),        {Qt::Key_Return},    {Qt::Key_Return}, Type("b"),
        {Qt::Key_Up},     {Qt::Key_Delete},    {Qt::Key_Up},     {Qt::Key_End},
        {Qt::Key_Delete}, {Qt::Key_Backspace}, Type("c")};
    QTest::newRow("select all and type")
        << QList<Key>{Type("gone"),
                      {Qt::Key_Return},
                      Type("too"),
                      {Qt::Key_A, Qt::ControlModifier},
                      Type("kept")};
    QTest::newRow("start and end")
        << QList<Key>{Type("x"), {Qt::Key_Return},
                      Type("y"), {Qt::Key_Home, Qt::ControlModifier},
                      Type("<"), {Qt::Key_End, Qt::ControlModifier},
                      Type(">")};
    QTest::newRow("select down and up")
        << QList<Key>{Type("abc"),        {Qt::Key_Return},
                      Type("def"),        {Qt::Key_Return},
                      Type("ghi"),        {Qt::Key_Up},
                      {Qt::Key_Up},       {Qt::Key_Down, Qt::ShiftModifier},
                      {Qt::Key_Backspace}};
  }

  void keysEditAsInATextBox() {
    QFETCH(QList<Key>, keys);
    QPlainTextEdit reference;
    LogMemo memo;
    for (QWidget* widget :
         {static_cast<QWidget*>(&reference), static_cast<QWidget*>(&memo)}) {
      widget->resize(300, 200);
      widget->show();
      QVERIFY(QTest::qWaitForWindowExposed(widget));
    }
    for (const Key& key : keys) {
      Press(&reference, key);
      Press(&memo, key);
    }
    QCOMPARE(memo.toPlainText(), reference.toPlainText());
  }

  // Lines the run adds are there at once, shown (caret at the end, newest
  // line in view) at ShowAddedLines.
  void appendedLinesShowAtTheEnd() {
    LogMemo memo;
    memo.resize(300, 120);
    memo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&memo));
    for (const std::string& line : Numbered(1000)) memo.AppendLine(line);
    QCOMPARE(memo.Document().LineCount(), qsizetype{1001});
    QCOMPARE(memo.CursorPosition(), (LogPosition{1000, 0}));
    memo.ShowAddedLines();
    QCOMPARE(memo.CursorPosition(), (LogPosition{1000, 0}));
    QScrollBar* bar = memo.verticalScrollBar();
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(bar->maximum() > 900 && bar->maximum() < 1001);

    // A caret on an earlier line keeps its place in the text.
    memo.moveCursor(QTextCursor::Start);
    memo.moveCursor(QTextCursor::Down);
    memo.AppendLine("more");
    QCOMPARE(memo.CursorPosition(), (LogPosition{1, 0}));
    memo.clear();
    QCOMPARE(memo.toPlainText(), QString());
    QCOMPARE(memo.CursorPosition(), (LogPosition{0, 0}));
  }

  // Typing at the end, then a run line: the typed text is a line of its own.
  void typedLineThenRunLine() {
    LogMemo memo;
    memo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&memo));
    memo.AppendLine("run");
    memo.ShowAddedLines();
    QTest::keyClicks(&memo, "typed");
    memo.AppendLine("next");
    QCOMPARE(memo.Document().Lines(), (Lines{"run", "typed", "next"}));
    QCOMPARE(memo.toPlainText(), QString("run\ntyped\nnext\n"));
  }

  // Copy, cut and paste go through the clipboard.
  void clipboard() {
    LogMemo memo;
    memo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&memo));
    for (const std::string& line : Numbered(3)) memo.AppendLine(line);
    memo.moveCursor(QTextCursor::Start);
    memo.moveCursor(QTextCursor::Down, QTextCursor::KeepAnchor);
    memo.moveCursor(QTextCursor::EndOfLine, QTextCursor::KeepAnchor);
    QCOMPARE(memo.selectedText(), QString("line 0\nline 1"));
    QTest::keyClick(&memo, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QString("line 0\nline 1"));
    QTest::keyClick(&memo, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(memo.toPlainText(), QString("\nline 2\n"));
    memo.moveCursor(QTextCursor::End);
    QTest::keyClick(&memo, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(memo.Document().Lines(),
             (Lines{"", "line 2", "line 0", "line 1"}));
  }

  // A line in UTF-8 is shown decoded: a click right after its snowman puts
  // the caret there, Shift+Left selects the snowman and a copy gives it;
  // a character typed over it is saved in UTF-8, the other lines as they
  // were.
  void selectAndCopyInAUtf8Line() {
    LogMemo memo;
    memo.resize(400, 200);
    memo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&memo));
    const std::string name = "Unzip file ... UPPER CASE \xE2\x98\x83.BGL";
    memo.AppendLine(name);
    memo.AppendLine("caf\xE9");
    memo.ShowAddedLines();
    const QString shown =
        QString::fromUtf16(u"Unzip file ... UPPER CASE \u2603.BGL");
    QCOMPARE(memo.Document().LineText(0), shown);
    QCOMPARE(memo.Document().LineText(1), QString::fromUtf16(u"caf\u00E9"));
    QCOMPARE(memo.toPlainText(), shown + QString::fromUtf16(u"\ncaf\u00E9\n"));

    const qsizetype after_snowman = shown.indexOf(QChar(0x2603)) + 1;
    const QFontMetrics metrics = memo.fontMetrics();
    const int x = 4 + metrics.horizontalAdvance(shown.left(after_snowman)) +
                  metrics.horizontalAdvance(u'.') / 4;
    const int line_height = metrics.height();
    QTest::mouseClick(memo.viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(x, 4 + line_height / 2));
    QCOMPARE(memo.CursorPosition(), (LogPosition{0, after_snowman}));
    QTest::keyClick(&memo, Qt::Key_Left, Qt::ShiftModifier);
    QCOMPARE(memo.selectedText(), QString(QChar(0x2603)));
    QTest::keyClick(&memo, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QString(QChar(0x2603)));

    // The whole line, as shown.
    QTest::keyClick(&memo, Qt::Key_Home);
    QTest::keyClick(&memo, Qt::Key_End, Qt::ShiftModifier);
    QTest::keyClick(&memo, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), shown);

    // Nothing changed yet: the lines are the bytes added.
    QCOMPARE(memo.Document().Lines(), (Lines{name, "caf\xE9"}));
    QCOMPARE(memo.Document().LogFileBytes(), name + "\r\ncaf\xE9\r\n");

    QTest::mouseClick(memo.viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(x, 4 + line_height / 2));
    QTest::keyClick(&memo, Qt::Key_Left, Qt::ShiftModifier);
    QTest::sendKeyEvent(QTest::Click, &memo, Qt::Key_unknown,
                        QString(QChar(0x00E9)), Qt::NoModifier);
    QCOMPARE(memo.Document().LineText(0),
             QString::fromUtf16(u"Unzip file ... UPPER CASE \u00E9.BGL"));
    QCOMPARE(memo.Document().LogFileBytes(),
             "Unzip file ... UPPER CASE \xC3\xA9.BGL\r\ncaf\xE9\r\n");
  }

  // Tab is typed unless it moves the focus on.
  void tab() {
    QWidget window;
    auto* memo = new LogMemo(&window);
    auto* next = new QPlainTextEdit(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    memo->setFocus();
    QTest::keyClick(memo, Qt::Key_Tab);
    QCOMPARE(memo->toPlainText(), QString("\t"));
    QCOMPARE(window.focusWidget(), memo);
    memo->setTabChangesFocus(true);
    QTest::keyClick(memo, Qt::Key_Tab);
    QCOMPARE(memo->toPlainText(), QString("\t"));
    QCOMPARE(window.focusWidget(), next);
  }

  // A click puts the caret on the line under the pointer; a drag selects;
  // a double click selects a word.
  void mouse() {
    LogMemo memo;
    memo.resize(300, 200);
    memo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&memo));
    memo.AppendLine("alpha beta");
    memo.AppendLine("gamma delta");
    memo.AppendLine("epsilon");
    const int line_height = memo.fontMetrics().height();
    QWidget* view = memo.viewport();
    const QPoint second_line_start(2, 4 + line_height + line_height / 2);
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, second_line_start);
    QCOMPARE(memo.CursorPosition(), (LogPosition{1, 0}));

    const QPoint third_line_end(280, 4 + 2 * line_height + line_height / 2);
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, second_line_start);
    QMouseEvent move(QEvent::MouseMove, third_line_end,
                     view->mapToGlobal(third_line_end), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, third_line_end);
    QCOMPARE(memo.selectedText(), QString("gamma delta\nepsilon"));

    const int beta_x = 4 + memo.fontMetrics().horizontalAdvance("alpha b");
    QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier,
                       QPoint(beta_x, 4 + line_height / 2));
    QCOMPARE(memo.selectedText(), QString("beta"));
  }

  // A drag held below the text keeps selecting further lines; the
  // release stops it.
  void dragPastTheEdgeScrollsOn() {
    LogMemo memo;
    memo.resize(300, 120);
    memo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&memo));
    for (const std::string& line : Numbered(1000)) memo.AppendLine(line);
    memo.moveCursor(QTextCursor::Start);
    QWidget* view = memo.viewport();
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(2, 6));
    const QPoint below(10, view->height() + 5);
    QMouseEvent move(QEvent::MouseMove, below, view->mapToGlobal(below),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    const qsizetype moved_to = memo.CursorPosition().line;
    QTRY_VERIFY(memo.CursorPosition().line > moved_to + 3);
    QCOMPARE(
        memo.verticalScrollBar()->value(),
        memo.CursorPosition().line - memo.verticalScrollBar()->pageStep() + 1);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, below);
    const qsizetype released_at = memo.CursorPosition().line;
    // A timer due after three periods of the drag scroll has fired: had the
    // scroll gone on, it would have moved the caret by then.
    bool later = false;
    QTimer::singleShot(150, &memo, [&later] { later = true; });
    QTRY_VERIFY(later);
    QCOMPARE(memo.CursorPosition().line, released_at);
    QVERIFY(memo.selectedText().startsWith("line 0\nline 1\n"));
  }

  // A log of a million lines paints at its end and at its start.
  void paintsALongLog() {
    LogMemo memo;
    memo.resize(300, 200);
    memo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&memo));
    for (int i = 0; i < 1000000; ++i) memo.AppendLine("line");
    memo.AppendLine("last");
    memo.ShowAddedLines();
    const QImage end = memo.grab().toImage();
    memo.moveCursor(QTextCursor::Start);
    QCOMPARE(memo.verticalScrollBar()->value(), 0);
    const QImage start = memo.grab().toImage();
    QVERIFY(start != end);
    QCOMPARE(memo.Document().LastLine(), std::string("last"));
  }
};

QTEST_MAIN(TestLogMemo)
#include "tst_log_memo.moc"
