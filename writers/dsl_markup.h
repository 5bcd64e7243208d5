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

// Translates an HTML definition into body lines, joined by '\n' (without
// the indent that marks body lines). <b>/<strong> -> [b], <i>/<em> -> [i],
// <u> -> [u], <sup>, <sub>, <font color=NAME> -> [c NAME]; <br>, LF and
// block tags (<p>, <div>, <li>, <tr>) start a new line; a link to
// "bword://WORD" becomes <<WORD>>; <img src=NAME> becomes [s]NAME[/s]
// with NAME as the file was saved; character references are decoded;
// every other tag is dropped, keeping its text. Tags open at the end of a
// line are closed there and opened again on the next, as DSL tags do not
// span lines. Empty lines are left out.
std::string DslBody(std::string_view html);
// The same lines as a card holds them, each TAB + line + CR LF, appended
// to `out`.
void AppendDslCardLines(std::string_view html, std::string& out);

}  // namespace glossmill

#endif  // GLOSSMILL_WRITERS_DSL_MARKUP_H_
