// LogDocument: the text of the on-screen log, as lines.
//
// The run adds lines of bytes; the user may type, paste and delete
// anywhere. The run's lines stay in a LogStore (a few bytes each) until
// the user changes one: the document is a list of pieces, each either a
// range of stored lines or lines of characters the user edited, so that an
// edit in a log of a million lines copies nothing but the lines it
// touches.
//
// Characters are the window's mapping of a line's bytes (log_text.h): a
// run's line is shown decoded from UTF-8 when it is valid UTF-8 beyond
// ASCII, else byte b as U+00bb; CR and LF inside a line are their
// stand-ins. A line the user edits is a UTF-8 line when it keeps
// characters of a UTF-8 line, so they save as the bytes they were; else it
// is of the byte kind, as typed text always was. The text is the lines joined
// by line breaks; the last line is the "open" line, the text after the last
// line break: empty, unless the user typed there. As a line list (Lines,
// LogFileBytes) the open line counts only when it holds text, as the last
// empty piece of a text ending in a line break is no line.
#ifndef GLOSSMILL_APP_WINDOW_LOG_DOCUMENT_H_
#define GLOSSMILL_APP_WINDOW_LOG_DOCUMENT_H_

#include <QString>
#include <QStringView>
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/window/log_store.h"
#include "app/window/log_text.h"

namespace glossmill {

// A place in the text: before character `column` of line `line`.
struct LogPosition {
  qsizetype line = 0;
  qsizetype column = 0;

  friend bool operator==(LogPosition a, LogPosition b) {
    return a.line == b.line && a.column == b.column;
  }
  friend bool operator!=(LogPosition a, LogPosition b) { return !(a == b); }
  friend bool operator<(LogPosition a, LogPosition b) {
    return a.line < b.line || (a.line == b.line && a.column < b.column);
  }
};

class LogDocument {
 public:
  LogDocument();
  LogDocument(const LogDocument&) = delete;
  LogDocument& operator=(const LogDocument&) = delete;

  // Lines of the text, the open line included: at least 1.
  qsizetype LineCount() const { return line_count_; }
  // REQUIRES: 0 <= line < LineCount().
  QString LineText(qsizetype line) const;
  // The position after the last character.
  LogPosition End() const;
  // Calls `visit(line, text)` for the lines [first, end) in order; `text`
  // is valid during the call only. REQUIRES: 0 <= first <= end <=
  // LineCount().
  template <typename Visit>
  void ForEachLine(qsizetype first, qsizetype end, Visit visit) const;

  // Adds a line of the run (any bytes) after the last line break. An open
  // line holding text is ended first, so the line starts a line of its own.
  // Returns the new line's number.
  qsizetype AppendLine(std::string_view bytes);
  // Replaces the text from `from` to `to` by `text`, in which CR LF, CR,
  // LF and the paragraph and line separators (U+2029, U+2028) are line
  // breaks. Returns the position right after the inserted text.
  // REQUIRES: from <= to, both in the text.
  LogPosition Replace(LogPosition from, LogPosition to, QStringView text);
  // Empties the text (one empty open line) and releases its memory.
  void Clear();

  // Counts every change of the text; equal counts mean equal text.
  uint64_t Revision() const { return revision_; }
  // Counts the changes other than AppendLine (Replace, Clear). While it
  // stays the same, the lines before the last one of an earlier text keep
  // their text and place.
  uint64_t EditCount() const { return edit_count_; }

  // The text from `from` to `to`, line breaks as '\n'.
  // REQUIRES: from <= to, both in the text.
  QString Text(LogPosition from, LogPosition to) const;
  // The lines as bytes: a run's line not edited as it was added; an edited
  // line as AppendLogLineBytes makes it of its kind (the stand-ins as CR
  // and LF; in a line of the byte kind, characters up to U+00FF as that
  // byte and any other as '?'; in a UTF-8 line, characters as UTF-8).
  std::vector<std::string> Lines() const;
  // The bytes of a log file: every line of Lines() followed by CR LF.
  std::string LogFileBytes() const;
  // The last line of Lines(), read alone; empty when there is none.
  std::string LastLine() const;

 private:
  // A line the user changed (or typed), and how its characters stand for
  // bytes.
  struct EditedLine {
    QString text;
    LogLineKind kind = LogLineKind::kBytes;
  };
  // Lines [first, first + count) of store_, or `edited` lines.
  struct Piece {
    bool stored;
    size_t first = 0;
    size_t count = 0;
    std::vector<EditedLine> edited;

    qsizetype LineCount() const {
      return stored ? static_cast<qsizetype>(count)
                    : static_cast<qsizetype>(edited.size());
    }
  };

  // Makes a piece begin at line `line` and returns its index (the number
  // of pieces when `line` is LineCount()).
  size_t SplitAt(qsizetype line);
  // Replaces `count` lines from `first` by `lines` (edited pieces), then
  // keeps the open line in a piece of its own at the end.
  void ReplaceLines(qsizetype first, qsizetype count,
                    std::vector<EditedLine> lines);
  // Line `line`'s characters and kind. REQUIRES: 0 <= line < LineCount().
  EditedLine LineAt(qsizetype line) const;
  // The open line, always the one line of the last piece.
  QString& OpenLine() { return pieces_.back().edited.front().text; }
  // Calls `visit(bytes)` for each line of Lines(), in order; `bytes` is
  // valid during the call only. Stored lines are passed as stored.
  template <typename Visit>
  void ForEachLineBytes(Visit visit) const;

  LogStore store_;
  std::vector<Piece> pieces_;
  qsizetype line_count_ = 1;
  uint64_t revision_ = 0;
  uint64_t edit_count_ = 0;
};

template <typename Visit>
void LogDocument::ForEachLine(qsizetype first, qsizetype end,
                              Visit visit) const {
  qsizetype piece_first = 0;
  QString text;
  for (const Piece& piece : pieces_) {
    if (first >= end) return;
    const qsizetype piece_end = piece_first + piece.LineCount();
    if (first < piece_end) {
      const qsizetype stop = std::min(end, piece_end);
      if (piece.stored) {
        const size_t base = piece.first - static_cast<size_t>(piece_first);
        store_.ForEachLine(
            base + static_cast<size_t>(first), base + static_cast<size_t>(stop),
            [&](size_t index, std::string_view bytes) {
              text.clear();
              AppendLogLineText(text, bytes);
              visit(static_cast<qsizetype>(index - base), QStringView(text));
            });
      } else {
        for (qsizetype line = first; line < stop; ++line) {
          visit(
              line,
              QStringView(
                  piece.edited[static_cast<size_t>(line - piece_first)].text));
        }
      }
      first = stop;
    }
    piece_first = piece_end;
  }
}

template <typename Visit>
void LogDocument::ForEachLineBytes(Visit visit) const {
  std::string bytes;
  for (const Piece& piece : pieces_) {
    if (piece.stored) {
      store_.ForEachLine(
          piece.first, piece.first + piece.count,
          [&visit](size_t, std::string_view line) { visit(line); });
      continue;
    }
    for (const EditedLine& line : piece.edited) {
      // The open line is a line only when it holds text.
      if (&piece == &pieces_.back() && line.text.isEmpty()) break;
      bytes.clear();
      AppendLogLineBytes(bytes, line.text, line.kind);
      visit(std::string_view(bytes));
    }
  }
}

}  // namespace glossmill

#endif  // GLOSSMILL_APP_WINDOW_LOG_DOCUMENT_H_
