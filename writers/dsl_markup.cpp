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
    if (in_link_) link_text_ += text;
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
    link_plain_ = false;
    if (space_pending_) out_ += ' ';
    space_pending_ = false;
    has_text_ = true;
    out_ += markup;
  }

  void Open(const std::string& tag) {
    if (!tag.empty()) {
      link_plain_ = false;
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
        if (!tag.empty()) {
          link_plain_ = false;
          out_ += "[/" + std::string(TagName(tag)) + "]";
        }
      }
      return;
    }
  }

  // A link to the word `target`: what comes until EndLink is its text,
  // written as any text is.
  void StartLink(std::string target) {
    EndLink();
    in_link_ = true;
    link_target_ = std::move(target);
    link_text_.clear();
    link_plain_ = true;
    link_from_ = out_.size();
    link_had_text_ = has_text_;
    link_space_pending_ = space_pending_;
  }

  // Ends the link. DSL's link <<WORD>> (or [ref]WORD[/ref]) shows WORD
  // itself, and GoldenDict reads no other text for it (a [ref] tag's
  // attributes are ignored). So a link whose text is its target, but for
  // ASCII case (a DSL look-up ignores case), becomes <<text>>; any other
  // keeps its text as written and is followed by the link to its target,
  // raised and marked with an arrow so that it reads as no part of the
  // text: text[sup]→[ref]WORD[/ref][/sup]. (GoldenDict shows [ref] as it
  // shows <<>>; pyglossary reads [ref] alone as a link.)
  void EndLink() {
    if (!in_link_) return;
    in_link_ = false;
    const std::string text = Folded(link_text_);
    if (link_plain_ && !text.empty() &&
        SameButForAsciiCase(text, Folded(link_target_))) {
      const bool space_after = space_pending_;
      out_.resize(link_from_);
      has_text_ = link_had_text_;
      space_pending_ = link_space_pending_;
      std::string link = "<<";
      AppendEscaped(link, text);
      link += ">>";
      Markup(link);
      space_pending_ = space_after;
      return;
    }
    // Right after the text: a space that followed it comes after the link.
    out_ += "[sup]\xE2\x86\x92[ref]";  // U+2192, the arrow
    AppendEscaped(out_, link_target_);
    out_ += "[/ref][/sup]";
    has_text_ = true;
  }

  void LineBreak() {
    EndLink();  // a link does not span lines either
    EndLine();
    StartLine();
  }

  void Finish() {
    EndLink();
    EndLine();
  }

 private:
  // `text` with each run of blanks one space, none at either end.
  static std::string Folded(std::string_view text) {
    std::string folded;
    bool blank = false;
    for (const char c : text) {
      if (IsSpace(c)) {
        blank = !folded.empty();
        continue;
      }
      if (blank) folded += ' ';
      blank = false;
      folded += c;
    }
    return folded;
  }

  static bool SameButForAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
  }

  // The name of an open tag: "b" for "b", "c" for "c red"; "" stands for
  // a font without a colour, which </font> closes as it would a colour.
  static std::string_view TagName(std::string_view tag) {
    if (tag.empty()) return "c";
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
  // The link being written (StartLink): its target, its text as given,
  // whether that was text alone (no tag, no picture), where it begins in
  // out_ and the line's state there.
  bool in_link_ = false;
  std::string link_target_;
  std::string link_text_;
  bool link_plain_ = true;
  size_t link_from_ = 0;
  bool link_had_text_ = false;
  bool link_space_pending_ = false;
};

// A colour given by name: letters only.
bool IsColourName(std::string_view colour) {
  if (colour.empty()) return false;
  for (char c : colour) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

// The colour names DSL's [c NAME] takes for an HTML colour given by
// value: the HTML (CSS) colour names, which GoldenDict shows as a web page
// does, one name for each value (aqua not cyan, fuchsia not magenta, gray
// not grey), in alphabetical order.
struct NamedColour {
  std::string_view name;
  uint32_t rgb;  // 0xRRGGBB
};
constexpr NamedColour kNamedColours[] = {
    {"aliceblue", 0xF0F8FF},
    {"antiquewhite", 0xFAEBD7},
    {"aqua", 0x00FFFF},
    {"aquamarine", 0x7FFFD4},
    {"azure", 0xF0FFFF},
    {"beige", 0xF5F5DC},
    {"bisque", 0xFFE4C4},
    {"black", 0x000000},
    {"blanchedalmond", 0xFFEBCD},
    {"blue", 0x0000FF},
    {"blueviolet", 0x8A2BE2},
    {"brown", 0xA52A2A},
    {"burlywood", 0xDEB887},
    {"cadetblue", 0x5F9EA0},
    {"chartreuse", 0x7FFF00},
    {"chocolate", 0xD2691E},
    {"coral", 0xFF7F50},
    {"cornflowerblue", 0x6495ED},
    {"cornsilk", 0xFFF8DC},
    {"crimson", 0xDC143C},
    {"darkblue", 0x00008B},
    {"darkcyan", 0x008B8B},
    {"darkgoldenrod", 0xB8860B},
    {"darkgray", 0xA9A9A9},
    {"darkgreen", 0x006400},
    {"darkkhaki", 0xBDB76B},
    {"darkmagenta", 0x8B008B},
    {"darkolivegreen", 0x556B2F},
    {"darkorange", 0xFF8C00},
    {"darkorchid", 0x9932CC},
    {"darkred", 0x8B0000},
    {"darksalmon", 0xE9967A},
    {"darkseagreen", 0x8FBC8F},
    {"darkslateblue", 0x483D8B},
    {"darkslategray", 0x2F4F4F},
    {"darkturquoise", 0x00CED1},
    {"darkviolet", 0x9400D3},
    {"deeppink", 0xFF1493},
    {"deepskyblue", 0x00BFFF},
    {"dimgray", 0x696969},
    {"dodgerblue", 0x1E90FF},
    {"firebrick", 0xB22222},
    {"floralwhite", 0xFFFAF0},
    {"forestgreen", 0x228B22},
    {"fuchsia", 0xFF00FF},
    {"gainsboro", 0xDCDCDC},
    {"ghostwhite", 0xF8F8FF},
    {"gold", 0xFFD700},
    {"goldenrod", 0xDAA520},
    {"gray", 0x808080},
    {"green", 0x008000},
    {"greenyellow", 0xADFF2F},
    {"honeydew", 0xF0FFF0},
    {"hotpink", 0xFF69B4},
    {"indianred", 0xCD5C5C},
    {"indigo", 0x4B0082},
    {"ivory", 0xFFFFF0},
    {"khaki", 0xF0E68C},
    {"lavender", 0xE6E6FA},
    {"lavenderblush", 0xFFF0F5},
    {"lawngreen", 0x7CFC00},
    {"lemonchiffon", 0xFFFACD},
    {"lightblue", 0xADD8E6},
    {"lightcoral", 0xF08080},
    {"lightcyan", 0xE0FFFF},
    {"lightgoldenrodyellow", 0xFAFAD2},
    {"lightgray", 0xD3D3D3},
    {"lightgreen", 0x90EE90},
    {"lightpink", 0xFFB6C1},
    {"lightsalmon", 0xFFA07A},
    {"lightseagreen", 0x20B2AA},
    {"lightskyblue", 0x87CEFA},
    {"lightslategray", 0x778899},
    {"lightsteelblue", 0xB0C4DE},
    {"lightyellow", 0xFFFFE0},
    {"lime", 0x00FF00},
    {"limegreen", 0x32CD32},
    {"linen", 0xFAF0E6},
    {"maroon", 0x800000},
    {"mediumaquamarine", 0x66CDAA},
    {"mediumblue", 0x0000CD},
    {"mediumorchid", 0xBA55D3},
    {"mediumpurple", 0x9370DB},
    {"mediumseagreen", 0x3CB371},
    {"mediumslateblue", 0x7B68EE},
    {"mediumspringgreen", 0x00FA9A},
    {"mediumturquoise", 0x48D1CC},
    {"mediumvioletred", 0xC71585},
    {"midnightblue", 0x191970},
    {"mintcream", 0xF5FFFA},
    {"mistyrose", 0xFFE4E1},
    {"moccasin", 0xFFE4B5},
    {"navajowhite", 0xFFDEAD},
    {"navy", 0x000080},
    {"oldlace", 0xFDF5E6},
    {"olive", 0x808000},
    {"olivedrab", 0x6B8E23},
    {"orange", 0xFFA500},
    {"orangered", 0xFF4500},
    {"orchid", 0xDA70D6},
    {"palegoldenrod", 0xEEE8AA},
    {"palegreen", 0x98FB98},
    {"paleturquoise", 0xAFEEEE},
    {"palevioletred", 0xDB7093},
    {"papayawhip", 0xFFEFD5},
    {"peachpuff", 0xFFDAB9},
    {"peru", 0xCD853F},
    {"pink", 0xFFC0CB},
    {"plum", 0xDDA0DD},
    {"powderblue", 0xB0E0E6},
    {"purple", 0x800080},
    {"red", 0xFF0000},
    {"rosybrown", 0xBC8F8F},
    {"royalblue", 0x4169E1},
    {"saddlebrown", 0x8B4513},
    {"salmon", 0xFA8072},
    {"sandybrown", 0xF4A460},
    {"seagreen", 0x2E8B57},
    {"seashell", 0xFFF5EE},
    {"sienna", 0xA0522D},
    {"silver", 0xC0C0C0},
    {"skyblue", 0x87CEEB},
    {"slateblue", 0x6A5ACD},
    {"slategray", 0x708090},
    {"snow", 0xFFFAFA},
    {"springgreen", 0x00FF7F},
    {"steelblue", 0x4682B4},
    {"tan", 0xD2B48C},
    {"teal", 0x008080},
    {"thistle", 0xD8BFD8},
    {"tomato", 0xFF6347},
    {"turquoise", 0x40E0D0},
    {"violet", 0xEE82EE},
    {"wheat", 0xF5DEB3},
    {"white", 0xFFFFFF},
    {"whitesmoke", 0xF5F5F5},
    {"yellow", 0xFFFF00},
    {"yellowgreen", 0x9ACD32},
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The name nearest to "#RRGGBB" or "#RGB" (each digit doubled) by distance
// in RGB, the first in the table of those as near; "" for anything else.
std::string NearestColourName(std::string_view value) {
  if (value.empty() || value[0] != '#') return "";
  const std::string_view digits = value.substr(1);
  if (digits.size() != 6 && digits.size() != 3) return "";
  int channel[3];
  for (int i = 0; i < 3; ++i) {
    int high, low;
    if (digits.size() == 6) {
      high = HexDigit(digits[2 * i]);
      low = HexDigit(digits[2 * i + 1]);
    } else {
      high = low = HexDigit(digits[i]);
    }
    if (high < 0 || low < 0) return "";
    channel[i] = high * 16 + low;
  }
  std::string_view nearest;
  int64_t nearest_distance = INT64_MAX;
  for (const NamedColour& colour : kNamedColours) {
    int64_t distance = 0;
    for (int i = 0; i < 3; ++i) {
      const int64_t difference =
          channel[i] - static_cast<int>((colour.rgb >> (16 - 8 * i)) & 0xFF);
      distance += difference * difference;
    }
    if (distance < nearest_distance) {
      nearest = colour.name;
      nearest_distance = distance;
    }
  }
  return std::string(nearest);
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
    const std::string colour = DslColourName(AttributeValue(inside, "color"));
    // A font without a colour DSL can name still opens, so that its end
    // tag closes it and nothing else.
    body.Open(colour.empty() ? std::string() : "c " + colour);
  } else if (name == "a") {
    if (closing) {
      body.EndLink();
      return;
    }
    const std::string href = AttributeValue(inside, "href");
    constexpr std::string_view kWordLink = "bword://";
    if (href.size() > kWordLink.size() &&
        href.compare(0, kWordLink.size(), kWordLink) == 0) {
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

std::string DslColourName(std::string_view html_colour) {
  if (IsColourName(html_colour)) return std::string(html_colour);
  return NearestColourName(html_colour);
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

std::string DslAnnotationText(std::string_view html) {
  std::string text;
  // Where the open link's text began and its address ("" for none).
  size_t link_from = std::string::npos;
  std::string link_address;
  // Plain text not yet added to `text`: its references are decoded as it
  // goes in, before each tag and line end.
  std::string run;
  auto flush = [&] {
    glossary::AppendWithCharacters(run, text);
    run.clear();
  };
  auto end_link = [&] {
    flush();
    if (link_from == std::string::npos) return;
    if (text.find_first_not_of(" \t", link_from) == std::string::npos) {
      text += link_address;
    }
    link_from = std::string::npos;
  };
  auto end_line = [&] {
    end_link();
    text += '\n';
  };
  for (size_t at = 0; at < html.size();) {
    const char c = html[at];
    const size_t end = c == '<' ? html.find('>', at) : std::string_view::npos;
    if (end == std::string_view::npos ||
        !(std::isalpha(static_cast<unsigned char>(html[at + 1])) ||
          html[at + 1] == '/')) {
      if (c == '\n') {
        end_line();
      } else if (c != '\r') {
        run += c;
      }
      ++at;
      continue;
    }
    flush();
    const std::string_view inside = html.substr(at + 1, end - at - 1);
    at = end + 1;
    const bool closing = inside[0] == '/';
    std::string name;
    for (size_t i = closing ? 1 : 0;
         i < inside.size() && !IsSpace(inside[i]) && inside[i] != '/'; ++i) {
      name += Lower(inside[i]);
    }
    if (name == "br" || name == "p" || name == "div" || name == "li" ||
        name == "tr") {
      end_line();
    } else if (name == "a") {
      end_link();
      if (!closing) {
        link_from = text.size();
        link_address = AttributeValue(inside, "href");
      }
    }
  }
  end_link();
  // Each line trimmed; empty lines at the start and the end left out.
  std::string trimmed;
  size_t line_start = 0;
  while (line_start <= text.size()) {
    size_t line_end = text.find('\n', line_start);
    if (line_end == std::string::npos) line_end = text.size();
    size_t last = line_end;
    while (last > line_start &&
           (text[last - 1] == ' ' || text[last - 1] == '\t')) {
      --last;
    }
    size_t first = line_start;
    while (first < last && (text[first] == ' ' || text[first] == '\t')) {
      ++first;
    }
    if (!trimmed.empty() || first < last) {
      trimmed.append(text, first, last - first);
      trimmed += '\n';
    }
    line_start = line_end + 1;
  }
  while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
  return trimmed;
}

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
