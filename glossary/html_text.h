// Character references and tags in the glossary's texts, by HTML5's rules.
//
// A character reference is `&name;` with a name of HTML5's list (from
// html_entities_table.h, generated from Python's html.entities.html5 by
// make_html_entities.py beside it), one of the legacy names HTML5 also
// takes without the ";" (`&quot`, `&aring`, `&amp`: the longest such name
// that starts the letters after "&"), or a numeric one, `&#` decimal or
// `&#x` hex digits with an optional ";". A numeric reference to 0, to a
// surrogate or past U+10FFFF stands for U+FFFD, and one to 0x80-0x9F for
// the character Windows-1252 has there (`&#150;` is U+2013), as HTML5
// reads them. Anything else after "&" is no reference and stays as it is.
#ifndef GLOSSMILL_GLOSSARY_HTML_TEXT_H_
#define GLOSSMILL_GLOSSARY_HTML_TEXT_H_

#include <string>
#include <string_view>

namespace glossmill {
namespace glossary {

// Appends `text` to `out` with every character reference replaced by its
// characters: for text that is shown as it is (headwords, DSL bodies).
void AppendWithCharacters(std::string_view text, std::string& out);

// `html` (HTML text, e.g. a definition) with every character reference in
// its text and its quoted attribute values replaced by its characters,
// except where the character would be read as markup: `<`, `>` and `&`
// stay escaped (as `&lt;`, `&gt;`, `&amp;`), and in an attribute value its
// quote (`&quot;`, `&#39;`). References to control characters (below
// U+0020, U+007F) stay as written, so that no line break or control byte
// comes into the text. In an attribute value, a legacy name without ";"
// followed by a letter, a digit or "=" is no reference (`?a=1&copy=2`).
// Comments, `<!...>` and `<?...>` and the rest of a tag stay as they are.
// Replaces `html`'s content; quick when it holds no "&".
void ResolveHtmlReferences(std::string& html);

// Removes the HTML tags from a headword or alternate: every `<` followed
// by a letter, "/" or "!" up to the next `>`. A line-breaking tag (`<br>`,
// `<p>`, `<div>`, `<li>`, `<tr>`, `<td>`, `<th>`, `<hr>`, any case, opening
// or closing) becomes a space, other tags nothing, and then runs of spaces
// become one. Returns whether a tag was removed (else `text` is as it was).
bool RemoveTags(std::string& text);

// Whether `text` holds a tag RemoveTags would remove.
bool HoldsTag(std::string_view text);

}  // namespace glossary
}  // namespace glossmill

#endif  // GLOSSMILL_GLOSSARY_HTML_TEXT_H_
