#include "writers/html_definition.h"

namespace glossmill {
namespace {

// Appends `text` with line breaks as <br> and other control characters
// but TAB dropped.
void AppendHtmlLines(std::string& out, std::string_view text) {
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte == '\n') {
      out += "<br>";
    } else if (byte >= 0x20 || byte == '\t') {
      out += c;
    }
  }
}

}  // namespace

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
  if (!full_headword.empty()) {
    out += "<b>";
    AppendHtmlLines(out, EscapeHtml(full_headword));
    out += "</b><br>";
  }
  std::string head;
  if (!entry.title.empty()) {
    head += "<b>";
    AppendHtmlLines(head, entry.title);
    head += "</b>";
  }
  if (!entry.transcription.empty()) {
    if (!head.empty()) head += ' ';
    head += "<span class=\"transcription\">[";
    AppendHtmlLines(head, entry.transcription);
    head += "]</span>";
  }
  if (!entry.part_of_speech.empty()) {
    if (!head.empty()) head += ' ';
    head += "<i>";
    AppendHtmlLines(head, EscapeHtml(entry.part_of_speech));
    head += "</i>";
  }
  if (!head.empty()) {
    out += head;
    if (!entry.definition.empty()) out += "<br>";
  }
  AppendHtmlLines(out, entry.definition);
  return out;
}

}  // namespace glossmill
