/*
 * Renders a glossary entry as one piece of HTML and points image sources at the names the attached
 * files were saved under. ForEachPieceAsSaved scans for img tags and passes the text to a callback
 * in consecutive pieces, with SafeFileName of a relative src in place of that src.
 * ImageSourcesAsSaved joins those pieces, while AppendHtmlDefinition first writes the headword and
 * fields and then sends each piece through AppendHtmlLines, so replaced names are line-filtered
 * too.
 */
#include "writers/html_definition.h"

#include "writers/resource_folder.h"

namespace glossmill {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Only `text` is lowered, so `word` must be given in lower case; false when the word would run
// past the end.
bool StartsWithNoCase(std::string_view text, size_t at, std::string_view word) {
  if (at + word.size() > text.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (Lower(text[at + i]) != word[i]) return false;
  }
  return true;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Passes `html` to `append` in consecutive pieces, with the `src` of every
// <img> that names a file replaced by the name as saved.
template <typename Append>
void ForEachPieceAsSaved(std::string_view html, const Append& append) {
  // How far `html` has been handed to `append`; the rest goes out with the next replacement or in
  // the final call.
  size_t copied = 0;
  for (size_t at = html.find('<'); at != std::string_view::npos;
       at = html.find('<', at + 1)) {
    // The tag must be "<img" followed by whitespace or the end of the text, so "<imgx" is skipped.
    if (!StartsWithNoCase(html, at + 1, "img") ||
        (at + 4 < html.size() && !IsSpace(html[at + 4]))) {
      continue;
    }
    const size_t end = html.find('>', at);
    const size_t tag_end = end == std::string_view::npos ? html.size() : end;
    for (size_t i = at + 4; i + 3 <= tag_end; ++i) {
      // "src" counts only after whitespace, so "xsrc" does not match; a "src" that lacks a
      // following '=' lets the scan go on.
      if (!IsSpace(html[i - 1]) || !StartsWithNoCase(html, i, "src")) continue;
      size_t value = i + 3;
      while (value < tag_end && IsSpace(html[value])) ++value;
      if (value >= tag_end || html[value] != '=') continue;
      ++value;
      while (value < tag_end && IsSpace(html[value])) ++value;
      size_t value_end;
      if (value < tag_end && (html[value] == '"' || html[value] == '\'')) {
        const char quote = html[value++];
        value_end = html.find(quote, value);
        // A missing closing quote, or one past the tag's '>', ends the value at the tag's end.
        if (value_end == std::string_view::npos || value_end > tag_end) {
          value_end = tag_end;
        }
      } else {
        value_end = value;
        while (value_end < tag_end && !IsSpace(html[value_end])) ++value_end;
      }
      const std::string_view source = html.substr(value, value_end - value);
      // Addresses and absolute paths are no names of attached files.
      if (source.find("://") != std::string_view::npos ||
          source.find("data:") == 0 || source.find('/') == 0) {
        break;
      }
      const std::string saved = SafeFileName(source);
      // Text is split only where the name changed; the quotes stay in the copied pieces because
      // only value to value_end is replaced, and only the first src with '=' in a tag is looked
      // at.
      if (saved != source) {
        append(html.substr(copied, value - copied));
        append(std::string_view(saved));
        copied = value_end;
      }
      break;
    }
  }
  append(html.substr(copied));
}

// Appends `text` with line breaks as <br> and other control characters
// but TAB dropped.
void AppendHtmlLines(std::string& out, std::string_view text) {
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // The byte is compared unsigned, so UTF-8 bytes past 0x7F and DEL are kept; CR and the other
    // controls fall through and vanish.
    if (byte >= 0x20 || byte == '\t') {
      out += c;
    } else if (byte == '\n') {
      out += "<br>";
    }
  }
}

}  // namespace

std::string ImageSourcesAsSaved(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  ForEachPieceAsSaved(html, [&out](std::string_view piece) { out += piece; });
  return out;
}

std::string EscapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string HtmlDefinition(const glossary::Entry& entry,
                           std::string_view full_headword) {
  std::string out;
  out.reserve(entry.definition.size() + 64);
  AppendHtmlDefinition(out, entry, full_headword);
  return out;
}

void AppendHtmlDefinition(std::string& out, const glossary::Entry& entry,
                          std::string_view full_headword) {
  // The headword is text, so it is escaped, and it is closed with <br> even when nothing follows
  // it.
  if (!full_headword.empty()) {
    out += "<b>";
    AppendHtmlLines(out, EscapeHtml(full_headword));
    out += "</b><br>";
  }
  // The head goes straight into `out`; it is there when `out` grew.
  const size_t head_begin = out.size();
  if (!entry.title.empty()) {
    out += "<b>";
    AppendHtmlLines(out, entry.title);
    out += "</b>";
  }
  if (!entry.transcription.empty()) {
    // head_begin is taken after the headword, so in a reused buffer the space goes only between
    // this entry's fields: title "Word" and transcription "w" give "<b>Word</b> <span
    // class="transcription">[w]</span>".
    if (out.size() != head_begin) out += ' ';
    out += "<span class=\"transcription\">[";
    AppendHtmlLines(out, entry.transcription);
    out += "]</span>";
  }
  if (!entry.part_of_speech.empty()) {
    if (out.size() != head_begin) out += ' ';
    out += "<i>";
    AppendHtmlLines(out, EscapeHtml(entry.part_of_speech));
    out += "</i>";
  }
  // The <br> only separates fields from a definition; with no definition the result ends in the
  // last field, as "<i>noun</i>".
  if (out.size() != head_begin && !entry.definition.empty()) out += "<br>";
  ForEachPieceAsSaved(entry.definition, [&out](std::string_view piece) {
    AppendHtmlLines(out, piece);
  });
}

}  // namespace glossmill
