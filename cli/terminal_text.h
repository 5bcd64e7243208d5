// The lines the complete mode prints (cli/convert_command.h), made safe
// for a terminal. They hold text the program did not write itself (names
// and titles from a glossary, file names, reasons built from them); no
// byte of it may reach the terminal as a command (ESC sequences that
// recolour the screen, set the window title, move the cursor).
//
// Every byte that is not part of a printable UTF-8 character is shown as
// `\xHH` (two lower-case hexadecimal digits): the C0 controls 0x00-0x1F
// (TAB and LF included), DEL 0x7F, both bytes of each C1 control
// U+0080-U+009F, and every byte of invalid UTF-8. A backslash is shown as
// `\\`, so that what is shown reads back to the bytes unambiguously. All
// other valid UTF-8 (Arabic, CJK, ...) stays as it is.
#ifndef GLOSSMILL_CLI_TERMINAL_TEXT_H_
#define GLOSSMILL_CLI_TERMINAL_TEXT_H_

#include <string>
#include <string_view>

namespace glossmill {

// Appends `line` shown as above, and LF, to `out`: one line as it is
// written out.
void AppendTerminalLine(std::string& out, std::string_view line);

}  // namespace glossmill

#endif  // GLOSSMILL_CLI_TERMINAL_TEXT_H_
