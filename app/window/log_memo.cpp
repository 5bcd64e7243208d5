/*
 * Shows and edits a LogDocument in a scroll area, one unwrapped line per row, with a caret
 * (cursor_) and an anchor (anchor_) whose span is the selection. Keys, mouse, input method and
 * menu all move the caret through moveCursor or SetCaret and change text through Insert, which
 * replaces the selection with document_.Replace. SetCaret then scrolls the caret into view,
 * restarts the blink, repaints and reports caret and selection changes to the accessibility
 * interface. Run output arrives through AppendLine, which only records the batch; ShowAddedLines
 * must follow to announce it and move the caret to the end. The vertical scroll value counts
 * lines, while widest_ tracks the widest laid-out line in pixels for the horizontal range.
 */
#include "app/window/log_memo.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <algorithm>
#include <climits>
#include <cmath>

#include "app/window/log_memo_accessible.h"

namespace glossmill {
namespace {

// Space between the viewport's edges and the text, as a text document's
// margin.
constexpr int kMargin = 4;
// Caret width in pixels; also the least width of a CharacterRect and the extra room in the
// horizontal range, so a caret after the widest line stays visible.
constexpr int kCaretWidth = 1;
// Pixels the horizontal bar moves per single step.
constexpr int kHorizontalStep = 20;
// How often a drag held outside the text scrolls on.
constexpr int kDragScrollMilliseconds = 50;

// qsizetype can be wider than int, so a negative value becomes 0 and a value above INT_MAX becomes
// INT_MAX.
int ToInt(qsizetype value) {
  return static_cast<int>(std::clamp<qsizetype>(value, 0, INT_MAX));
}

// The memo's accessibility interface, made by the factory the memo
// installs.
LogMemoAccessible* Accessible(LogMemo* memo) {
  // Null when no interface exists or it is of another type; every caller checks for null.
  return dynamic_cast<LogMemoAccessible*>(
      QAccessible::queryAccessibleInterface(memo));
}

// Letters, digits and '_' form words for word moves, word deletes and double-click selection.
bool IsWordCharacter(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

// The caret movements of the keyboard, with and without Shift.
struct KeyMove {
  QKeySequence::StandardKey key;
  QTextCursor::MoveOperation operation;
  QTextCursor::MoveMode mode;
};
// keyPressEvent scans this table in order and the first matching key wins; KeepAnchor entries
// extend the selection, MoveAnchor entries collapse it at the new caret.
constexpr KeyMove kKeyMoves[] = {
    {QKeySequence::MoveToNextChar, QTextCursor::Right, QTextCursor::MoveAnchor},
    {QKeySequence::MoveToPreviousChar, QTextCursor::Left,
     QTextCursor::MoveAnchor},
    {QKeySequence::MoveToNextWord, QTextCursor::NextWord,
     QTextCursor::MoveAnchor},
    {QKeySequence::MoveToPreviousWord, QTextCursor::PreviousWord,
     QTextCursor::MoveAnchor},
    {QKeySequence::MoveToNextLine, QTextCursor::Down, QTextCursor::MoveAnchor},
    {QKeySequence::MoveToPreviousLine, QTextCursor::Up,
     QTextCursor::MoveAnchor},
    {QKeySequence::MoveToStartOfLine, QTextCursor::StartOfLine,
     QTextCursor::MoveAnchor},
    {QKeySequence::MoveToEndOfLine, QTextCursor::EndOfLine,
     QTextCursor::MoveAnchor},
    {QKeySequence::MoveToStartOfBlock, QTextCursor::StartOfBlock,
     QTextCursor::MoveAnchor},
    {QKeySequence::MoveToEndOfBlock, QTextCursor::EndOfBlock,
     QTextCursor::MoveAnchor},
    {QKeySequence::MoveToStartOfDocument, QTextCursor::Start,
     QTextCursor::MoveAnchor},
    {QKeySequence::MoveToEndOfDocument, QTextCursor::End,
     QTextCursor::MoveAnchor},
    {QKeySequence::SelectNextChar, QTextCursor::Right, QTextCursor::KeepAnchor},
    {QKeySequence::SelectPreviousChar, QTextCursor::Left,
     QTextCursor::KeepAnchor},
    {QKeySequence::SelectNextWord, QTextCursor::NextWord,
     QTextCursor::KeepAnchor},
    {QKeySequence::SelectPreviousWord, QTextCursor::PreviousWord,
     QTextCursor::KeepAnchor},
    {QKeySequence::SelectNextLine, QTextCursor::Down, QTextCursor::KeepAnchor},
    {QKeySequence::SelectPreviousLine, QTextCursor::Up,
     QTextCursor::KeepAnchor},
    {QKeySequence::SelectStartOfLine, QTextCursor::StartOfLine,
     QTextCursor::KeepAnchor},
    {QKeySequence::SelectEndOfLine, QTextCursor::EndOfLine,
     QTextCursor::KeepAnchor},
    {QKeySequence::SelectStartOfBlock, QTextCursor::StartOfBlock,
     QTextCursor::KeepAnchor},
    {QKeySequence::SelectEndOfBlock, QTextCursor::EndOfBlock,
     QTextCursor::KeepAnchor},
    {QKeySequence::SelectStartOfDocument, QTextCursor::Start,
     QTextCursor::KeepAnchor},
    {QKeySequence::SelectEndOfDocument, QTextCursor::End,
     QTextCursor::KeepAnchor},
};

// Keys the memo handles itself, kept from shortcuts of the window.
constexpr QKeySequence::StandardKey kEditKeys[] = {
    QKeySequence::Copy,
    QKeySequence::Cut,
    QKeySequence::Paste,
    QKeySequence::Delete,
    QKeySequence::Backspace,
    QKeySequence::SelectAll,
    QKeySequence::DeleteStartOfWord,
    QKeySequence::DeleteEndOfWord,
    QKeySequence::InsertParagraphSeparator,
    QKeySequence::InsertLineSeparator,
};

// A key's text that is typed into the memo: printable characters.
bool IsTypedText(const QString& text) {
  // Keys such as arrows or lone modifiers carry no text.
  if (text.isEmpty()) return false;
  for (const QChar c : text) {
    // Control characters (Tab, Enter, Backspace) fail isPrint; surrogate halves pass, so a
    // character beyond U+FFFF, which arrives as a pair, counts as typed.
    if (!c.isPrint() && !c.isSurrogate()) return false;
  }
  return true;
}

}  // namespace

LogMemo::LogMemo(QWidget* parent) : QAbstractScrollArea(parent) {
  setFocusPolicy(Qt::StrongFocus);
  // Without this, committed input-method text would not reach inputMethodEvent.
  setAttribute(Qt::WA_InputMethodEnabled);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  viewport()->setCursor(Qt::IBeamCursor);
  // At least 1, as the line height divides pixel positions in PositionAt, FullRows and paintEvent.
  line_height_ = std::max(1, fontMetrics().height());
  UpdateScrollBars();
  // Installs the factory that Accessible() depends on.
  InstallLogMemoAccessibility();
}

LogMemo::~LogMemo() = default;

void LogMemo::AppendLine(std::string_view bytes) {
  // Only the first line of a batch records added_from_, the character count before it, so
  // ShowAddedLines can announce every line since as one insert; without active accessibility
  // nothing is recorded and added_from_ stays negative.
  if (!lines_added_ && QAccessible::isActive()) {
    if (LogMemoAccessible* accessible = Accessible(this)) {
      added_from_ = accessible->Offsets().CharacterCount();
    }
  }
  const qsizetype line = document_.AppendLine(bytes);
  // Places on or after the new line keep their text, which moved down.
  if (cursor_.line >= line) ++cursor_.line;
  if (anchor_.line >= line) ++anchor_.line;
  // Marks a pending batch; appending neither repaints nor scrolls until ShowAddedLines.
  lines_added_ = true;
}

void LogMemo::ShowAddedLines() {
  // With nothing appended since the last call the caret is left where it is.
  if (!lines_added_) return;
  lines_added_ = false;
  // added_from_ is negative when accessibility was inactive at the batch's first line, so no
  // insert event is sent for that batch.
  LogMemoAccessible* accessible =
      added_from_ >= 0 && QAccessible::isActive() ? Accessible(this) : nullptr;
  if (accessible != nullptr) {
    const LogOffsets& offsets = accessible->Offsets();
    // The inserted text is read back from the offset recorded before the batch to the end of the
    // text, so it covers every line of the batch.
    QAccessibleTextInsertEvent event(
        this, ToInt(added_from_),
        document_.Text(offsets.PositionOf(added_from_), document_.End()));
    QAccessible::updateAccessibility(&event);
  }
  // Reset so the next batch records its own start.
  added_from_ = -1;
  // Through SetCaret this scrolls the last line into view and repaints, showing the added lines.
  moveCursor(QTextCursor::End);
}

QString LogMemo::toPlainText() const {
  return document_.Text({0, 0}, document_.End());
}

QString LogMemo::selectedText() const {
  return document_.Text(SelectionBegin(), SelectionEnd());
}

LogPosition LogMemo::SelectionBegin() const {
  return std::min(cursor_, anchor_);
}

LogPosition LogMemo::SelectionEnd() const { return std::max(cursor_, anchor_); }

void LogMemo::clear() {
  // The event is built before Clear, since toPlainText must still read the old text; an empty text
  // sends none.
  if (QAccessible::isActive() && document_.End() != LogPosition()) {
    QAccessibleTextRemoveEvent event(this, 0, toPlainText());
    QAccessible::updateAccessibility(&event);
  }
  document_.Clear();
  // Every piece of state tied to the old text is reset; widest_ returns to 0 so the horizontal
  // range shrinks.
  added_from_ = -1;
  cursor_ = anchor_ = LogPosition();
  goal_x_ = -1;
  lines_added_ = false;
  widest_ = 0;
  UpdateScrollBars();
  horizontalScrollBar()->setValue(0);
  verticalScrollBar()->setValue(0);
  viewport()->update();
}

void LogMemo::selectAll() {
  // Kept for NotifyCaretMoved to compare. Positions are set directly rather than through SetCaret,
  // so the view is not scrolled to the end.
  const LogPosition old_cursor = cursor_;
  const LogPosition old_anchor = anchor_;
  anchor_ = LogPosition();
  cursor_ = document_.End();
  goal_x_ = -1;
  NotifyCaretMoved(old_cursor, old_anchor);
  // Where the platform has a selection clipboard, every completed selection is published to it.
  CopyToSelectionClipboard();
  viewport()->update();
}

void LogMemo::copy() {
  if (HasSelection()) QApplication::clipboard()->setText(selectedText());
}

void LogMemo::cut() {
  if (!HasSelection()) return;
  copy();
  // Replacing the selection with nothing deletes it, with the caret left at its start.
  Insert(QStringView());
}

void LogMemo::paste() {
  const QString text = QApplication::clipboard()->text();
  if (!text.isEmpty()) Insert(text);
}

// Replaces the selection (or inserts at the caret) and leaves the caret, without selection, after
// the new text.
void LogMemo::Insert(QStringView text) {
  const LogPosition begin = SelectionBegin();
  LogMemoAccessible* listened =
      QAccessible::isActive() ? Accessible(this) : nullptr;
  qsizetype offset = 0;
  QString removed;
  if (listened != nullptr) {
    // The offset and removed text must be read before Replace changes the document.
    offset = listened->Offsets().OffsetOf(begin);
    removed = selectedText();
  }
  // Text before begin is untouched by Replace, so begin still marks the start of the inserted
  // text.
  const LogPosition end = document_.Replace(begin, SelectionEnd(), text);
  if (listened != nullptr) {
    // The text as the document holds it: line breaks made '\n'.
    const QString inserted = document_.Text(begin, end);
    // Nothing removed sends an insert, nothing inserted a remove, both an update; typing over a
    // three-character selection sends an update removing those three characters.
    if (removed.isEmpty()) {
      QAccessibleTextInsertEvent event(this, ToInt(offset), inserted);
      QAccessible::updateAccessibility(&event);
    } else if (inserted.isEmpty()) {
      QAccessibleTextRemoveEvent event(this, ToInt(offset), removed);
      QAccessible::updateAccessibility(&event);
    } else {
      QAccessibleTextUpdateEvent event(this, ToInt(offset), removed, inserted);
      QAccessible::updateAccessibility(&event);
    }
  }
  SetCaret(end, QTextCursor::MoveAnchor);
}

// Without a selection, one Left or Right step with KeepAnchor selects the character to delete (a
// surrogate pair as a whole); at a line's start going back, or its end going forward, the step
// crosses the line break, so Insert joins the two lines.
void LogMemo::DeleteCharacter(bool forward) {
  if (!HasSelection()) {
    const QTextCursor::MoveOperation step =
        forward ? QTextCursor::Right : QTextCursor::Left;
    const LogPosition caret = cursor_;
    moveCursor(step, QTextCursor::KeepAnchor);
    if (cursor_ == caret) return;  // at the start or end of the text
  }
  Insert(QStringView());
}

// Positions are not clamped here, so callers pass positions inside the text. Scrolling comes
// before the repaint so the caret is drawn at its new place, and RestartBlink shows it at once;
// goal_x_ is left to callers.
void LogMemo::SetCaret(LogPosition position, QTextCursor::MoveMode mode) {
  const LogPosition old_cursor = cursor_;
  const LogPosition old_anchor = anchor_;
  cursor_ = position;
  if (mode == QTextCursor::MoveAnchor) anchor_ = position;
  EnsureCaretVisible();
  RestartBlink();
  viewport()->update();
  NotifyCaretMoved(old_cursor, old_anchor);
}

// Both ends are clamped into the text, so any positions may be passed.
void LogMemo::SetSelection(LogPosition anchor, LogPosition caret) {
  anchor_ = Clamped(anchor);
  goal_x_ = -1;
  SetCaret(Clamped(caret), QTextCursor::KeepAnchor);
  CopyToSelectionClipboard();
}

// Example: {99, 7} in a text of 3 lines whose last line has 2 characters becomes {2, 2}.
LogPosition LogMemo::Clamped(LogPosition position) const {
  position.line =
      std::clamp<qsizetype>(position.line, 0, document_.LineCount() - 1);
  position.column = std::clamp<qsizetype>(
      position.column, 0, document_.LineText(position.line).size());
  return position;
}

void LogMemo::NotifyCaretMoved(LogPosition old_cursor, LogPosition old_anchor) {
  LogMemoAccessible* accessible =
      QAccessible::isActive() ? Accessible(this) : nullptr;
  if (accessible == nullptr) return;
  const LogOffsets& offsets = accessible->Offsets();
  // A cursor event only when the caret itself moved.
  if (cursor_ != old_cursor) {
    QAccessibleTextCursorEvent event(this, ToInt(offsets.OffsetOf(cursor_)));
    QAccessible::updateAccessibility(&event);
  }
  // A selection event is sent when a selection existed before or exists now and its ordered bounds
  // changed. Example: anchor {0,0}, caret {0,3} moved to {0,5} sends the range of {0,0} to {0,5};
  // moving a caret with no selection before or after sends none.
  const bool had = old_cursor != old_anchor;
  const bool changed = std::min(old_cursor, old_anchor) != SelectionBegin() ||
                       std::max(old_cursor, old_anchor) != SelectionEnd();
  if ((had || HasSelection()) && changed) {
    QAccessibleTextSelectionEvent event(
        this, ToInt(offsets.OffsetOf(SelectionBegin())),
        ToInt(offsets.OffsetOf(SelectionEnd())));
    QAccessible::updateAccessibility(&event);
  }
}

// Computes the target from cursor_ and applies it through SetCaret; an operation not listed
// returns without any change.
void LogMemo::moveCursor(QTextCursor::MoveOperation operation,
                         QTextCursor::MoveMode mode) {
  LogPosition to = cursor_;
  // LineText returns a copy, so this holds the caret line's characters for the steps below.
  const QString line = document_.LineText(to.line);
  bool vertical = false;
  switch (operation) {
    case QTextCursor::Start:
      to = LogPosition();
      break;
    case QTextCursor::End:
      to = document_.End();
      break;
    case QTextCursor::StartOfLine:
    case QTextCursor::StartOfBlock:
      to.column = 0;
      break;
    case QTextCursor::EndOfLine:
    case QTextCursor::EndOfBlock:
      to.column = line.size();
      break;
    case QTextCursor::Left:
    case QTextCursor::PreviousCharacter:
      if (to.column > 0) {
        --to.column;
        // The caret never lands between a surrogate pair. Example: in "a😀" (units 'a', high, low)
        // Left from column 3 gives 2, where a low half follows a high one, so it goes on to 1.
        if (to.column > 0 && line[to.column].isLowSurrogate() &&
            line[to.column - 1].isHighSurrogate()) {
          --to.column;
        }
      } else if (to.line > 0) {
        --to.line;
        to.column = document_.LineText(to.line).size();
      }
      break;
    case QTextCursor::Right:
    case QTextCursor::NextCharacter:
      if (to.column < line.size()) {
        ++to.column;
        // As Left, mirrored: Right from column 1 in "a😀" reaches 2, inside the pair, and goes on
        // to 3.
        if (to.column < line.size() && line[to.column].isLowSurrogate() &&
            line[to.column - 1].isHighSurrogate()) {
          ++to.column;
        }
      } else if (to.line + 1 < document_.LineCount()) {
        ++to.line;
        to.column = 0;
      }
      break;
    case QTextCursor::PreviousWord:
    case QTextCursor::WordLeft:
      if (to.column == 0) {
        if (to.line > 0) {
          --to.line;
          to.column = document_.LineText(to.line).size();
        }
        break;
      }
      // Non-word characters are skipped first, then the word, landing on its start. Example: in
      // "foo  bar" from column 5 the spaces take it to 3, the word to 0.
      while (to.column > 0 && !IsWordCharacter(line[to.column - 1])) {
        --to.column;
      }
      while (to.column > 0 && IsWordCharacter(line[to.column - 1])) {
        --to.column;
      }
      break;
    case QTextCursor::NextWord:
    case QTextCursor::WordRight:
      if (to.column == line.size()) {
        if (to.line + 1 < document_.LineCount()) {
          ++to.line;
          to.column = 0;
        }
        break;
      }
      // The rest of the current word is skipped, then what follows it up to the next word or the
      // line's end. Example: in "foo  bar" from column 0 it stops at 5.
      while (to.column < line.size() && IsWordCharacter(line[to.column])) {
        ++to.column;
      }
      while (to.column < line.size() && !IsWordCharacter(line[to.column])) {
        ++to.column;
      }
      break;
    case QTextCursor::Up:
    case QTextCursor::Down: {
      vertical = true;
      // goal_x_ keeps the pixel x where vertical moving began, so passing through short lines
      // returns to that x on longer ones.
      if (goal_x_ < 0) goal_x_ = CaretX(cursor_);
      const qsizetype next = to.line + (operation == QTextCursor::Up ? -1 : 1);
      // Up on the first line goes to its start; Down on the last line goes to its end.
      if (next < 0) {
        to.column = 0;
      } else if (next >= document_.LineCount()) {
        to.column = line.size();
      } else {
        to.line = next;
        to.column = ColumnAt(next, goal_x_);
      }
      break;
    }
    default:
      return;
  }
  // Any other move forgets the goal x.
  if (!vertical) goal_x_ = -1;
  SetCaret(to, mode);
}

void LogMemo::MovePage(int direction, QTextCursor::MoveMode mode) {
  const int rows = FullRows();
  if (goal_x_ < 0) goal_x_ = CaretX(cursor_);
  // The caret moves one full page of rows, clamped to the text's lines.
  const qsizetype line = std::clamp<qsizetype>(cursor_.line + direction * rows,
                                               0, document_.LineCount() - 1);
  QScrollBar* bar = verticalScrollBar();
  // The scroll moves first, by the same number of rows (QScrollBar keeps the value in its range),
  // so the page turns with the caret rather than the view merely following it.
  bar->setValue(bar->value() + direction * rows);
  // The goal x stays set after the move, so repeated page moves keep the same horizontal place.
  const int goal = goal_x_;
  SetCaret({line, ColumnAt(line, goal)}, mode);
  goal_x_ = goal;
}

// Painting, caret x and hit testing all lay a line out this same way (one unwrapped line), so
// their pixel positions agree.
void LogMemo::LayOut(QTextLayout& layout, const QString& text) const {
  layout.setText(text);
  layout.setFont(font());
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  layout.setTextOption(option);
  layout.setCacheEnabled(true);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  // The width has a floor of 1 for a viewport not yet sized; with NoWrap the width does not break
  // the line.
  if (line.isValid()) line.setLineWidth(std::max(1, viewport()->width()));
  layout.endLayout();
}

// Pixels from the start of the line, rounded; margin and horizontal scroll are not included.
int LogMemo::CaretX(LogPosition position) const {
  QTextLayout layout;
  LayOut(layout, document_.LineText(position.line));
  return static_cast<int>(
      std::lround(layout.lineAt(0).cursorToX(ToInt(position.column))));
}

qsizetype LogMemo::ColumnAt(qsizetype line, int x) const {
  QTextLayout layout;
  LayOut(layout, document_.LineText(line));
  // QTextLine::xToCursor gives the nearest cursor position, the line's start or end for an x
  // beyond it.
  return layout.lineAt(0).xToCursor(x);
}

LogPosition LogMemo::PositionAt(QPoint point) const {
  // Integer division rounds toward zero, so without the test a point above the margin would map to
  // row 0. Example: y = -10, line height 16 gives row -1, the line above the top one, which lets a
  // drag above the view scroll up.
  const int row =
      point.y() < kMargin ? -1 : (point.y() - kMargin) / line_height_;
  const qsizetype line = std::clamp<qsizetype>(
      verticalScrollBar()->value() + row, 0, document_.LineCount() - 1);
  // Viewport x made into an x from the start of the line.
  const int x = point.x() - kMargin + horizontalScrollBar()->value();
  return {line, ColumnAt(line, x)};
}

void LogMemo::SelectWordAt(LogPosition position) {
  const QString line = document_.LineText(position.line);
  // An empty line has no character to select, so only the caret moves there.
  if (line.isEmpty()) {
    SetCaret(position, QTextCursor::MoveAnchor);
    return;
  }
  // At a line's end the last character decides the run.
  qsizetype at = std::min(position.column, line.size() - 1);
  const bool word = IsWordCharacter(line[at]);
  qsizetype begin = at;
  while (begin > 0 && IsWordCharacter(line[begin - 1]) == word) --begin;
  qsizetype end = at + 1;
  while (end < line.size() && IsWordCharacter(line[end]) == word) ++end;
  anchor_ = {position.line, begin};
  SetCaret({position.line, end}, QTextCursor::KeepAnchor);
}

int LogMemo::FullRows() const {
  // Whole rows below the top margin, at least 1. Example: height 100, margin 4, line height 16
  // gives 6.
  return std::max(1, (viewport()->height() - kMargin) / line_height_);
}

void LogMemo::UpdateScrollBars() {
  // Lets the next paint that finds a wider line queue another update.
  scroll_bars_queued_ = false;
  const int rows = FullRows();
  QScrollBar* vertical = verticalScrollBar();
  // The largest value puts the last line on the bottom full row; when the text fits, the negative
  // difference becomes 0.
  vertical->setRange(0, ToInt(document_.LineCount() - rows));
  vertical->setPageStep(rows);
  vertical->setSingleStep(1);
  const int width = viewport()->width();
  QScrollBar* horizontal = horizontalScrollBar();
  horizontal->setRange(
      0, std::max(0, widest_ + 2 * kMargin + kCaretWidth - width));
  horizontal->setPageStep(width);
  horizontal->setSingleStep(kHorizontalStep);
}

void LogMemo::EnsureCaretVisible() { EnsureVisible(cursor_); }

void LogMemo::EnsureVisible(LogPosition position) {
  position = Clamped(position);
  const int x = CaretX(position);
  // A caret beyond the widest line painted so far widens the range before the bar is scrolled to
  // it.
  widest_ = std::max(widest_, x);
  UpdateScrollBars();
  QScrollBar* vertical = verticalScrollBar();
  const int rows = FullRows();
  // A line above the view becomes the top row; one below it becomes the last full row.
  if (position.line < vertical->value()) {
    vertical->setValue(ToInt(position.line));
  } else if (position.line >= vertical->value() + rows) {
    vertical->setValue(ToInt(position.line - rows + 1));
  }
  QScrollBar* horizontal = horizontalScrollBar();
  // Pixels of text visible across the viewport, without margins and caret.
  const int visible = viewport()->width() - 2 * kMargin - kCaretWidth;
  if (x < horizontal->value()) {
    horizontal->setValue(x);
  } else if (x > horizontal->value() + visible) {
    horizontal->setValue(x - visible);
  }
}

QRect LogMemo::CharacterRect(LogPosition position) const {
  position = Clamped(position);
  QTextLayout layout;
  LayOut(layout, document_.LineText(position.line));
  const QTextLine line = layout.lineAt(0);
  const int column = ToInt(position.column);
  const int left = static_cast<int>(std::lround(line.cursorToX(column)));
  int right = left + kCaretWidth;
  // The width reaches the next cursor position, so a surrogate pair is one rectangle; at a line's
  // end it is the caret width.
  if (position.column < layout.text().size()) {
    right = static_cast<int>(
        std::lround(line.cursorToX(layout.nextCursorPosition(column))));
  }
  // Viewport coordinates: row relative to the scrolled top line, x shifted by the margin and
  // horizontal scroll.
  const qsizetype row = position.line - verticalScrollBar()->value();
  return QRect(kMargin - horizontalScrollBar()->value() + left,
               kMargin + static_cast<int>(row) * line_height_,
               std::max(right - left, kCaretWidth), line_height_);
}

QRect LogMemo::CaretRect() const {
  // Viewport coordinates of the caret, used to repaint it alone when blinking and for the input
  // method.
  const int row = ToInt(cursor_.line - verticalScrollBar()->value());
  return QRect(kMargin - horizontalScrollBar()->value() + CaretX(cursor_),
               kMargin + row * line_height_, kCaretWidth, line_height_);
}

void LogMemo::RestartBlink() {
  // A move shows the caret at once; it then toggles every half flash time, and with no focus or a
  // flash time of 0 it stays shown without a timer.
  caret_on_ = true;
  const int flash = QApplication::cursorFlashTime();
  if (hasFocus() && flash > 0) {
    blink_.start(flash / 2, this);
  } else {
    blink_.stop();
  }
}

void LogMemo::CopyToSelectionClipboard() {
  QClipboard* clipboard = QApplication::clipboard();
  if (HasSelection() && clipboard->supportsSelection()) {
    clipboard->setText(selectedText(), QClipboard::Selection);
  }
}

bool LogMemo::event(QEvent* event) {
  // Accepting the override keeps window shortcuts bound to these keys from taking them, so they
  // reach keyPressEvent; plain typed text is kept the same way unless Ctrl or Alt is held.
  if (event->type() == QEvent::ShortcutOverride) {
    auto* key = static_cast<QKeyEvent*>(event);
    for (const QKeySequence::StandardKey edit : kEditKeys) {
      if (key->matches(edit)) {
        event->accept();
        return true;
      }
    }
    if (IsTypedText(key->text()) &&
        !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
      event->accept();
      return true;
    }
  }
  // QWidget::event moves the focus on Tab before keyPressEvent would see it, so Tab is handled
  // here first.
  if (event->type() == QEvent::KeyPress && !tab_changes_focus_) {
    // Tab is typed rather than moving the focus.
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Tab &&
        !(key->modifiers() &
          (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier))) {
      keyPressEvent(key);
      return true;
    }
  }
  return QAbstractScrollArea::event(event);
}

void LogMemo::changeEvent(QEvent* event) {
  // Heights and widths measured with the old font no longer hold; widest_ is regathered by later
  // paints.
  if (event->type() == QEvent::FontChange) {
    line_height_ = std::max(1, fontMetrics().height());
    widest_ = 0;
    UpdateScrollBars();
    viewport()->update();
  }
  QAbstractScrollArea::changeEvent(event);
}

void LogMemo::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  painter.setPen(palette().color(QPalette::Text));
  const qsizetype first = verticalScrollBar()->value();
  const int left = kMargin - horizontalScrollBar()->value();
  // Only lines crossing the dirty rectangle are laid out. Example: top 0, bottom 99, margin 4,
  // line height 16 gives rows 0 to 6, exclusive.
  const int top_row =
      std::max(0, (event->rect().top() - kMargin) / line_height_);
  const int bottom_row = (event->rect().bottom() - kMargin) / line_height_ + 1;
  const qsizetype begin = std::min(first + top_row, document_.LineCount());
  const qsizetype end = std::min(first + bottom_row, document_.LineCount());
  const LogPosition selection_begin = SelectionBegin();
  const LogPosition selection_end = SelectionEnd();
  QTextCharFormat selected;
  selected.setBackground(palette().brush(QPalette::Highlight));
  selected.setForeground(palette().brush(QPalette::HighlightedText));
  const bool show_caret = hasFocus() && caret_on_;
  int widest = widest_;
  QTextLayout layout;
  document_.ForEachLine(begin, end, [&](qsizetype line, QStringView text) {
    LayOut(layout, text.toString());
    const QTextLine laid = layout.lineAt(0);
    widest =
        std::max(widest, static_cast<int>(std::ceil(laid.naturalTextWidth())));
    const QPointF at(left, kMargin + (line - first) * line_height_);
    QList<QTextLayout::FormatRange> selections;
    // A middle line is selected whole, the first from the selection's start column, the last up to
    // its end column.
    if (HasSelection() && selection_begin.line <= line &&
        line <= selection_end.line) {
      const qsizetype from =
          line == selection_begin.line ? selection_begin.column : 0;
      const qsizetype to =
          line == selection_end.line ? selection_end.column : text.size();
      if (to > from)
        selections.append({ToInt(from), ToInt(to - from), selected});
      if (line < selection_end.line) {
        // The selected line break, as a space's width after the text.
        const qreal x = laid.cursorToX(ToInt(text.size()));
        painter.fillRect(
            QRectF(at.x() + x, at.y(), fontMetrics().horizontalAdvance(u' '),
                   line_height_),
            palette().brush(QPalette::Highlight));
      }
    }
    layout.draw(&painter, at, selections);
    if (show_caret && line == cursor_.line) {
      layout.drawCursor(&painter, at, ToInt(cursor_.column), kCaretWidth);
    }
  });
  // Only one update is queued at a time; UpdateScrollBars clears the flag when it runs.
  if (widest > widest_ && !scroll_bars_queued_) {
    // The scroll range follows after the paint, not during it.
    widest_ = widest;
    scroll_bars_queued_ = true;
    QMetaObject::invokeMethod(
        this, [this] { UpdateScrollBars(); }, Qt::QueuedConnection);
  }
}

void LogMemo::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
}

// Lines are painted from the scroll values, so a scroll needs only a repaint, not moved pixels.
void LogMemo::scrollContentsBy(int, int) { viewport()->update(); }

void LogMemo::keyPressEvent(QKeyEvent* event) {
  // Moves are checked first, then pages, then edits, Enter, Tab and typed text; an unhandled key
  // is ignored so the parent gets it.
  for (const KeyMove& move : kKeyMoves) {
    if (event->matches(move.key)) {
      moveCursor(move.operation, move.mode);
      return;
    }
  }
  if (event->matches(QKeySequence::MoveToNextPage)) {
    MovePage(1, QTextCursor::MoveAnchor);
  } else if (event->matches(QKeySequence::MoveToPreviousPage)) {
    MovePage(-1, QTextCursor::MoveAnchor);
  } else if (event->matches(QKeySequence::SelectNextPage)) {
    MovePage(1, QTextCursor::KeepAnchor);
  } else if (event->matches(QKeySequence::SelectPreviousPage)) {
    MovePage(-1, QTextCursor::KeepAnchor);
  } else if (event->matches(QKeySequence::SelectAll)) {
    selectAll();
  } else if (event->matches(QKeySequence::Copy)) {
    copy();
  } else if (event->matches(QKeySequence::Cut)) {
    cut();
  } else if (event->matches(QKeySequence::Paste)) {
    paste();
  } else if (event->matches(QKeySequence::Delete)) {
    DeleteCharacter(true);
  } else if (event->matches(QKeySequence::Backspace) ||
             event->key() == Qt::Key_Backspace) {
    DeleteCharacter(false);
  } else if (event->matches(QKeySequence::DeleteEndOfWord)) {
    if (!HasSelection())
      moveCursor(QTextCursor::NextWord, QTextCursor::KeepAnchor);
    Insert(QStringView());
  } else if (event->matches(QKeySequence::DeleteStartOfWord)) {
    if (!HasSelection()) {
      moveCursor(QTextCursor::PreviousWord, QTextCursor::KeepAnchor);
    }
    Insert(QStringView());
  } else if (event->matches(QKeySequence::InsertParagraphSeparator) ||
             event->matches(QKeySequence::InsertLineSeparator)) {
    // Both keys insert the line break that Replace turns into a new line.
    Insert(u"\n");
  } else if (event->key() == Qt::Key_Tab && !tab_changes_focus_) {
    Insert(u"\t");
  } else if (IsTypedText(event->text()) &&
             !(event->modifiers() & Qt::ControlModifier)) {
    Insert(event->text());
  } else {
    event->ignore();
  }
}

void LogMemo::mousePressEvent(QMouseEvent* event) {
  const LogPosition at = PositionAt(event->position().toPoint());
  goal_x_ = -1;
  if (event->button() == Qt::LeftButton) {
    // selecting_ marks a drag begun in the memo; Shift extends the selection from the old anchor.
    selecting_ = true;
    SetCaret(at, event->modifiers() & Qt::ShiftModifier
                     ? QTextCursor::KeepAnchor
                     : QTextCursor::MoveAnchor);
  } else if (event->button() == Qt::MiddleButton &&
             QApplication::clipboard()->supportsSelection()) {
    // Middle click pastes the selection clipboard at the click point, where the platform has one.
    const QString text = QApplication::clipboard()->text(QClipboard::Selection);
    SetCaret(at, QTextCursor::MoveAnchor);
    if (!text.isEmpty()) Insert(text);
  }
}

void LogMemo::mouseMoveEvent(QMouseEvent* event) {
  // Moves only count while a drag begun here holds the left button.
  if (!selecting_ || !(event->buttons() & Qt::LeftButton)) return;
  drag_point_ = event->position().toPoint();
  SetCaret(PositionAt(drag_point_), QTextCursor::KeepAnchor);
  // Outside the text the selection grows on while the pointer stays.
  if (viewport()->rect().contains(drag_point_)) {
    drag_scroll_.stop();
  } else if (!drag_scroll_.isActive()) {
    // Started once; each tick moves the caret to the same point until the pointer returns or the
    // button is released.
    drag_scroll_.start(kDragScrollMilliseconds, this);
  }
}

void LogMemo::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // Ends the drag and publishes the finished selection.
  selecting_ = false;
  drag_scroll_.stop();
  CopyToSelectionClipboard();
}

void LogMemo::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  SelectWordAt(PositionAt(event->position().toPoint()));
  CopyToSelectionClipboard();
}

void LogMemo::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  // Actions are enabled from the state at opening; exec runs the menu modally.
  menu.addAction(tr("Cu&t"), this, &LogMemo::cut)->setEnabled(HasSelection());
  menu.addAction(tr("&Copy"), this, &LogMemo::copy)->setEnabled(HasSelection());
  menu.addAction(tr("&Paste"), this, &LogMemo::paste)
      ->setEnabled(!QApplication::clipboard()->text().isEmpty());
  menu.addAction(tr("Delete"), this, [this] { Insert(QStringView()); })
      ->setEnabled(HasSelection());
  menu.addSeparator();
  menu.addAction(tr("Select All"), this, &LogMemo::selectAll);
  menu.exec(event->globalPos());
}

void LogMemo::focusInEvent(QFocusEvent* event) {
  // The caret blinks only while focused; the repaint shows or hides it.
  RestartBlink();
  viewport()->update();
  QAbstractScrollArea::focusInEvent(event);
}

void LogMemo::focusOutEvent(QFocusEvent* event) {
  blink_.stop();
  viewport()->update();
  QAbstractScrollArea::focusOutEvent(event);
}

void LogMemo::timerEvent(QTimerEvent* event) {
  if (event->timerId() == blink_.timerId()) {
    caret_on_ = !caret_on_;
    // Only the caret's rectangle is repainted.
    viewport()->update(CaretRect());
  } else if (event->timerId() == drag_scroll_.timerId()) {
    if (selecting_) {
      // The scroll moved the text under the pointer: the same point is
      // further on in the text each time.
      SetCaret(PositionAt(drag_point_), QTextCursor::KeepAnchor);
    } else {
      // A timer left from a drag that ended stops here.
      drag_scroll_.stop();
    }
  } else {
    QAbstractScrollArea::timerEvent(event);
  }
}

void LogMemo::inputMethodEvent(QInputMethodEvent* event) {
  // Only committed text is inserted; composing text is not shown.
  if (!event->commitString().isEmpty()) {
    Insert(event->commitString());
  }
  event->accept();
}

QVariant LogMemo::inputMethodQuery(Qt::InputMethodQuery query) const {
  // Positions are reported within the caret's line, which is the surrounding text; an anchor on
  // another line is reported as the caret column, and a selection spanning lines as empty.
  switch (query) {
    case Qt::ImEnabled:
      return true;
    case Qt::ImCursorRectangle:
      return CaretRect().translated(viewport()->pos());
    case Qt::ImFont:
      return font();
    case Qt::ImCursorPosition:
      return ToInt(cursor_.column);
    case Qt::ImAnchorPosition:
      return ToInt(anchor_.line == cursor_.line ? anchor_.column
                                                : cursor_.column);
    case Qt::ImSurroundingText:
      return document_.LineText(cursor_.line);
    case Qt::ImCurrentSelection:
      return anchor_.line == cursor_.line ? selectedText() : QString();
    case Qt::ImHints:
      return static_cast<int>(Qt::ImhMultiLine);
    default:
      return QAbstractScrollArea::inputMethodQuery(query);
  }
}

}  // namespace glossmill
