#include "cli/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace glossmill {
namespace {

TEST(AppendTerminalLine, EscapesWhatATerminalWouldTakeAsACommand) {
  struct Case {
    std::string line;
    std::string shown;  // without the LF
  };
  const Case cases[] = {
      {"plain words.bgl", "plain words.bgl"},
      {"", ""},
      // Colour, window title, bell: the ESC and BEL bytes are shown.
      {"\x1b[31mRED\x1b]0;TITLE\a", "\\x1b[31mRED\\x1b]0;TITLE\\x07"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"tab\there\nline\rend\x7f", "tab\\x09here\\x0aline\\x0dend\\x7f"},
      // A backslash is doubled, so "\x1b" as text reads back as itself.
      {"C:\\x1b", "C:\\\\x1b"},
      // Valid UTF-8 stays: Arabic, CJK, U+00A0, a 4-byte character.
      {"\xd8\xb3\xd8\xa7\xd8\xa8\xd9\x82\xd8\xa9",
       "\xd8\xb3\xd8\xa7\xd8\xa8\xd9\x82\xd8\xa9"},
      {"\xe8\xaf\x8d \xc2\xa0 \xf0\x9f\x98\x80",
       "\xe8\xaf\x8d \xc2\xa0 \xf0\x9f\x98\x80"},
      // C1 controls (U+009B is a CSI of its own): both bytes shown.
      {"\xc2\x9b"
       "31m \xc2\x80",
       "\\xc2\\x9b"
       "31m \\xc2\\x80"},
      // Invalid UTF-8, byte by byte; a valid character after it stays.
      {"w\xff.bgl", "w\\xff.bgl"},
      {"\xd8\xd8\xb3", "\\xd8\xd8\xb3"},
      {"cut \xe8\xaf", "cut \\xe8\\xaf"},
      {"\xc0\xaf overlong", "\\xc0\\xaf overlong"},
      {"\xed\xa0\x80 surrogate", "\\xed\\xa0\\x80 surrogate"},
  };
  for (const Case& c : cases) {
    std::string out = "before\n";
    AppendTerminalLine(out, c.line);
    EXPECT_EQ(out, "before\n" + c.shown + "\n") << c.shown;
  }
}

}  // namespace
}  // namespace glossmill
