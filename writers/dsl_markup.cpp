#include "writers/dsl_markup.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "glossary/encodings.h"
#include "writers/byte_scan.h"
#include "writers/resource_folder.h"
#include "writers/stardict_order.h"

namespace glossmill {
namespace {

// Which bytes DSL gives a meaning, as a table: a lookup per character
// instead of a search.
struct Specials {
  explicit constexpr Specials(std::string_view characters) : is{} {
    for (char c : characters) is[static_cast<unsigned char>(c)] = true;
  }
  bool is[256];
};

constexpr Specials kHeadwordSpecials("\\(){}[]~^@#<>");
constexpr Specials kBodySpecials("\\[]{}~@<>^#");
// What ends a run of plain body text: a special or a space.
constexpr Specials kRunEnds("\\[]{}~@<>^# \t\n\r\f");

char Lower(char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

void AppendEscaped(std::string& out, std::string_view text,
                   const Specials& specials) {
  size_t plain_from = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    if (!specials.is[static_cast<unsigned char>(text[at])]) continue;
    out.append(text.data() + plain_from, at - plain_from);
    out += '\\';
    plain_from = at;
  }
  out.append(text.data() + plain_from, text.size() - plain_from);
}

void AppendUtf8(std::string& out, uint32_t code_point) {
  if (code_point == 0 || code_point > 0x10FFFF ||
      (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    code_point = 0xFFFD;
  }
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

// Decodes the character reference at `text[at]` ('&'); returns the bytes
// it consumed, 0 when it is none this knows.
size_t DecodeReference(std::string_view text, size_t at, std::string& out) {
  const size_t semicolon = text.find(';', at);
  if (semicolon == std::string_view::npos || semicolon - at > 10) return 0;
  const std::string_view name = text.substr(at + 1, semicolon - at - 1);
  if (name.size() >= 2 && name[0] == '#') {
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string digits(name.substr(hex ? 2 : 1));
    if (digits.empty()) return 0;
    char* end = nullptr;
    const unsigned long value =
        std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
    if (*end != '\0') return 0;
    AppendUtf8(out, static_cast<uint32_t>(value > 0x10FFFF ? 0xFFFD : value));
    return semicolon - at + 1;
  }
  static const struct {
    std::string_view name;
    std::string_view text;
  } kNamed[] = {{"lt", "<"},    {"gt", ">"},   {"amp", "&"},
                {"quot", "\""}, {"apos", "'"}, {"nbsp", "\xC2\xA0"}};
  for (const auto& named : kNamed) {
    if (name == named.name) {
      out += named.text;
      return semicolon - at + 1;
    }
  }
  return 0;
}

// `text` with character references decoded.
std::string DecodeReferences(std::string_view text) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    if (text[at] == '&') {
      const size_t used = DecodeReference(text, at, out);
      if (used > 0) {
        at += used;
        continue;
      }
    }
    out += text[at++];
  }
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
// returns), or each as a card holds it, TAB ... CR LF (`card_lines`).
class BodyBuilder {
 public:
  BodyBuilder(std::string& out, bool card_lines)
      : out_(out), card_lines_(card_lines) {}

  void Text(std::string_view text) {
    if (in_link_) return;
    for (size_t at = 0; at < text.size();) {
      const char c = text[at];
      if (IsSpace(c)) {
        space_pending_ = has_text_;
        ++at;
        continue;
      }
      if (space_pending_) line_ += ' ';
      space_pending_ = false;
      has_text_ = true;
      if (kBodySpecials.is[static_cast<unsigned char>(c)]) {
        line_ += '\\';
        line_ += c;
        ++at;
        continue;
      }
      // A run of plain characters goes in at once.
      size_t end = at + 1;
      while (end < text.size() &&
             !kRunEnds.is[static_cast<unsigned char>(text[end])]) {
        ++end;
      }
      line_.append(text.data() + at, end - at);
      at = end;
    }
  }

  // Text already in DSL form (a link, a picture).
  void Markup(std::string_view markup) {
    if (space_pending_) line_ += ' ';
    space_pending_ = false;
    has_text_ = true;
    line_ += markup;
  }

  void Open(const std::string& tag) {
    if (!tag.empty()) {
      if (space_pending_) line_ += ' ';
      space_pending_ = false;
      line_ += '[' + tag + ']';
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
        if (!tag.empty()) line_ += "[/" + std::string(TagName(tag)) + "]";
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
    AppendEscaped(link, link_target_, kBodySpecials);
    link += ">>";
    Markup(link);
  }

  void LineBreak() {
    if (has_text_) {
      for (size_t i = open_.size(); i-- > 0;) {
        if (!open_[i].empty())
          line_ += "[/" + std::string(TagName(open_[i])) + "]";
      }
      if (card_lines_) {
        out_ += '\t';
        out_ += line_;
        out_ += "\r\n";
      } else {
        if (!out_.empty()) out_ += '\n';
        out_ += line_;
      }
    }
    line_.clear();
    for (const std::string& tag : open_) {
      if (!tag.empty()) line_ += '[' + tag + ']';
    }
    has_text_ = false;
    space_pending_ = false;
  }

  void Finish() {
    EndLink();
    LineBreak();
  }

 private:
  static std::string_view TagName(std::string_view tag) {
    return tag.substr(0, tag.find(' '));
  }

  std::string& out_;
  const bool card_lines_;
  std::string line_;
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
      AppendEscaped(picture, source, kBodySpecials);
      picture += "[/s]";
      body.Markup(picture);
    }
  }
}

}  // namespace

std::string DslHeadword(std::string_view term) {
  std::string line;
  AppendDslHeadword(term, line);
  return line;
}

void AppendDslHeadword(std::string_view term, std::string& out) {
  const size_t start = out.size();
  out.resize(start + 2 * term.size());
  char* const end = WriteDslHeadword(term, out.data() + start);
  out.resize(static_cast<size_t>(end - out.data()));
}

char* WriteDslHeadword(std::string_view term, char* out) {
  // Control characters count as spaces: trimmed at the ends, spaces inside.
  auto blank = [](char c) {
    const unsigned char byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F;
  };
  size_t begin = 0;
  while (begin < term.size() && blank(term[begin])) ++begin;
  size_t end = term.size();
  while (end > begin && blank(term[end - 1])) --end;
  char* to = out;
  for (size_t at = begin; at < end; ++at) {
    const char c = term[at];
    if (blank(c)) {
      *to++ = ' ';
    } else {
      if (kHeadwordSpecials.is[static_cast<unsigned char>(c)]) *to++ = '\\';
      *to++ = c;
    }
  }
  return to;
}

bool IsPlainDslHeadword(std::string_view term) {
  // What each byte asks for: 1 a change (a control byte or special; a
  // space only at the ends), 2 a check (UTF-8).
  struct Classes {
    constexpr Classes() : of{} {
      for (int byte = 0; byte < 0x20; ++byte) of[byte] = 1;
      of[0x7F] = 1;
      for (int byte = 0x80; byte < 0x100; ++byte) of[byte] = 2;
      for (const char c : std::string_view("\\(){}[]~^@#<>")) {
        of[static_cast<unsigned char>(c)] = 1;
      }
    }
    uint8_t of[256];
  };
  static constexpr Classes kClasses;
  if (term.empty() || term.front() == ' ' || term.back() == ' ') return false;
  uint8_t classes = 0;
  for (const char c : term) classes |= kClasses.of[static_cast<uint8_t>(c)];
  if (classes == 0) return true;
  return classes == 2 && ValidUtf8Prefix(term) == term.size();
}

std::string DslText(std::string_view text) {
  std::string out;
  AppendEscaped(out, text, kBodySpecials);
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
  TranslateBody(html, body);
}

namespace {

// What stops a plain copy of a body line: blanks and control bytes (a
// space may have to be folded or trimmed), bytes of 0x80 and above (to be
// checked as UTF-8), the body specials (escaped), and '&' and '<' (a
// reference or a tag: not a plain line).
struct PlainLineStops {
  static constexpr std::array<bool, 256> kTable = byte_scan::StopTable(
      0x21, true,
      {'\\', '[', ']', '{', '}', '~', '@', '<', '>', '^', '#', '&'});
#if defined(__SSE2__)
  // The stops but the space.
  static __m128i MaskBesidesSpace(__m128i bytes) {
    using byte_scan::MaskOf;
    // Below 0x20 or 0x80 and above: below 0x20 as signed bytes.
    __m128i stops = _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20));
    // '[' '\\' ']' '^' (0x5B to 0x5E) in one test: moved to the bottom of
    // the signed range.
    stops = _mm_or_si128(
        stops, _mm_cmplt_epi8(_mm_add_epi8(bytes, _mm_set1_epi8(0x80 - 0x5B)),
                              _mm_set1_epi8(static_cast<char>(0x84))));
    stops = _mm_or_si128(stops, MaskOf(bytes, '{'));
    stops = _mm_or_si128(stops, MaskOf(bytes, '}'));
    stops = _mm_or_si128(stops, MaskOf(bytes, '~'));
    stops = _mm_or_si128(stops, MaskOf(bytes, '@'));
    stops = _mm_or_si128(stops, MaskOf(bytes, '<'));
    stops = _mm_or_si128(stops, MaskOf(bytes, '>'));
    stops = _mm_or_si128(stops, MaskOf(bytes, '#'));
    stops = _mm_or_si128(stops, MaskOf(bytes, '&'));
    return stops;
  }
#endif
};

// Copies `size` bytes, sizeof(Word) to twice that, as a first and a last
// word that may overlap.
template <typename Word>
inline void CopyEnds(char* to, const char* from, size_t size) {
  Word first;
  Word last;
  std::memcpy(&first, from, sizeof first);
  std::memcpy(&last, from + size - sizeof last, sizeof last);
  std::memcpy(to, &first, sizeof first);
  std::memcpy(to + size - sizeof last, &last, sizeof last);
}

// Copies `size` bytes, at most 16, with a few moves that may overlap.
inline void CopyShort(char* to, const char* from, size_t size) {
  if (size >= 8) {
    CopyEnds<uint64_t>(to, from, size);
  } else if (size >= 4) {
    CopyEnds<uint32_t>(to, from, size);
  } else {
    for (size_t i = 0; i < size; ++i) to[i] = from[i];
  }
}

// The blanks BodyBuilder folds (IsSpace), but LF: that breaks the line.
bool IsFoldedBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\f';
}

}  // namespace

char* WritePlainDslCardLine(std::string_view text, char* out) {
  // As BodyBuilder writes a text without tags: blanks folded into one
  // space between words and left out at the ends, specials escaped.
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  char* to = out;
  *to++ = '\t';
  char* const line = to;
  const char* p = begin;
  while (p < end && IsFoldedBlank(*p)) ++p;
  for (;;) {
#if defined(__SSE2__)
    // Sixteen bytes at a time, single spaces between words included: a
    // space stops the copy only where a blank follows it, seen in the
    // sixteen bytes one further on. Each piece is stored whole, then
    // what is plain of it taken (the room holds it: the text is read
    // one byte ahead, and its rest may double).
    while (end - p >= 17) {
      const __m128i bytes =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i next =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
      const __m128i next_blank =
          _mm_or_si128(_mm_cmpeq_epi8(next, _mm_set1_epi8(' ')),
                       _mm_and_si128(_mm_cmplt_epi8(next, _mm_set1_epi8(0x20)),
                                     _mm_cmpgt_epi8(next, _mm_set1_epi8(-1))));
      const __m128i stops = _mm_or_si128(
          PlainLineStops::MaskBesidesSpace(bytes),
          _mm_and_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')), next_blank));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to), bytes);
      const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stops));
      if (mask == 0) {
        to += 16;
        p += 16;
        continue;
      }
      const unsigned plain = static_cast<unsigned>(__builtin_ctz(mask));
      to += plain;
      p += plain;
      break;
    }
    if (end - p < 17 && end - begin >= 16 && p < end) {
      // The last bytes, in the sixteen that end the text: after the
      // last, the end, which a space before it must not reach (it is
      // left out).
      const char* const piece = end - 16;
      const __m128i bytes =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(piece));
      const unsigned blanks =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
              _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')),
              _mm_and_si128(_mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)),
                            _mm_cmpgt_epi8(bytes, _mm_set1_epi8(-1))))));
      const unsigned spaces = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '))));
      const unsigned stops = (static_cast<unsigned>(_mm_movemask_epi8(
                                  PlainLineStops::MaskBesidesSpace(bytes))) |
                              (spaces & ((blanks >> 1) | 0x8000u))) >>
                             (p - piece);
      const size_t plain = stops == 0
                               ? static_cast<size_t>(end - p)
                               : static_cast<size_t>(__builtin_ctz(stops));
      CopyShort(to, p, plain);
      to += plain;
      p += plain;
    }
#endif
    if (p == end) break;
    const char c = *p;
    if (!PlainLineStops::kTable[static_cast<unsigned char>(c)]) {
      *to++ = c;
      ++p;
      continue;
    }
    if (IsFoldedBlank(c)) {
      do {
        ++p;
      } while (p < end && IsFoldedBlank(*p));
      if (p == end) break;
      if (to > line && to[-1] != ' ') *to++ = ' ';
      continue;
    }
    if (c == '\n' || c == '<' || c == '&') return nullptr;
    if (kBodySpecials.is[static_cast<unsigned char>(c)]) {
      *to++ = '\\';
      *to++ = c;
      ++p;
      continue;
    }
    if (static_cast<unsigned char>(c) >= 0x80) {
      const size_t length =
          glossary::Utf8SequenceLength(text, static_cast<size_t>(p - begin));
      if (length == 0) return nullptr;
      for (size_t i = 0; i < length; ++i) *to++ = *p++;
      continue;
    }
    // Another control byte: kept as it is.
    *to++ = c;
    ++p;
  }
  if (to == line) return out;
  *to++ = '\r';
  *to++ = '\n';
  return to;
}

}  // namespace glossmill
