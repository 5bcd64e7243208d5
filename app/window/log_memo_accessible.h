// LogMemoAccessible: what assistive tools (screen readers, magnifiers,
// braille displays) see of a LogMemo, through the toolkit's accessibility
// interfaces: an editable multi-line text whose characters, lines, caret
// and selection they can read, and whose caret and selection they can set.
//
// Tools address the text by character offsets: the lines joined by '\n',
// as LogMemo::toPlainText gives it. LogOffsets maps offsets to the memo's
// line and column places; it is built when a tool first asks and then
// kept up to date as lines are appended, so a memo nobody reads through
// these interfaces spends nothing on it.
//
// The toolkit makes one interface per memo (through the factory that
// InstallLogMemoAccessibility adds) and owns it; it does not own the memo.
#ifndef GLOSSMILL_APP_WINDOW_LOG_MEMO_ACCESSIBLE_H_
#define GLOSSMILL_APP_WINDOW_LOG_MEMO_ACCESSIBLE_H_

#include <QAccessibleTextInterface>
#include <QAccessibleWidget>
#include <cstdint>
#include <vector>

#include "app/window/log_document.h"

namespace glossmill {

class LogMemo;

// Character offsets of the lines of a LogDocument.
class LogOffsets {
 public:
  // Brings the offsets up to `document`'s text. After appended lines only,
  // it reads just the lines from the last one it knew; after any other
  // change, every line.
  void Update(const LogDocument& document);
  // The offset of `position`. REQUIRES: Update to the current text.
  qsizetype OffsetOf(LogPosition position) const;
  // The place of `offset`, clamped to [0, CharacterCount()].
  LogPosition PositionOf(qsizetype offset) const;
  // Characters of the text, the '\n' between lines included.
  qsizetype CharacterCount() const { return count_; }
  // The offset just after the text of line `line` (before its '\n').
  qsizetype LineEnd(qsizetype line) const;

 private:
  std::vector<qsizetype> starts_;  // the offset where each line starts
  qsizetype count_ = 0;
  bool known_ = false;
  uint64_t revision_ = 0;
  uint64_t edit_count_ = 0;
};

class LogMemoAccessible : public QAccessibleWidget,
                          public QAccessibleTextInterface {
 public:
  explicit LogMemoAccessible(LogMemo* memo);

  // The offsets of the memo's current text.
  const LogOffsets& Offsets() const;

  // QAccessibleInterface.
  void* interface_cast(QAccessible::InterfaceType type) override;
  QAccessible::State state() const override;
  // Value is the whole text; Name and Description as for any widget.
  QString text(QAccessible::Text type) const override;

  // QAccessibleTextInterface. Offsets out of the text are clamped to it.
  void selection(int selection_index, int* start_offset,
                 int* end_offset) const override;
  int selectionCount() const override;
  void addSelection(int start_offset, int end_offset) override;
  void removeSelection(int selection_index) override;
  void setSelection(int selection_index, int start_offset,
                    int end_offset) override;
  int cursorPosition() const override;
  void setCursorPosition(int position) override;
  QString text(int start_offset, int end_offset) const override;
  // Lines and paragraphs are the memo's lines (they never wrap) without
  // their line break, which counts with the line it ends, as the
  // toolkit's plain text editor gives them at an offset; characters are
  // grapheme clusters (a line break is one), words and sentences as the
  // toolkit's boundary finder finds them within a line. Before the first
  // unit and after the last there is none: "" and offsets -1. With
  // NoBoundary all three give the whole text.
  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type,
                           int* start_offset, int* end_offset) const override;
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType type,
                          int* start_offset, int* end_offset) const override;
  QString textAtOffset(int offset, QAccessible::TextBoundaryType type,
                       int* start_offset, int* end_offset) const override;
  int characterCount() const override;
  // In screen coordinates.
  QRect characterRect(int offset) const override;
  int offsetAtPoint(const QPoint& point) const override;
  void scrollToSubstring(int start_index, int end_index) override;
  // No attributes: the text has one look.
  QString attributes(int offset, int* start_offset,
                     int* end_offset) const override;

 private:
  LogMemo* Memo() const;
  // The unit of `type` around `offset`: [*start, *end).
  void UnitAt(qsizetype offset, QAccessible::TextBoundaryType type,
              qsizetype* start, qsizetype* end) const;

  mutable LogOffsets offsets_;
};

// Adds the factory giving each LogMemo its LogMemoAccessible. Once per
// program; later calls do nothing.
void InstallLogMemoAccessibility();

}  // namespace glossmill

#endif  // GLOSSMILL_APP_WINDOW_LOG_MEMO_ACCESSIBLE_H_
