// Byte strings shown on the window, and the on-screen log's text as bytes.
//
// Everything the run shows is a byte string of any value (file names,
// counts, messages). The window shows byte b as the character U+00bb and
// maps back the same way, so a byte passes through the on-screen log and
// into its saved copy unchanged; no locale or character set is involved.
//
// A text of lines (the log's LogDocument, a text document, a clipboard)
// takes CR and LF as line breaks. Inside a log line they are shown as the
// stand-ins kLogCarriageReturn and kLogLineFeed instead, so the line stays
// one line and saves as the same bytes.
#ifndef GLOSSMILL_APP_WINDOW_LOG_TEXT_H_
#define GLOSSMILL_APP_WINDOW_LOG_TEXT_H_

#include <QChar>
#include <QString>
#include <QStringView>
#include <string>
#include <string_view>
#include <vector>

namespace glossmill {

// Private-use characters standing for a CR or LF byte inside a log line.
inline constexpr char16_t kLogCarriageReturn = 0xE00D;
inline constexpr char16_t kLogLineFeed = 0xE00A;

// `bytes` as characters, byte b as U+00bb.
QString BytesToText(std::string_view bytes);

// `line` as the log document holds it: as BytesToText, with CR and LF
// replaced by their stand-ins.
QString LogLineToText(std::string_view line);
// Appends LogLineToText(line) to `text`, with no text of its own in
// between.
void AppendLogLineText(QString& text, std::string_view line);

// Appends the bytes of one line of characters to `bytes`: U+0000..U+00FF
// as that byte, the stand-ins as CR and LF. A character the user typed
// beyond U+00FF has no byte of its own and becomes '?'.
void AppendLogLineBytes(std::string& bytes, QStringView line);

// The lines of a log document's raw text (QTextDocument::toRawText): the
// text is split at paragraph and line separators, and a last empty piece
// (the text ends with a line break, as after every added line) is no line.
// Characters go back to bytes: U+0000..U+00FF as that byte, the stand-ins
// as CR and LF. A character the user typed beyond U+00FF has no byte of
// its own and becomes '?'.
std::vector<std::string> LogTextToLines(const QString& raw_text);

// The bytes of a log file: every line of LogTextToLines followed by CR LF.
std::string LogTextToBytes(const QString& raw_text);

}  // namespace glossmill

#endif  // GLOSSMILL_APP_WINDOW_LOG_TEXT_H_
