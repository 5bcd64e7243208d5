#include "writers/dsl_markup.h"

#include <cctype>
#include <vector>

#include "glossary/html_text.h"
#include "writers/resource_folder.h"

namespace glossmill {
namespace {

// The characters DSL gives a meaning in bodies: \ [ ] { } ~ @ < > ^ #.
bool IsBodySpecial(char c) {
  switch (c) {
    case '\\':
    case '[':
    case ']':
    case '{':
    case '}':
    case '~':
    case '@':
    case '<':
    case '>':
    case '^':
    case '#':
      return true;
    default:
      return false;
  }
}

// Those DSL gives a meaning in headwords: the same and ( ).
bool IsHeadwordSpecial(char c) {
  return c == '(' || c == ')' || IsBodySpecial(c);
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Appends `text` to `out` with every body special backslash-escaped.
void AppendEscaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    if (IsBodySpecial(c)) out += '\\';
    out += c;
  }
}

// `text` with character references decoded (HTML5's, see
// glossary/html_text.h).
std::string DecodeReferences(std::string_view text) {
  std::string out;
  glossary::AppendWithCharacters(text, out);
  return out;
}

// The value of attribute `name` (lower case) in the inside of a tag, ""
// when absent.
std::string AttributeValue(std::string_view tag, std::string_view name) {
  for (size_t i = 1; i + name.size() <= tag.size(); ++i) {
    if (!IsSpace(tag[i - 1])) continue;
    bool match = true;
    for (size_t j = 0; j < name.size() && match; ++j) {
      match = Lower(tag[i + j]) == name[j];
    }
    if (!match) continue;
    size_t at = i + name.size();
    while (at < tag.size() && IsSpace(tag[at])) ++at;
    if (at >= tag.size() || tag[at] != '=') continue;
    ++at;
    while (at < tag.size() && IsSpace(tag[at])) ++at;
    size_t end;
    if (at < tag.size() && (tag[at] == '"' || tag[at] == '\'')) {
      const char quote = tag[at++];
      end = tag.find(quote, at);
      if (end == std::string_view::npos) end = tag.size();
    } else {
      end = at;
      while (end < tag.size() && !IsSpace(tag[end])) ++end;
    }
    return DecodeReferences(tag.substr(at, end - at));
  }
  return "";
}

// Builds body lines into `out`: joined by '\n' (the lines DslBody
// returns), or each as a card holds it, TAB ... CR LF (`card_lines`). Each
// line is written into `out` as it goes and taken back when it ends
// without text.
class BodyBuilder {
 public:
  BodyBuilder(std::string& out, bool card_lines)
      : out_(out), card_lines_(card_lines) {
    StartLine();
  }

  void Text(std::string_view text) {
    if (in_link_) return;
    for (size_t at = 0; at < text.size();) {
      if (IsSpace(text[at])) {
        space_pending_ = has_text_;
        ++at;
        continue;
      }
      if (space_pending_) out_ += ' ';
      space_pending_ = false;
      has_text_ = true;
      if (IsBodySpecial(text[at])) {
        out_ += '\\';
        out_ += text[at++];
        continue;
      }
      // A run of plain characters goes in at once.
      size_t end = at + 1;
      while (end < text.size() && !IsSpace(text[end]) &&
             !IsBodySpecial(text[end])) {
        ++end;
      }
      out_.append(text, at, end - at);
      at = end;
    }
  }

  // Text already in DSL form (a link, a picture).
  void Markup(std::string_view markup) {
    if (space_pending_) out_ += ' ';
    space_pending_ = false;
    has_text_ = true;
    out_ += markup;
  }

  void Open(const std::string& tag) {
    if (!tag.empty()) {
      if (space_pending_) out_ += ' ';
      space_pending_ = false;
      out_ += '[' + tag + ']';
    }
    open_.push_back(tag);
  }

  // Closes the innermost open tag named `name` ("c" for colours) and the
  // ones inside it.
  void Close(std::string_view name) {
    for (size_t i = open_.size(); i-- > 0;) {
      if (TagName(open_[i]) != name) continue;
      while (open_.size() > i) {
        const std::string tag = open_.back();
        open_.pop_back();
        if (!tag.empty()) out_ += "[/" + std::string(TagName(tag)) + "]";
      }
      return;
    }
  }

  void StartLink(std::string target) {
    in_link_ = true;
    link_target_ = std::move(target);
  }

  void EndLink() {
    if (!in_link_) return;
    in_link_ = false;
    std::string link = "<<";
    AppendEscaped(link, link_target_);
    link += ">>";
    Markup(link);
  }

  void LineBreak() {
    EndLine();
    StartLine();
  }

  void Finish() {
    EndLink();
    EndLine();
  }

 private:
  static std::string_view TagName(std::string_view tag) {
    return tag.substr(0, tag.find(' '));
  }

  // Begins a line: its indent or the line break before it, then the tags
  // still open, opened again.
  void StartLine() {
    line_start_ = out_.size();
    if (card_lines_) {
      out_ += '\t';
    } else if (!out_.empty()) {
      out_ += '\n';
    }
    for (const std::string& tag : open_) {
      if (!tag.empty()) out_ += '[' + tag + ']';
    }
    has_text_ = false;
    space_pending_ = false;
  }

  // Ends the line: the tags open are closed on it; a line without text is
  // taken back.
  void EndLine() {
    if (!has_text_) {
      out_.resize(line_start_);
      return;
    }
    for (size_t i = open_.size(); i-- > 0;) {
      if (!open_[i].empty()) {
        out_ += "[/" + std::string(TagName(open_[i])) + "]";
      }
    }
    if (card_lines_) out_ += "\r\n";
  }

  std::string& out_;
  const bool card_lines_;
  size_t line_start_ = 0;  // where the line being built begins in out_
  bool has_text_ = false;
  bool space_pending_ = false;
  std::vector<std::string> open_;  // DSL tags open, "" for a <font> alone
  bool in_link_ = false;
  std::string link_target_;
};

// A colour DSL knows by name: letters only.
bool IsColourName(std::string_view colour) {
  if (colour.empty()) return false;
  for (char c : colour) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

void HandleTag(std::string_view inside, BodyBuilder& body) {
  bool closing = false;
  size_t at = 0;
  if (at < inside.size() && inside[at] == '/') {
    closing = true;
    ++at;
  }
  std::string name;
  while (at < inside.size() && !IsSpace(inside[at]) && inside[at] != '/') {
    name += Lower(inside[at++]);
  }
  static const struct {
    std::string_view html;
    std::string_view dsl;
  } kStyles[] = {{"b", "b"}, {"strong", "b"}, {"i", "i"},    {"em", "i"},
                 {"u", "u"}, {"sup", "sup"},  {"sub", "sub"}};
  for (const auto& style : kStyles) {
    if (name != style.html) continue;
    if (closing) {
      body.Close(style.dsl);
    } else {
      body.Open(std::string(style.dsl));
    }
    return;
  }
  if (name == "br" || name == "p" || name == "div" || name == "li" ||
      name == "tr") {
    body.LineBreak();
  } else if (name == "font") {
    if (closing) {
      body.Close("c");
      return;
    }
    const std::string colour = AttributeValue(inside, "color");
    // A font without a named colour still opens, so that its end tag
    // closes it and nothing else.
    body.Open(IsColourName(colour) ? "c " + colour : std::string());
  } else if (name == "a") {
    if (closing) {
      body.EndLink();
      return;
    }
    const std::string href = AttributeValue(inside, "href");
    constexpr std::string_view kWordLink = "bword://";
    if (href.compare(0, kWordLink.size(), kWordLink) == 0) {
      body.StartLink(href.substr(kWordLink.size()));
    }
  } else if (name == "img" && !closing) {
    const std::string source = SafeFileName(AttributeValue(inside, "src"));
    if (!source.empty()) {
      std::string picture = "[s]";
      AppendEscaped(picture, source);
      picture += "[/s]";
      body.Markup(picture);
    }
  }
}

}  // namespace

std::string DslHeadword(std::string_view term) {
  // Control characters count as spaces: trimmed at the ends, spaces inside.
  auto blank = [](char c) {
    const unsigned char byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F;
  };
  size_t begin = 0;
  while (begin < term.size() && blank(term[begin])) ++begin;
  size_t end = term.size();
  while (end > begin && blank(term[end - 1])) --end;
  std::string line;
  for (size_t at = begin; at < end; ++at) {
    const char c = term[at];
    if (blank(c)) {
      line += ' ';
    } else {
      if (IsHeadwordSpecial(c)) line += '\\';
      line += c;
    }
  }
  return line;
}

std::string DslText(std::string_view text) {
  std::string out;
  AppendEscaped(out, text);
  return out;
}

namespace {

void TranslateBody(std::string_view html, BodyBuilder& body) {
  size_t text_from = 0;
  auto flush_text = [&](size_t until) {
    if (until > text_from) {
      const std::string_view text = html.substr(text_from, until - text_from);
      if (text.find('&') == std::string_view::npos) {
        body.Text(text);
      } else {
        body.Text(DecodeReferences(text));
      }
    }
  };
  for (size_t at = 0; at < html.size();) {
    const char c = html[at];
    if (c == '\n') {
      flush_text(at);
      body.LineBreak();
      text_from = ++at;
    } else if (c == '<') {
      if (html.compare(at, 4, "<!--") == 0) {
        flush_text(at);
        const size_t end = html.find("-->", at + 4);
        at = end == std::string_view::npos ? html.size() : end + 3;
        text_from = at;
        continue;
      }
      const size_t end = html.find('>', at);
      const bool is_tag =
          end != std::string_view::npos && at + 1 < html.size() &&
          (std::isalpha(static_cast<unsigned char>(html[at + 1])) ||
           html[at + 1] == '/');
      if (!is_tag) {
        ++at;
        continue;
      }
      flush_text(at);
      HandleTag(html.substr(at + 1, end - at - 1), body);
      at = end + 1;
      text_from = at;
    } else {
      ++at;
    }
  }
  flush_text(html.size());
  body.Finish();
}

}  // namespace

std::string DslBody(std::string_view html) {
  std::string out;
  BodyBuilder body(out, false);
  TranslateBody(html, body);
  return out;
}

void AppendDslCardLines(std::string_view html, std::string& out) {
  BodyBuilder body(out, true);
  // Most definitions are a line of plain text: no tag, no character
  // reference, no line break.
  if (html.find('<') == std::string_view::npos &&
      html.find('&') == std::string_view::npos &&
      html.find('\n') == std::string_view::npos) {
    body.Text(html);
    body.Finish();
    return;
  }
  TranslateBody(html, body);
}

}  // namespace glossmill
