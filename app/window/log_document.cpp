/*
 * Keeps the log's lines as a list of pieces, each either a run of consecutive lines of the byte
 * store store_ or a run of edited lines held as text with their kind. A line is found by walking
 * the pieces and summing their line counts. Edits cut pieces at their bounds with SplitAt, put one
 * edited piece in place of those covered, and restore the rule that the last piece is an edited
 * piece holding only the open line. AppendLine relies on that rule to grow or insert the stored
 * piece just before the open line.
 */
#include "app/window/log_document.h"

#include <iterator>
#include <utility>

namespace glossmill {
namespace {

// A CR directly followed by LF is a single break; SplitLines skips the LF.
bool IsBreak(QChar c) {
  return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator ||
         c == QChar::LineSeparator;
}

// `before` + `text` + `after` cut into lines at the breaks of `text`.
std::vector<QString> SplitLines(QStringView before, QStringView text,
                                QStringView after) {
  std::vector<QString> lines;
  QString line = before.toString();
  qsizetype begin = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (!IsBreak(text[i])) continue;
    line += text.mid(begin, i - begin);
    lines.push_back(std::move(line));
    line = QString();
    // So "a\r\nb" gives two lines, not three with an empty one between.
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    begin = i + 1;
  }
  // The result has one line more than `text` has breaks; an empty `text` gives the single line
  // `before` + `after`.
  line += text.mid(begin);
  line += after;
  lines.push_back(std::move(line));
  return lines;
}

}  // namespace

LogDocument::LogDocument() { Clear(); }

QString LogDocument::LineText(qsizetype line) const {
  QString text;
  ForEachLine(line, line + 1, [&text](qsizetype, QStringView chars) {
    text = chars.toString();
  });
  return text;
}

LogPosition LogDocument::End() const {
  // The open line is the only line of the last piece, so its length is the end column.
  return {line_count_ - 1, pieces_.back().edited.front().text.size()};
}

LogDocument::EditedLine LogDocument::LineAt(qsizetype line) const {
  // Stored lines are decoded from their bytes on every call; a line past the end gives an empty
  // line.
  qsizetype piece_first = 0;
  for (const Piece& piece : pieces_) {
    const qsizetype count = piece.LineCount();
    if (line < piece_first + count) {
      if (!piece.stored) {
        return piece.edited[static_cast<size_t>(line - piece_first)];
      }
      const std::string bytes =
          store_.Line(piece.first + static_cast<size_t>(line - piece_first));
      return {LogLineToText(bytes), LogLineKindOf(bytes)};
    }
    piece_first += count;
  }
  return {};
}

qsizetype LogDocument::AppendLine(std::string_view bytes) {
  ++revision_;
  store_.Append(bytes);
  const size_t stored = store_.LineCount() - 1;
  if (!OpenLine().isEmpty()) {
    // The typed text stays a line of its own; a new open line follows.
    pieces_.push_back(Piece{false, 0, 0, {EditedLine()}});
    ++line_count_;
  }
  const size_t open = pieces_.size() - 1;
  Piece* before = open > 0 ? &pieces_[open - 1] : nullptr;
  if (before != nullptr && before->stored &&
      before->first + before->count == stored) {
    ++before->count;
  } else {
    pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(open),
                   Piece{true, stored, 1, {}});
  }
  // The new line's index is one before the open line, which line_count_ already counted.
  return line_count_++ - 1;
}

LogPosition LogDocument::Replace(LogPosition from, LogPosition to,
                                 QStringView text) {
  ++revision_;
  ++edit_count_;
  const EditedLine first = LineAt(from.line);
  const EditedLine last = to.line == from.line ? first : LineAt(to.line);
  // The text after `to` on its line is kept and joined to the last new line.
  const QStringView after = QStringView(last.text).mid(to.column);
  std::vector<QString> texts =
      SplitLines(QStringView(first.text).left(from.column), text, after);
  const LogPosition end = {from.line + static_cast<qsizetype>(texts.size()) - 1,
                           texts.back().size() - after.size()};
  // A new line holding characters of a UTF-8 line is a UTF-8 line, so
  // those characters keep their bytes; the others are of the byte kind.
  // (Joined to a UTF-8 line, the characters of a byte line are saved as
  // UTF-8 too: as shown, in one encoding.)
  std::vector<EditedLine> lines(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    lines[i].text = std::move(texts[i]);
  }
  if (from.column > 0 && first.kind == LogLineKind::kUtf8) {
    lines.front().kind = LogLineKind::kUtf8;
  }
  if (!after.isEmpty() && last.kind == LogLineKind::kUtf8) {
    lines.back().kind = LogLineKind::kUtf8;
  }
  // Lines from.line through to.line, both included, give way to the new ones.
  ReplaceLines(from.line, to.line - from.line + 1, std::move(lines));
  return end;
}

void LogDocument::Clear() {
  ++revision_;
  ++edit_count_;
  store_.Clear();
  pieces_.clear();
  // Frees the vector's memory after a large log.
  pieces_.shrink_to_fit();
  pieces_.push_back(Piece{false, 0, 0, {EditedLine()}});
  line_count_ = 1;
}

size_t LogDocument::SplitAt(qsizetype line) {
  qsizetype piece_first = 0;
  for (size_t i = 0; i < pieces_.size(); ++i) {
    if (line == piece_first) return i;
    Piece& piece = pieces_[i];
    const qsizetype count = piece.LineCount();
    if (line < piece_first + count) {
      const qsizetype head = line - piece_first;
      Piece tail{piece.stored, 0, 0, {}};
      if (piece.stored) {
        tail.first = piece.first + static_cast<size_t>(head);
        tail.count = piece.count - static_cast<size_t>(head);
        piece.count = static_cast<size_t>(head);
      } else {
        tail.edited.assign(std::make_move_iterator(piece.edited.begin() + head),
                           std::make_move_iterator(piece.edited.end()));
        piece.edited.resize(static_cast<size_t>(head));
      }
      pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(i + 1),
                     std::move(tail));
      return i + 1;
    }
    piece_first += count;
  }
  return pieces_.size();
}

void LogDocument::ReplaceLines(qsizetype first, qsizetype count,
                               std::vector<EditedLine> lines) {
  const qsizetype added = static_cast<qsizetype>(lines.size());
  const size_t begin = SplitAt(first);
  // The first split shifts piece indexes, but this walk works from line numbers, so it is not
  // misled.
  const size_t end = SplitAt(first + count);
  pieces_.erase(pieces_.begin() + static_cast<std::ptrdiff_t>(begin),
                pieces_.begin() + static_cast<std::ptrdiff_t>(end));
  if (added > 0) {
    pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(begin),
                   Piece{false, 0, 0, std::move(lines)});
  }
  line_count_ += added - count;
  // The open line alone in the last piece, as AppendLine expects.
  if (pieces_.back().LineCount() > 1) SplitAt(line_count_ - 1);
  // When the edit took away the edited open piece, the last stored line is turned into an edited
  // open line.
  if (pieces_.back().stored) {
    EditedLine open = LineAt(line_count_ - 1);
    pieces_.back() = Piece{false, 0, 0, {std::move(open)}};
  }
}

QString LogDocument::Text(LogPosition from, LogPosition to) const {
  QString text;
  ForEachLine(from.line, to.line + 1, [&](qsizetype line, QStringView chars) {
    const qsizetype begin = line == from.line ? from.column : 0;
    const qsizetype end = line == to.line ? to.column : chars.size();
    // Lines are joined with LF alone, whatever break they had.
    if (line != from.line) text += u'\n';
    text += chars.mid(begin, end - begin);
  });
  return text;
}

std::vector<std::string> LogDocument::Lines() const {
  std::vector<std::string> lines;
  lines.reserve(static_cast<size_t>(line_count_));
  ForEachLineBytes(
      [&lines](std::string_view bytes) { lines.emplace_back(bytes); });
  return lines;
}

std::string LogDocument::LogFileBytes() const {
  std::string file;
  ForEachLineBytes([&file](std::string_view bytes) {
    file.append(bytes.data(), bytes.size());
    // Every line, the last one included, ends in CR LF.
    file += "\r\n";
  });
  return file;
}

std::string LogDocument::LastLine() const {
  // Typed text on the open line makes it the last line; otherwise the last line is the final one
  // of the piece before it.
  const EditedLine& open = pieces_.back().edited.front();
  std::string bytes;
  if (!open.text.isEmpty()) {
    AppendLogLineBytes(bytes, open.text, open.kind);
    return bytes;
  }
  if (line_count_ < 2) return bytes;
  const Piece& piece = pieces_[pieces_.size() - 2];
  if (piece.stored) return store_.Line(piece.first + piece.count - 1);
  const EditedLine& last = piece.edited.back();
  AppendLogLineBytes(bytes, last.text, last.kind);
  return bytes;
}

}  // namespace glossmill
