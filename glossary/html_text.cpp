#include "glossary/html_text.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "base/utf8.h"
#include "glossary/html_entities_table.h"

namespace glossmill {
namespace glossary {
namespace {


// The longest name of the table (with its ";"), and the longest legacy
// name (without).
constexpr size_t kLongestName = 32;
constexpr size_t kLongestLegacyName = 6;

// The characters of the name `name` exactly, or empty when it is none.
std::string_view FindNamed(std::string_view name) {
  const auto found = std::lower_bound(
      std::begin(kHtmlEntities), std::end(kHtmlEntities), name,
      [](const HtmlEntity& row, std::string_view key) {
        return row.name < key;
      });
  if (found == std::end(kHtmlEntities) || found->name != name) return {};
  return found->characters;
}

// What HTML5 reads for the code points 0x80-0x9F of a numeric reference:
// Windows-1252's characters; 0 where it keeps the code point.
constexpr uint16_t kC1[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAlnum(char c) { return IsDigit(c) || IsLetter(c); }
bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
char Lower(char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// A reference found at an "&".
struct Reference {
  size_t length = 0;  // bytes from the "&" on; 0: no reference
  bool numeric = false;
  uint32_t code_point = 0;      // numeric: after HTML5's mapping
  std::string_view characters;  // named
  bool semicolon = false;       // ended by ";"
};

// Reads the reference at `text[at]` (an "&"). `in_attribute`: HTML5's
// rule for attribute values, where a legacy name without ";" followed by
// a letter, digit or "=" is no reference.
Reference MatchReference(std::string_view text, size_t at, bool in_attribute) {
  Reference ref;
  size_t i = at + 1;
  if (i < text.size() && text[i] == '#') {
    ++i;
    const bool hex = i < text.size() && Lower(text[i]) == 'x';
    if (hex) ++i;
    uint32_t value = 0;
    const size_t digits_from = i;
    while (i < text.size() && (hex ? IsHexDigit(text[i]) : IsDigit(text[i]))) {
      const uint32_t digit = IsDigit(text[i]) ? text[i] - '0'
                                              : Lower(text[i]) - 'a' + 10;
      // Past U+10FFFF is past it however many digits follow.
      if (value <= 0x10FFFF) value = value * (hex ? 16 : 10) + digit;
      ++i;
    }
    if (i == digits_from) return ref;  // "&#", "&#x": no reference
    ref.semicolon = i < text.size() && text[i] == ';';
    if (ref.semicolon) ++i;
    if (value == 0 || !IsUnicodeScalar(value)) {
      value = 0xFFFD;
    } else if (value >= 0x80 && value <= 0x9F && kC1[value - 0x80] != 0) {
      value = kC1[value - 0x80];
    }
    ref.numeric = true;
    ref.code_point = value;
    ref.length = i - at;
    return ref;
  }
  size_t end = i;
  while (end < text.size() && end - i < kLongestName && IsAlnum(text[end])) {
    ++end;
  }
  if (end == i) return ref;
  if (end < text.size() && text[end] == ';') {
    const std::string_view found = FindNamed(text.substr(i, end + 1 - i));
    if (!found.empty()) {
      ref.characters = found;
      ref.semicolon = true;
      ref.length = end + 1 - at;
      return ref;
    }
  }
  // The longest legacy name the letters start with.
  for (size_t size = std::min(end - i, kLongestLegacyName); size >= 2; --size) {
    const std::string_view found = FindNamed(text.substr(i, size));
    if (found.empty()) continue;
    const size_t after = i + size;
    if (in_attribute && after < text.size() &&
        (IsAlnum(text[after]) || text[after] == '=')) {
      return ref;
    }
    ref.characters = found;
    ref.length = after - at;
    return ref;
  }
  return ref;
}

// Appends the characters of `ref` to `out`, as AppendWithCharacters does.
void AppendCharacters(const Reference& ref, std::string& out) {
  if (ref.numeric) {
    AppendUtf8(out, ref.code_point);
  } else {
    out += ref.characters;
  }
}

// Appends `characters` (UTF-8) to `out` as HTML: `<`, `>`, `&` and
// `quote` (when not 0) escaped.
void AppendAsHtml(std::string_view characters, char quote, std::string& out) {
  for (const char c : characters) {
    if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '&') {
      out += "&amp;";
    } else if (c != 0 && c == quote) {
      out += c == '"' ? "&quot;" : "&#39;";
    } else {
      out += c;
    }
  }
}

// Appends `text` (HTML text or an attribute value quoted with `quote`, 0
// for text) to `out`, its references resolved as ResolveHtmlReferences
// says.
void AppendResolvedHtml(std::string_view text, char quote, std::string& out) {
  size_t copied = 0;
  for (size_t at = text.find('&'); at != std::string_view::npos;
       at = text.find('&', at + 1)) {
    const Reference ref = MatchReference(text, at, quote != 0);
    if (ref.length == 0) continue;
    std::string characters;
    AppendCharacters(ref, characters);
    // A control character (`&#10;`, `&NewLine;`): the reference stays.
    if (std::any_of(characters.begin(), characters.end(), [](char c) {
          return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
        })) {
      continue;
    }
    out.append(text, copied, at - copied);
    AppendAsHtml(characters, quote, out);
    at += ref.length - 1;
    copied = at + 1;
  }
  out.append(text, copied, std::string_view::npos);
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Whether `<` at `text[at]` opens a tag: a letter or "/" follows (the
// start of a tag or an end tag, as HTML5 reads them), or "!" or "?" (a
// comment or declaration).
bool OpensTag(std::string_view text, size_t at) {
  return at + 1 < text.size() &&
         (IsLetter(text[at + 1]) || text[at + 1] == '/' ||
          text[at + 1] == '!' || text[at + 1] == '?');
}

// Appends the tag at `html[at]` (a `<` that OpensTag) to `out` with the
// references in its quoted attribute values resolved; returns where it
// ends (after its `>`, or the end of `html`).
size_t AppendTag(std::string_view html, size_t at, std::string& out) {
  if (html.compare(at, 4, "<!--") == 0) {
    const size_t close = html.find("-->", at + 4);
    const size_t end = close == std::string_view::npos ? html.size() : close + 3;
    out.append(html, at, end - at);
    return end;
  }
  if (html[at + 1] == '!' || html[at + 1] == '?') {
    const size_t close = html.find('>', at);
    const size_t end = close == std::string_view::npos ? html.size() : close + 1;
    out.append(html, at, end - at);
    return end;
  }
  size_t i = at + 1;
  size_t copied = at;
  while (i < html.size() && html[i] != '>') {
    if (html[i] != '=') {
      ++i;
      continue;
    }
    ++i;
    while (i < html.size() && IsSpace(html[i])) ++i;
    if (i >= html.size() || (html[i] != '"' && html[i] != '\'')) continue;
    const char quote = html[i++];
    size_t close = html.find(quote, i);
    if (close == std::string_view::npos) close = html.size();
    out.append(html, copied, i - copied);
    AppendResolvedHtml(html.substr(i, close - i), quote, out);
    i = close;
    copied = close;
    if (i < html.size()) ++i;  // the closing quote, copied with what follows
  }
  const size_t end = i < html.size() ? i + 1 : html.size();
  out.append(html, copied, end - copied);
  return end;
}

// The name of the tag whose inside (after `<`) starts `inside`, lower
// case: letters and digits after an optional "/".
std::string TagName(std::string_view inside) {
  size_t at = 0;
  if (at < inside.size() && inside[at] == '/') ++at;
  std::string name;
  while (at < inside.size() && IsAlnum(inside[at])) name += Lower(inside[at++]);
  return name;
}

bool BreaksLine(const std::string& name) {
  return name == "br" || name == "p" || name == "div" || name == "li" ||
         name == "tr" || name == "td" || name == "th" || name == "hr";
}

// Where the tag RemoveTags removes at `text[at]` ends (after its `>`), or
// npos when `<` there starts none.
size_t TagEnd(std::string_view text, size_t at) {
  if (at + 1 >= text.size() ||
      !(IsLetter(text[at + 1]) || text[at + 1] == '/' || text[at + 1] == '!')) {
    return std::string_view::npos;
  }
  const size_t close = text.find('>', at + 1);
  return close == std::string_view::npos ? close : close + 1;
}

}  // namespace

void AppendWithCharacters(std::string_view text, std::string& out) {
  size_t copied = 0;
  for (size_t at = text.find('&'); at != std::string_view::npos;
       at = text.find('&', at + 1)) {
    const Reference ref = MatchReference(text, at, false);
    if (ref.length == 0) continue;
    out.append(text, copied, at - copied);
    AppendCharacters(ref, out);
    at += ref.length - 1;
    copied = at + 1;
  }
  out.append(text, copied, std::string_view::npos);
}

void ResolveHtmlReferences(std::string& html) {
  const size_t first = html.find('&');
  if (first == std::string::npos) return;
  std::string out;
  out.reserve(html.size() + 16);
  const std::string_view text = html;
  size_t text_from = 0;
  size_t at = 0;
  while (at < text.size()) {
    const size_t lt = text.find('<', at);
    if (lt == std::string_view::npos) break;
    if (!OpensTag(text, lt)) {
      at = lt + 1;
      continue;
    }
    AppendResolvedHtml(text.substr(text_from, lt - text_from), 0, out);
    at = AppendTag(text, lt, out);
    text_from = at;
  }
  AppendResolvedHtml(text.substr(text_from), 0, out);
  html = std::move(out);
}

bool HoldsTag(std::string_view text) {
  for (size_t at = text.find('<'); at != std::string_view::npos;
       at = text.find('<', at + 1)) {
    if (TagEnd(text, at) != std::string_view::npos) return true;
  }
  return false;
}

bool RemoveTags(std::string& text) {
  if (!HoldsTag(text)) return false;
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const size_t end = text[at] == '<' ? TagEnd(text, at) : std::string::npos;
    if (end == std::string::npos) {
      // A space only where the one before is none.
      if (text[at] != ' ' || out.empty() || out.back() != ' ') out += text[at];
      ++at;
      continue;
    }
    if (BreaksLine(TagName(std::string_view(text).substr(at + 1))) &&
        !out.empty() && out.back() != ' ') {
      out += ' ';
    }
    at = end;
  }
  text = std::move(out);
  return true;
}

}  // namespace glossary
}  // namespace glossmill
