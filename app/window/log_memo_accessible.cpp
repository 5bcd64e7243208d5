/*
 * Maps the memo's line-and-column places to the flat character offsets that assistive tools use,
 * and answers the toolkit's text-interface queries through them. LogOffsets caches where each line
 * starts. Offsets() refreshes that cache before each query and rereads only the tail after pure
 * appends. Each query turns offsets into LogPosition with PositionOf, asks the memo or its
 * document, then turns places back into offsets with OffsetOf and narrows them to int with ToInt.
 * Character, word, sentence and line units come from UnitAt, which works inside one line at a
 * time.
 */
#include "app/window/log_memo_accessible.h"

#include <QAccessible>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <climits>

#include "app/window/log_memo.h"

namespace glossmill {
namespace {

// The interface speaks int while the document counts in qsizetype, so offsets past INT_MAX
// saturate instead of wrapping to negative values.
int ToInt(qsizetype value) {
  return static_cast<int>(std::clamp<qsizetype>(value, INT_MIN, INT_MAX));
}

// Answers only for the LogMemo class name and a widget object; every other key gets null, so the
// toolkit falls back on its other factories.
QAccessibleInterface* LogMemoFactory(const QString& key, QObject* object) {
  if (key == QLatin1String(LogMemo::staticMetaObject.className()) &&
      object != nullptr && object->isWidgetType()) {
    return new LogMemoAccessible(static_cast<LogMemo*>(object));
  }
  return nullptr;
}

// The boundary finder's kind for a unit inside one line.
QTextBoundaryFinder::BoundaryType FinderType(
    QAccessible::TextBoundaryType type) {
  // Line and paragraph units never reach here, because UnitAt settles them first. Character and
  // any other kinds fall to grapheme clusters.
  switch (type) {
    case QAccessible::WordBoundary:
      return QTextBoundaryFinder::Word;
    case QAccessible::SentenceBoundary:
      return QTextBoundaryFinder::Sentence;
    default:
      return QTextBoundaryFinder::Grapheme;
  }
}

}  // namespace

void LogOffsets::Update(const LogDocument& document) {
  // An unchanged revision means the cached starts still hold, so repeated queries cost nothing.
  if (known_ && revision_ == document.Revision()) return;
  qsizetype first = 0;   // the first line read
  qsizetype offset = 0;  // where it starts
  if (known_ && edit_count_ == document.EditCount()) {
    // Only lines were appended: the lines before the last one known kept
    // their text, and that one its start.
    first = static_cast<qsizetype>(starts_.size()) - 1;
    // The last known line is read again from its kept start, since appends may have changed its
    // text or added lines after it.
    offset = starts_.back();
    starts_.pop_back();
  } else {
    starts_.clear();
  }
  // Example: lines "ab", "" and "c" give starts 0, 3, 4 and offset 6, so count_ is 5, the length
  // of "ab\n\nc".
  const qsizetype lines = document.LineCount();
  starts_.reserve(static_cast<size_t>(lines));
  document.ForEachLine(first, lines, [&](qsizetype, QStringView text) {
    starts_.push_back(offset);
    offset += text.size() + 1;
  });
  count_ = offset - 1;  // no line break after the last line
  known_ = true;
  revision_ = document.Revision();
  edit_count_ = document.EditCount();
}

qsizetype LogOffsets::OffsetOf(LogPosition position) const {
  if (starts_.empty()) return 0;
  const qsizetype line = std::clamp<qsizetype>(
      position.line, 0, static_cast<qsizetype>(starts_.size()) - 1);
  return std::min(starts_[static_cast<size_t>(line)] + position.column,
                  LineEnd(line));
}

LogPosition LogOffsets::PositionOf(qsizetype offset) const {
  if (starts_.empty()) return {};
  offset = std::clamp<qsizetype>(offset, 0, count_);
  const auto after = std::upper_bound(starts_.begin(), starts_.end(), offset);
  const qsizetype line = (after - starts_.begin()) - 1;
  return {line, offset - starts_[static_cast<size_t>(line)]};
}

qsizetype LogOffsets::LineEnd(qsizetype line) const {
  const size_t next = static_cast<size_t>(line) + 1;
  // One before the next line's start skips that line's '\n'. The last line has no break, so it
  // ends at the character count.
  return next < starts_.size() ? starts_[next] - 1 : count_;
}

LogMemoAccessible::LogMemoAccessible(LogMemo* memo)
    : QAccessibleWidget(memo, QAccessible::EditableText) {}

LogMemo* LogMemoAccessible::Memo() const {
  return static_cast<LogMemo*>(widget());
}

const LogOffsets& LogMemoAccessible::Offsets() const {
  // Offsets is refreshed on every call so it follows appends and edits made since the last query.
  // The member is mutable so const queries can do this.
  offsets_.Update(Memo()->Document());
  return offsets_;
}

void* LogMemoAccessible::interface_cast(QAccessible::InterfaceType type) {
  if (type == QAccessible::TextInterface) {
    return static_cast<QAccessibleTextInterface*>(this);
  }
  return QAccessibleWidget::interface_cast(type);
}

QAccessible::State LogMemoAccessible::state() const {
  QAccessible::State state = QAccessibleWidget::state();
  state.multiLine = true;
  state.selectableText = true;
  state.editable = true;  // the log can be edited, as the toolkit's editor
  return state;
}

QString LogMemoAccessible::text(QAccessible::Text type) const {
  if (type == QAccessible::Value) return Memo()->toPlainText();
  return QAccessibleWidget::text(type);
}

void LogMemoAccessible::selection(int selection_index, int* start_offset,
                                  int* end_offset) const {
  *start_offset = *end_offset = 0;
  // The outputs are zeroed first, so a wrong index or no selection reports the empty range 0..0.
  if (selection_index != 0 || selectionCount() == 0) return;
  const LogOffsets& offsets = Offsets();
  const LogPosition caret = Memo()->CursorPosition();
  const LogPosition anchor = Memo()->AnchorPosition();
  *start_offset = ToInt(offsets.OffsetOf(std::min(caret, anchor)));
  *end_offset = ToInt(offsets.OffsetOf(std::max(caret, anchor)));
}

int LogMemoAccessible::selectionCount() const {
  return Memo()->CursorPosition() != Memo()->AnchorPosition() ? 1 : 0;
}

void LogMemoAccessible::addSelection(int start_offset, int end_offset) {
  // One selection at most: a new one replaces it.
  setSelection(0, start_offset, end_offset);
}

void LogMemoAccessible::removeSelection(int selection_index) {
  if (selection_index != 0) return;
  const LogPosition caret = Memo()->CursorPosition();
  Memo()->SetSelection(caret, caret);
}

void LogMemoAccessible::setSelection(int selection_index, int start_offset,
                                     int end_offset) {
  if (selection_index != 0) return;
  const LogOffsets& offsets = Offsets();
  // The caret goes to the end, as a text editor's does.
  Memo()->SetSelection(offsets.PositionOf(start_offset),
                       offsets.PositionOf(end_offset));
}

int LogMemoAccessible::cursorPosition() const {
  return ToInt(Offsets().OffsetOf(Memo()->CursorPosition()));
}

void LogMemoAccessible::setCursorPosition(int position) {
  const LogPosition at = Offsets().PositionOf(position);
  Memo()->SetSelection(at, at);
}

QString LogMemoAccessible::text(int start_offset, int end_offset) const {
  const LogOffsets& offsets = Offsets();
  // A reversed range gives an empty string; the ends are not swapped.
  if (end_offset < start_offset) return QString();
  return Memo()->Document().Text(offsets.PositionOf(start_offset),
                                 offsets.PositionOf(end_offset));
}

void LogMemoAccessible::UnitAt(qsizetype offset,
                               QAccessible::TextBoundaryType type,
                               qsizetype* start, qsizetype* end) const {
  const LogOffsets& offsets = Offsets();
  const qsizetype count = offsets.CharacterCount();
  if (type == QAccessible::NoBoundary) {
    *start = 0;
    *end = count;
    return;
  }
  const LogPosition at = offsets.PositionOf(offset);
  const qsizetype line_start = offsets.OffsetOf({at.line, 0});
  const qsizetype line_end = offsets.LineEnd(at.line);
  if (type == QAccessible::LineBoundary ||
      type == QAccessible::ParagraphBoundary) {
    *start = line_start;
    *end = line_end;
    return;
  }
  // A column at or past the line's length is the '\n' that ends the line, a one-character unit. At
  // the very end of the text end equals count, so the unit is empty.
  if (at.column >= line_end - line_start) {
    // At the end of a line: the '\n', or nothing at the end of the text.
    *start = offset;
    *end = std::min(offset + 1, count);
    return;
  }
  const QString line = Memo()->Document().LineText(at.line);
  QTextBoundaryFinder finder(FinderType(type), line);
  finder.setPosition(at.column);
  qsizetype unit_start = at.column;
  // Inside a unit, the start is the boundary before it. The finder is then reset to the column,
  // because moving back shifted its position.
  if (!finder.isAtBoundary()) {
    unit_start = std::max<qsizetype>(finder.toPreviousBoundary(), 0);
    finder.setPosition(at.column);
  }
  qsizetype unit_end = finder.toNextBoundary();
  // With no next boundary (-1), the unit runs to the line's end.
  if (unit_end < 0) unit_end = line.size();
  *start = line_start + unit_start;
  *end = line_start + unit_end;
}

QString LogMemoAccessible::textAtOffset(int offset,
                                        QAccessible::TextBoundaryType type,
                                        int* start_offset,
                                        int* end_offset) const {
  qsizetype start = 0;
  qsizetype end = 0;
  UnitAt(offset, type, &start, &end);
  *start_offset = ToInt(start);
  *end_offset = ToInt(end);
  return text(*start_offset, *end_offset);
}

QString LogMemoAccessible::textBeforeOffset(int offset,
                                            QAccessible::TextBoundaryType type,
                                            int* start_offset,
                                            int* end_offset) const {
  if (type == QAccessible::NoBoundary) {
    return textAtOffset(offset, type, start_offset, end_offset);
  }
  qsizetype start = 0;
  qsizetype end = 0;
  UnitAt(offset, type, &start, &end);
  // A unit that starts at offset 0 has nothing before it.
  if (start == 0) {
    *start_offset = *end_offset = -1;
    return QString();
  }
  // For lines, start - 1 is the line break ending the line before.
  UnitAt(start - 1, type, &start, &end);
  *start_offset = ToInt(start);
  *end_offset = ToInt(end);
  return text(*start_offset, *end_offset);
}

QString LogMemoAccessible::textAfterOffset(int offset,
                                           QAccessible::TextBoundaryType type,
                                           int* start_offset,
                                           int* end_offset) const {
  if (type == QAccessible::NoBoundary) {
    return textAtOffset(offset, type, start_offset, end_offset);
  }
  qsizetype start = 0;
  qsizetype end = 0;
  UnitAt(offset, type, &start, &end);
  // A line's unit leaves out its line break; the next line starts after.
  const bool lines = type == QAccessible::LineBoundary ||
                     type == QAccessible::ParagraphBoundary;
  // Example: with lines "ab" and "c", offset 0 by line gives [0,2]. The next unit is read at 3 and
  // gives [3,4].
  const qsizetype next = lines ? end + 1 : end;
  // A unit that reaches the character count is the last one, so there is none after it.
  if (end >= Offsets().CharacterCount()) {
    *start_offset = *end_offset = -1;
    return QString();
  }
  UnitAt(next, type, &start, &end);
  *start_offset = ToInt(start);
  *end_offset = ToInt(end);
  return text(*start_offset, *end_offset);
}

int LogMemoAccessible::characterCount() const {
  return ToInt(Offsets().CharacterCount());
}

QRect LogMemoAccessible::characterRect(int offset) const {
  LogMemo* memo = Memo();
  const QRect rect = memo->CharacterRect(Offsets().PositionOf(offset));
  // CharacterRect is in viewport coordinates. Only its corner is mapped to the screen, and its
  // size is kept.
  return QRect(memo->viewport()->mapToGlobal(rect.topLeft()), rect.size());
}

int LogMemoAccessible::offsetAtPoint(const QPoint& point) const {
  LogMemo* memo = Memo();
  const QPoint at = memo->viewport()->mapFromGlobal(point);
  // Points outside the viewport give -1 rather than the nearest place.
  if (!memo->viewport()->rect().contains(at)) return -1;
  return ToInt(Offsets().OffsetOf(memo->PositionAt(at)));
}

void LogMemoAccessible::scrollToSubstring(int start_index, int end_index) {
  const LogOffsets& offsets = Offsets();
  // The start is made visible last, so it stays in view when the whole range does not fit.
  Memo()->EnsureVisible(offsets.PositionOf(end_index));
  Memo()->EnsureVisible(offsets.PositionOf(start_index));
}

QString LogMemoAccessible::attributes(int offset, int* start_offset,
                                      int* end_offset) const {
  *start_offset = 0;
  *end_offset = characterCount();
  (void)offset;
  return QString();
}

void InstallLogMemoAccessibility() {
  // A function-local static runs its initialiser only once, even across threads, so the factory is
  // added a single time.
  static const bool installed = [] {
    QAccessible::installFactory(LogMemoFactory);
    return true;
  }();
  (void)installed;
}

}  // namespace glossmill
