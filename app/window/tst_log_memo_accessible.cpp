// Tests of what assistive tools read of the on-screen log: LogMemo through
// the toolkit's accessibility interfaces, checked against a QPlainTextEdit
// holding the same text, and the change, caret and selection events.
#include <QAccessible>
#include <QApplication>
#include <QPlainTextEdit>
#include <QtTest>
#include <memory>
#include <string>
#include <vector>

#include "app/window/log_memo.h"
#include "app/window/log_memo_accessible.h"

using glossmill::LogMemo;
using glossmill::LogPosition;

namespace {

// Run lines with words, spaces, an empty line and bytes above 0x7F.
const std::vector<std::string> kLines = {"Unzip file ... words.bgl", "",
                                         "x  y_z, w.", "\xE9t\xE9 \x01\x7F",
                                         "Done..."};

QAccessibleTextInterface* TextOf(QWidget* widget) {
  QAccessibleInterface* accessible =
      QAccessible::queryAccessibleInterface(widget);
  return accessible == nullptr ? nullptr : accessible->textInterface();
}

// A unit of text as a tool reads it: its text and offsets.
struct Unit {
  QString text;
  int start = 0;
  int end = 0;
  bool operator==(const Unit& other) const {
    return text == other.text && start == other.start && end == other.end;
  }
};

char* toString(const Unit& unit) {
  return QTest::toString(QStringLiteral("\"%1\" [%2, %3)")
                             .arg(unit.text)
                             .arg(unit.start)
                             .arg(unit.end));
}

enum class Side { Before, At, After };

Unit Read(QAccessibleTextInterface* text, Side side, int offset,
          QAccessible::TextBoundaryType type) {
  Unit unit;
  switch (side) {
    case Side::Before:
      unit.text = text->textBeforeOffset(offset, type, &unit.start, &unit.end);
      break;
    case Side::At:
      unit.text = text->textAtOffset(offset, type, &unit.start, &unit.end);
      break;
    case Side::After:
      unit.text = text->textAfterOffset(offset, type, &unit.start, &unit.end);
      break;
  }
  return unit;
}

// Records the accessibility events of one widget.
struct EventLog {
  struct Event {
    QAccessible::Event type;
    int a = -1;  // cursor: position; selection: start; text: position
    int b = -1;  // selection: end
    QString removed;
    QString inserted;
  };
  static inline QObject* watched = nullptr;
  static inline std::vector<Event> events;

  static void Handler(QAccessibleEvent* event) {
    if (event->object() != watched) return;
    Event recorded{event->type(), -1, -1, QString(), QString()};
    switch (event->type()) {
      case QAccessible::TextCaretMoved:
        recorded.a =
            static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition();
        break;
      case QAccessible::TextSelectionChanged: {
        auto* selection = static_cast<QAccessibleTextSelectionEvent*>(event);
        recorded.a = selection->selectionStart();
        recorded.b = selection->selectionEnd();
        break;
      }
      case QAccessible::TextInserted: {
        auto* inserted = static_cast<QAccessibleTextInsertEvent*>(event);
        recorded.a = inserted->changePosition();
        recorded.inserted = inserted->textInserted();
        break;
      }
      case QAccessible::TextRemoved: {
        auto* removed = static_cast<QAccessibleTextRemoveEvent*>(event);
        recorded.a = removed->changePosition();
        recorded.removed = removed->textRemoved();
        break;
      }
      case QAccessible::TextUpdated: {
        auto* updated = static_cast<QAccessibleTextUpdateEvent*>(event);
        recorded.a = updated->changePosition();
        recorded.removed = updated->textRemoved();
        recorded.inserted = updated->textInserted();
        break;
      }
      default:
        return;
    }
    events.push_back(recorded);
  }
};

}  // namespace

class TestLogMemoAccessible : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<LogMemo> memo_;
  std::unique_ptr<QPlainTextEdit> editor_;

 private slots:
  void init() {
    memo_ = std::make_unique<LogMemo>();
    memo_->resize(300, 120);
    for (const std::string& line : kLines) memo_->AppendLine(line);
    memo_->ShowAddedLines();
    editor_ = std::make_unique<QPlainTextEdit>();
    editor_->setLineWrapMode(QPlainTextEdit::NoWrap);
    editor_->setPlainText(memo_->toPlainText());
    memo_->show();
    editor_->show();
    QVERIFY(QTest::qWaitForWindowExposed(memo_.get()));
  }

  void cleanup() {
    QAccessible::installUpdateHandler(nullptr);
    EventLog::watched = nullptr;
    EventLog::events.clear();
    memo_.reset();
    editor_.reset();
  }

  // The memo is an editable multi-line text, like the toolkit's editor.
  void roleAndState() {
    QAccessibleInterface* memo =
        QAccessible::queryAccessibleInterface(memo_.get());
    QVERIFY(memo != nullptr);
    QCOMPARE(memo->role(), QAccessible::EditableText);
    QVERIFY(memo->textInterface() != nullptr);
    QVERIFY(memo->state().multiLine);
    QVERIFY(memo->state().editable);
    QVERIFY(memo->state().selectableText);
    QVERIFY(!memo->state().readOnly);
    QCOMPARE(memo->text(QAccessible::Value), memo_->toPlainText());
  }

  // Text, length and the line or character at each offset are those the
  // toolkit's editor gives for the same text; the unit before and after
  // an offset is the one at the offset just before and after that unit
  // (the editor's own are not used: it gives the same line for all three).
  void unitsMatchThePlainTextEditor_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("gap");  // characters between units
    QTest::newRow("line") << int(QAccessible::LineBoundary) << 1;
    QTest::newRow("paragraph") << int(QAccessible::ParagraphBoundary) << 1;
    QTest::newRow("character") << int(QAccessible::CharBoundary) << 0;
  }

  void unitsMatchThePlainTextEditor() {
    QFETCH(int, type);
    QFETCH(int, gap);
    const auto boundary = static_cast<QAccessible::TextBoundaryType>(type);
    QAccessibleTextInterface* memo = TextOf(memo_.get());
    QAccessibleTextInterface* editor = TextOf(editor_.get());
    QVERIFY(memo != nullptr && editor != nullptr);
    const int count = memo->characterCount();
    QCOMPARE(count, editor->characterCount());
    QCOMPARE(count, int(memo_->toPlainText().size()));
    QCOMPARE(memo->text(0, count), editor->text(0, count));
    const Unit none = {QString(), -1, -1};
    for (int offset = 0; offset <= count; ++offset) {
      const Unit at = Read(memo, Side::At, offset, boundary);
      QCOMPARE(at, Read(editor, Side::At, offset, boundary));
      QCOMPARE(Read(memo, Side::Before, offset, boundary),
               at.start == 0 ? none
                             : Read(editor, Side::At, at.start - 1, boundary));
      QCOMPARE(Read(memo, Side::After, offset, boundary),
               at.end >= count
                   ? none
                   : Read(editor, Side::At, at.end + gap, boundary));
    }
    // Lines by number, as a reader moving down the log meets them.
    if (gap == 1) {
      Unit line = Read(memo, Side::At, 0, boundary);
      QStringList lines;
      for (; line.start >= 0;
           line = Read(memo, Side::After, line.start, boundary)) {
        lines << line.text;
      }
      QCOMPARE(lines, memo_->toPlainText().split('\n'));
    }
  }

  void noBoundaryIsTheWholeText() {
    QAccessibleTextInterface* memo = TextOf(memo_.get());
    QAccessibleTextInterface* editor = TextOf(editor_.get());
    for (int offset : {0, 7, memo->characterCount()}) {
      for (Side side : {Side::Before, Side::At, Side::After}) {
        QCOMPARE(Read(memo, side, offset, QAccessible::NoBoundary),
                 Read(editor, side, offset, QAccessible::NoBoundary));
      }
    }
  }

  // Words within a line, as a tool moving by words reads them.
  void words() {
    QAccessibleTextInterface* memo = TextOf(memo_.get());
    const int line = int(memo_->toPlainText().indexOf("x  y_z"));
    const struct {
      int offset;
      Unit at;
    } rows[] = {
        {line, {"x", line, line + 1}},
        {line + 1, {"  ", line + 1, line + 3}},
        {line + 4, {"y_z", line + 3, line + 6}},
        {line + 6, {",", line + 6, line + 7}},
    };
    for (const auto& row : rows) {
      QCOMPARE(Read(memo, Side::At, row.offset, QAccessible::WordBoundary),
               row.at);
    }
    QCOMPARE(Read(memo, Side::After, line, QAccessible::WordBoundary),
             (Unit{"  ", line + 1, line + 3}));
    QCOMPARE(Read(memo, Side::Before, line + 4, QAccessible::WordBoundary),
             (Unit{"  ", line + 1, line + 3}));
  }

  // The caret and the selection, read and set by offsets both ways.
  void caretAndSelection() {
    QAccessibleTextInterface* memo = TextOf(memo_.get());
    const QString text = memo_->toPlainText();
    // After the run's lines the caret is at the end, nothing selected.
    QCOMPARE(memo->cursorPosition(), int(text.size()));
    QCOMPARE(memo->selectionCount(), 0);

    const int line3 = int(text.indexOf(QChar(0xE9)));
    memo->setCursorPosition(line3 + 2);
    QCOMPARE(memo_->CursorPosition(), (LogPosition{3, 2}));
    QCOMPARE(memo->cursorPosition(), line3 + 2);
    QCOMPARE(memo->selectionCount(), 0);

    // Keys select as usual; the tool reads the selection's offsets.
    QTest::keyClick(memo_.get(), Qt::Key_Up, Qt::ShiftModifier);
    QCOMPARE(memo->selectionCount(), 1);
    int start = -1;
    int end = -1;
    memo->selection(0, &start, &end);
    QCOMPARE(memo->text(start, end), memo_->selectedText());
    QCOMPARE(end, line3 + 2);
    QCOMPARE(memo->cursorPosition(), start);

    // A selection set by the tool is the memo's, caret at its end.
    const int from = int(text.indexOf("file"));
    const int to = int(text.indexOf("y_z")) + 1;
    memo->setSelection(0, from, to);
    QCOMPARE(memo_->selectedText(), text.mid(from, to - from));
    QCOMPARE(memo->cursorPosition(), to);
    memo->selection(0, &start, &end);
    QCOMPARE(start, from);
    QCOMPARE(end, to);
    // Backwards: the caret at the start.
    memo->setSelection(0, to, from);
    QCOMPARE(memo_->selectedText(), text.mid(from, to - from));
    QCOMPARE(memo->cursorPosition(), from);
    memo->removeSelection(0);
    QCOMPARE(memo->selectionCount(), 0);
    QCOMPARE(memo->cursorPosition(), from);
    // Offsets beyond the text are clamped to it.
    memo->addSelection(-5, 100000);
    QCOMPARE(memo_->selectedText(), text);
    memo_->selectAll();
    memo->selection(0, &start, &end);
    QCOMPARE(start, 0);
    QCOMPARE(end, int(text.size()));
  }

  // Offsets stay right as lines are appended (read from the last line
  // known) and after edits and a clear (read again).
  void offsetsFollowTheText() {
    QAccessibleTextInterface* memo = TextOf(memo_.get());
    const auto check = [&] {
      const QString text = memo_->toPlainText();
      QCOMPARE(memo->characterCount(), int(text.size()));
      QCOMPARE(memo->text(0, memo->characterCount()), text);
      editor_->setPlainText(text);
      QAccessibleTextInterface* editor = TextOf(editor_.get());
      for (int offset = 0; offset <= text.size(); ++offset) {
        QCOMPARE(Read(memo, Side::At, offset, QAccessible::LineBoundary),
                 Read(editor, Side::At, offset, QAccessible::LineBoundary));
      }
    };
    check();
    memo_->AppendLine("appended 1");
    memo_->AppendLine("appended 2");
    check();
    // Typed on the open line, then a run line after it.
    QTest::keyClicks(memo_.get(), "typed");
    check();
    memo_->AppendLine("after typing");
    memo_->ShowAddedLines();
    check();
    // An edit in the first line moves every later offset.
    memo->setSelection(0, 0, 5);
    QTest::keyClicks(memo_.get(), "Z");
    QVERIFY(memo_->toPlainText().startsWith("Z file"));
    check();
    memo_->clear();
    check();
    QCOMPARE(memo->characterCount(), 0);
    memo_->AppendLine("new run");
    check();
  }

  // A character's box holds the point that gives its offset back.
  void characterRectsAndPoints() {
    QAccessibleTextInterface* memo = TextOf(memo_.get());
    QAccessibleInterface* accessible =
        QAccessible::queryAccessibleInterface(memo_.get());
    memo->scrollToSubstring(0, 1);
    const QRect area = accessible->rect();
    int checked = 0;
    for (int offset = 0; offset < memo->characterCount(); ++offset) {
      const QRect box = memo->characterRect(offset);
      QVERIFY(box.width() > 0 && box.height() > 0);
      if (!area.contains(box)) continue;
      QCOMPARE(memo->offsetAtPoint(box.center() - QPoint(box.width() / 4, 0)),
               offset);
      ++checked;
    }
    QVERIFY(checked > 10);
    // Scrolling brings the last line into view.
    const int last = memo->characterCount() - 2;
    memo->scrollToSubstring(last, last + 1);
    QVERIFY(area.contains(memo->characterRect(last)));
    QCOMPARE(memo->offsetAtPoint(area.topLeft() - QPoint(5, 5)), -1);
  }

  // While a tool listens, it hears of new lines, edits, caret moves,
  // selections and a clear.
  void eventsWhileAToolListens() {
    QAccessible::setActive(true);
    if (!QAccessible::isActive()) QSKIP("no accessibility on this platform");
    QAccessibleTextInterface* memo = TextOf(memo_.get());
    EventLog::watched = memo_.get();
    QAccessible::installUpdateHandler(&EventLog::Handler);
    const int end = memo->characterCount();

    memo_->AppendLine("one");
    memo_->AppendLine("two");
    memo_->ShowAddedLines();
    QVERIFY(EventLog::events.size() >= 2);
    QCOMPARE(EventLog::events[0].type, QAccessible::TextInserted);
    QCOMPARE(EventLog::events[0].a, end);
    QCOMPARE(EventLog::events[0].inserted, QString("one\ntwo\n"));
    QCOMPARE(EventLog::events[1].type, QAccessible::TextCaretMoved);
    QCOMPARE(EventLog::events[1].a, end + 8);

    EventLog::events.clear();
    memo->setSelection(0, 0, 5);
    QCOMPARE(EventLog::events.back().type, QAccessible::TextSelectionChanged);
    QCOMPARE(EventLog::events.back().a, 0);
    QCOMPARE(EventLog::events.back().b, 5);
    EventLog::events.clear();
    QTest::keyClicks(memo_.get(), "Z");
    QCOMPARE(EventLog::events.front().type, QAccessible::TextUpdated);
    QCOMPARE(EventLog::events.front().a, 0);
    QCOMPARE(EventLog::events.front().removed, QString("Unzip"));
    QCOMPARE(EventLog::events.front().inserted, QString("Z"));
    QCOMPARE(EventLog::events.back().type, QAccessible::TextSelectionChanged);

    EventLog::events.clear();
    const QString before = memo_->toPlainText();
    memo_->clear();
    QCOMPARE(EventLog::events.front().type, QAccessible::TextRemoved);
    QCOMPARE(EventLog::events.front().a, 0);
    QCOMPARE(EventLog::events.front().removed, before);
    QAccessible::setActive(false);
  }
};

QTEST_MAIN(TestLogMemoAccessible)
#include "tst_log_memo_accessible.moc"
