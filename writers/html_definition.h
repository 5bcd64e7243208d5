// The definition of an entry as one piece of HTML, as StarDict (`h` data)
// and MDict show it: the fields the reader split off rendered before the
// definition, line breaks as <br>, links and image references as stored.
#ifndef GLOSSMILL_WRITERS_HTML_DEFINITION_H_
#define GLOSSMILL_WRITERS_HTML_DEFINITION_H_

#include <string>
#include <string_view>

#include "glossary/glossary.h"

namespace glossmill {

// `text` with &, < and > escaped for HTML.
std::string EscapeHtml(std::string_view text);

// `html` with the `src` of every <img> that names a file (no address, no
// absolute path) filtered as the file was when saved (SafeFileName), so
// that the reference finds the attached file (the first one of that name:
// a later one is saved numbered, see resource_folder.h).
std::string ImageSourcesAsSaved(std::string_view html);

// Renders `entry`:
//   [<b>full headword</b><br>]             when `full_headword` is given
//   [<b>title</b>] [<span class="transcription">[…]</span>] [<i>pos</i>]<br>
//   definition
// The title and transcription are HTML as stored; the part of speech is
// text. In the definition, CR is dropped, LF becomes <br>, image sources
// are made to name the files as saved (a relative `src` then finds the
// file among the dictionary's resources), and other control characters
// but TAB are dropped. `bword://` links stay as they are. The result holds
// no CR or LF, and may be empty.
std::string HtmlDefinition(const glossary::Entry& entry,
                           std::string_view full_headword = {});
// The same, appended to `out`: a writer reuses one buffer for every entry.
void AppendHtmlDefinition(std::string& out, const glossary::Entry& entry,
                          std::string_view full_headword = {});

}  // namespace glossmill

#endif  // GLOSSMILL_WRITERS_HTML_DEFINITION_H_
