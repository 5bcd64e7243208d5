// Byte strings shown on the window, and the on-screen log's text as bytes.
//
// Everything the run shows is a byte string of any value (file names,
// counts, messages). Most of it is ASCII; file names are in the system's
// encoding, UTF-8, but may hold any bytes. A string that is valid UTF-8 and
// holds a byte beyond ASCII is shown decoded from UTF-8; any other string
// shows byte b as the character U+00bb, so that every byte can be seen and
// maps back to itself. Either way the string's bytes are kept: the window
// converts only what it shows.
//
// The log (LogDocument) and the clipboard take CR and LF as line breaks.
// Inside a log line they are shown as the stand-ins kLogCarriageReturn and
// kLogLineFeed instead, so the line stays one line and saves as the same
// bytes.
#ifndef GLOSSMILL_APP_WINDOW_LOG_TEXT_H_
#define GLOSSMILL_APP_WINDOW_LOG_TEXT_H_

#include <QChar>
#include <QString>
#include <QStringView>
#include <string>
#include <string_view>

namespace glossmill {

// Private-use characters standing for a CR or LF byte inside a log line.
inline constexpr char16_t kLogCarriageReturn = 0xE00D;
inline constexpr char16_t kLogLineFeed = 0xE00A;

// How a log line's characters stand for its bytes.
enum class LogLineKind {
  kBytes,  // byte b is U+00bb
  kUtf8,   // the bytes are the characters' UTF-8
};

// kUtf8 when `line` is valid UTF-8 (a byte order mark at its start is a
// character of it), holds a byte beyond ASCII and no stand-in character;
// kBytes otherwise.
LogLineKind LogLineKindOf(std::string_view line);

// `bytes` as characters, byte b as U+00bb.
QString BytesToText(std::string_view bytes);
// `bytes` as the window shows a message: decoded from UTF-8 when
// LogLineKindOf(bytes) is kUtf8, else as BytesToText.
QString BytesToShownText(std::string_view bytes);

// `line` as the log shows it: its characters as LogLineKindOf(line) says,
// with CR and LF replaced by their stand-ins.
QString LogLineToText(std::string_view line);
// Appends LogLineToText(line) to `text`, with no text of its own in
// between.
void AppendLogLineText(QString& text, std::string_view line);

// Appends the bytes of one line of characters of kind `kind` to `bytes`,
// the stand-ins as CR and LF. kBytes: U+0000..U+00FF as that byte; a
// character the user typed beyond U+00FF has no byte of its own and
// becomes '?'. kUtf8: every character as its UTF-8.
void AppendLogLineBytes(std::string& bytes, QStringView line,
                        LogLineKind kind = LogLineKind::kBytes);

}  // namespace glossmill

#endif  // GLOSSMILL_APP_WINDOW_LOG_TEXT_H_
