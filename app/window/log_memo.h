// LogMemo: the window's on-screen log, a memo that holds a run's lines in
// little memory and paints only the lines in view.
//
// The run appends lines of bytes (kept in a LogDocument, most of them as a
// few bytes in its LogStore); nothing is laid out or painted for a line
// until it is scrolled into view. The user reads, selects, copies and edits
// the text as in a plain text box: caret, mouse and keyboard selection,
// typing, line breaks, deleting, cut, copy, paste, the context menu and
// input methods; a drag past the edge keeps scrolling. Lines never wrap; the
// vertical scroll bar counts lines, the horizontal one pixels up to the widest
// line laid out so far.
//
// The text's characters are the window's mapping of the lines' bytes
// (log_text.h, LogDocument): what is laid out, hit, selected and copied is
// the text as shown, UTF-8 lines decoded. There is no undo history: a run
// of a million lines would double the memory.
//
// Assistive tools read and select the text through LogMemoAccessible
// (log_memo_accessible.h) and are told of changes, caret moves and new
// lines while they listen.
#ifndef GLOSSMILL_APP_WINDOW_LOG_MEMO_H_
#define GLOSSMILL_APP_WINDOW_LOG_MEMO_H_

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QPoint>
#include <QString>
#include <QTextCursor>
#include <string>
#include <string_view>
#include <vector>

#include "app/window/log_document.h"

class QTextLayout;

namespace glossmill {

class LogMemo : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit LogMemo(QWidget* parent = nullptr);
  ~LogMemo() override;

  // Adds a line of the run (any bytes) after the last line break, at once
  // but out of sight: the view follows at the next ShowAddedLines.
  void AppendLine(std::string_view bytes);
  // When lines were appended since the last call, moves the caret to the
  // end, which scrolls the newest line into view, and repaints.
  void ShowAddedLines();
  const LogDocument& Document() const { return document_; }

  // The text, lines joined by '\n' (the open line last, usually empty).
  QString toPlainText() const;
  // The selected text, lines joined by '\n'; empty without a selection.
  QString selectedText() const;
  LogPosition CursorPosition() const { return cursor_; }
  // The other end of the selection; the caret's place without one.
  LogPosition AnchorPosition() const { return anchor_; }
  // Selects from `anchor` to `caret` (places clamped to the text; equal
  // places: no selection, the caret there) and scrolls the caret into
  // view.
  void SetSelection(LogPosition anchor, LogPosition caret);
  // Scrolls the least that brings `position` into view.
  void EnsureVisible(LogPosition position);
  // The box of the character at `position` (a caret-wide box at a line's
  // end), in viewport coordinates, whether in view or not.
  QRect CharacterRect(LogPosition position) const;
  // The text position under a point of the viewport.
  LogPosition PositionAt(QPoint point) const;
  // Whether Tab moves the focus on instead of being typed.
  bool tabChangesFocus() const { return tab_changes_focus_; }
  void setTabChangesFocus(bool changes) { tab_changes_focus_ = changes; }
  // Moves the caret as a text cursor's `operation` would (the operations
  // of characters, words, lines and the whole text); KeepAnchor extends
  // the selection. Scrolls the caret into view.
  void moveCursor(QTextCursor::MoveOperation operation,
                  QTextCursor::MoveMode mode = QTextCursor::MoveAnchor);

 public slots:
  void clear();
  void selectAll();
  void copy();
  void cut();
  void paste();

 protected:
  bool event(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

 private:
  bool HasSelection() const { return cursor_ != anchor_; }
  LogPosition SelectionBegin() const;
  LogPosition SelectionEnd() const;
  // Replaces the selection (or inserts at the caret) by `text`, caret after.
  void Insert(QStringView text);
  // Deletes the selection, or else the character after (forward) or before
  // the caret, or the line break there.
  void DeleteCharacter(bool forward);
  // Moves the caret a page of lines up (-1) or down (1).
  void MovePage(int direction, QTextCursor::MoveMode mode);
  void SetCaret(LogPosition position, QTextCursor::MoveMode mode);
  // Lays out `text` as one line in the memo's font.
  void LayOut(QTextLayout& layout, const QString& text) const;
  // The x of `position` from the left of the text, in pixels.
  int CaretX(LogPosition position) const;
  // The column of line `line` nearest to `x` pixels from the text's left.
  qsizetype ColumnAt(qsizetype line, int x) const;
  // The word (or the run of other characters) around `position`.
  void SelectWordAt(LogPosition position);
  // Lines that fit the viewport whole (at least 1).
  int FullRows() const;
  void UpdateScrollBars();
  void EnsureCaretVisible();
  // Shows the caret now and restarts its blinking.
  void RestartBlink();
  // The caret's rectangle in viewport coordinates.
  QRect CaretRect() const;
  void CopyToSelectionClipboard();
  // `position` within the text.
  LogPosition Clamped(LogPosition position) const;
  // Tell assistive tools of a moved caret or changed selection, from the
  // places before the move (only while a tool listens).
  void NotifyCaretMoved(LogPosition old_cursor, LogPosition old_anchor);

  LogDocument document_;
  LogPosition cursor_;  // the caret
  LogPosition anchor_;  // the other end of the selection
  int goal_x_ = -1;     // x kept while moving up and down; -1: none
  bool tab_changes_focus_ = false;
  bool lines_added_ = false;
  // While assistive tools listen: where the lines appended since the last
  // ShowAddedLines begin, as a character offset; -1 when none.
  qsizetype added_from_ = -1;
  bool selecting_ = false;  // a mouse drag selects
  QPoint drag_point_;       // where the drag is, in viewport coordinates
  bool caret_on_ = true;    // the blink phase
  bool scroll_bars_queued_ = false;
  int widest_ = 0;  // the widest line laid out, in pixels
  int line_height_ = 1;
  QBasicTimer blink_;
  QBasicTimer drag_scroll_;  // while a drag is outside the viewport
};

}  // namespace glossmill

#endif  // GLOSSMILL_APP_WINDOW_LOG_MEMO_H_
