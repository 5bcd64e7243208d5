// The text of DSL cards (the source format of Lingvo dictionaries, which
// GoldenDict also opens): headword lines and body lines, escaped, with the
// glossary's HTML translated into DSL's square-bracket tags.
#ifndef GLOSSMILL_WRITERS_DSL_MARKUP_H_
#define GLOSSMILL_WRITERS_DSL_MARKUP_H_

#include <string>
#include <string_view>

namespace glossmill {

// A headword line: control characters as spaces, blanks trimmed, and
// every character DSL gives a meaning in headwords backslash-escaped:
// \ ( ) { } [ ] ~ ^ @ # < >. "" when nothing is left.
std::string DslHeadword(std::string_view term);

// Plain text for a body line: every character DSL gives a meaning in
// bodies backslash-escaped: \ [ ] { } ~ @ < > ^ #.
std::string DslText(std::string_view text);

// The colour name for [c NAME] for an HTML colour: a name (letters only)
// as it is; "#RRGGBB" or "#RGB" the nearest HTML colour name by distance
// in RGB ("#0000FF" blue, "#00F" blue, "#0000F0" blue, "#336699"
// steelblue); "" for anything else.
std::string DslColourName(std::string_view html_colour);

// Translates an HTML definition into body lines, joined by '\n' (without
// the indent that marks body lines). <b>/<strong> -> [b], <i>/<em> -> [i],
// <u> -> [u], <sup>, <sub>, <font color=C> -> [c DslColourName(C)];
// <br>, LF and block tags (<p>, <div>, <li>, <tr>) start a new line; a
// link to "bword://WORD" whose text is WORD (but for ASCII case) becomes
// <<text>>, and one with any other text keeps its text, followed by the
// link raised and marked: text[sup]→[ref]WORD[/ref][/sup] (a DSL link
// shows its target, and nothing else); <img src=NAME> becomes
// [s]NAME[/s] with NAME as the file was saved; character references are
// decoded; every other tag is dropped, keeping its text. Tags open at the
// end of a line are closed there and opened again on the next, as DSL
// tags do not span lines; so is a link ended there. Empty lines are left
// out.
std::string DslBody(std::string_view html);
// The same lines as a card holds them, each TAB + line + CR LF, appended
// to `out`.
void AppendDslCardLines(std::string_view html, std::string& out);

// Metadata (HTML as a glossary holds it: a description, a copyright
// notice) as the plain text of an annotation file, lines joined by '\n':
// <br>, LF and block tags (<p>, <div>, <li>, <tr>) end a line, CR and
// every other tag are dropped, character references decoded, a link
// without text shows its address (a copyright notice may be just that),
// blanks at the ends of lines trimmed, empty lines at the start and end
// left out.
std::string DslAnnotationText(std::string_view html);

}  // namespace glossmill

#endif  // GLOSSMILL_WRITERS_DSL_MARKUP_H_
