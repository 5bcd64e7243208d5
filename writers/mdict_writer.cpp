#include "writers/mdict_writer.h"

#include <algorithm>

#include "base/utf8.h"
#include "writers/html_definition.h"
#include "writers/output_rule.h"
#include "writers/stardict_order.h"
#include "writers/writer_warnings.h"

namespace glossmill {
namespace {

constexpr std::string_view kEnd = "</>";
constexpr std::string_view kLink = "@@@LINK=";

// A key line that is the entry separator. Keys are plain text, not HTML:
// an escape such as "&lt;/&gt;" would be shown, and only found, as those
// nine characters. A space inside keeps what a reader shows in its list
// readable as the headword it stands for, and the line no longer the
// separator; MDict's key matching, which leaves out spaces and
// punctuation by default, finds it for "</>" as before.
std::string KeyLine(std::string line) {
  if (line == kEnd) return "</ >";
  return line;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Whether `text` at `at` reads `lower` (lower case), but for ASCII case.
bool StartsAt(std::string_view text, size_t at, std::string_view lower) {
  if (text.size() - at < lower.size()) return false;
  for (size_t i = 0; i < lower.size(); ++i) {
    if (Lower(text[at + i]) != lower[i]) return false;
  }
  return true;
}

// An <a> tag in HTML: where it ends ('>') and where the value of its href
// attribute begins and ends (inside the quotes, if any).
struct LinkTag {
  size_t end = 0;
  size_t href_begin = std::string::npos;  // npos: no href
  size_t href_end = std::string::npos;
};

// Reads the <a> tag at `html[at]` ('<'); false when none stands there or
// it has no end.
bool ReadLinkTag(std::string_view html, size_t at, LinkTag& tag) {
  if (!StartsAt(html, at + 1, "a") || at + 2 >= html.size() ||
      !IsSpace(html[at + 2])) {
    return false;
  }
  tag = LinkTag();
  tag.end = html.find('>', at);
  if (tag.end == std::string_view::npos) return false;
  // The href attribute: its name after a blank, then '=' and the value,
  // quoted or not.
  for (size_t name = at + 3; name + 4 < tag.end; ++name) {
    if (!IsSpace(html[name - 1]) || !StartsAt(html, name, "href")) continue;
    size_t value = name + 4;
    while (value < tag.end && IsSpace(html[value])) ++value;
    if (value == tag.end || html[value] != '=') continue;
    ++value;
    while (value < tag.end && IsSpace(html[value])) ++value;
    size_t value_end;
    if (value < tag.end && (html[value] == '"' || html[value] == '\'')) {
      const char quote = html[value++];
      value_end = std::min(html.find(quote, value), tag.end);
    } else {
      value_end = value;
      while (value_end < tag.end && !IsSpace(html[value_end])) ++value_end;
    }
    tag.href_begin = value;
    tag.href_end = value_end;
    break;
  }
  return true;
}

// Makes each link to a word in `html` from `from` on, <a href="bword://W">
// (StarDict's and the glossary's form), the link MDict follows,
// <a href="entry://W">; the two are as long, so the text is changed where
// it stands. Other links, and "bword://" outside a link's href, stay.
void LinksToEntries(std::string& html, size_t from) {
  constexpr std::string_view kWord = "bword://";
  constexpr std::string_view kEntry = "entry://";
  static_assert(kWord.size() == kEntry.size());
  LinkTag tag;
  for (size_t at = html.find('<', from); at != std::string::npos;
       at = html.find('<', at + 1)) {
    if (!ReadLinkTag(html, at, tag)) continue;
    if (tag.href_begin != std::string::npos &&
        tag.href_end - tag.href_begin >= kWord.size() &&
        StartsAt(html, tag.href_begin, kWord)) {
      html.replace(tag.href_begin, kEntry.size(), kEntry);
    }
    at = tag.end;
  }
}

// `html` with the address of each link that shows nothing (<a href=X></a>,
// as a copyright notice may be) as its text: <a href=X>X</a>.
std::string EmptyLinksShowAddress(std::string html) {
  LinkTag tag;
  for (size_t at = html.find('<'); at != std::string::npos;
       at = html.find('<', at + 1)) {
    if (!ReadLinkTag(html, at, tag)) continue;
    at = tag.end;
    size_t after = tag.end + 1;
    while (after < html.size() && IsSpace(html[after])) ++after;
    if (tag.href_begin == std::string::npos || !StartsAt(html, after, "</a>")) {
      continue;
    }
    std::string_view address = std::string_view(html).substr(
        tag.href_begin, tag.href_end - tag.href_begin);
    while (!address.empty() && IsSpace(address.back())) {
      address.remove_suffix(1);
    }
    // The value is HTML as text is (a reference stays one); only what
    // would open or close a tag is escaped.
    std::string text;
    for (const char c : address) {
      if (c == '<') {
        text += "&lt;";
      } else if (c == '>') {
        text += "&gt;";
      } else {
        text += c;
      }
    }
    html.insert(tag.end + 1, text);
    at += text.size();
  }
  return html;
}

}  // namespace

std::string MdictHeadword(std::string_view term) {
  if (IsCleanAsciiLine(term)) return KeyLine(std::string(term));
  // The same cleaning as StarDict's keys, without their length limit.
  std::string line;
  bool in_controls = false;
  for (char c : ValidUtf8(term, Utf8Repair::kReplaceByte)) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      if (!in_controls) line += ' ';
      in_controls = true;
      continue;
    }
    in_controls = false;
    line += c;
  }
  const size_t begin = line.find_first_not_of(' ');
  if (begin == std::string::npos) return "";
  const size_t end = line.find_last_not_of(' ');
  return KeyLine(line.substr(begin, end - begin + 1));
}

namespace {

// The path of the source text, once the place takes every output (the
// title and description files too); throws EOutputRefused, before
// anything is made, when not.
std::string CheckedMdictPath(const OutputPlace& place) {
  const std::string path = CheckedOutputPath(place, ".mdict.txt", ".files");
  CheckOutputPlace(OutputPath(place, ".title.html"), FileShape());
  CheckOutputPlace(OutputPath(place, ".description.html"), FileShape());
  return path;
}

// `text` (UTF-8) on one line: CR dropped, LF and TAB as spaces, blanks
// trimmed.
std::string OneLine(std::string_view text) {
  std::string line = ValidUtf8(text, Utf8Repair::kReplaceByte);
  line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
  for (char& c : line) {
    if (c == '\n' || c == '\t') c = ' ';
  }
  const size_t first = line.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return line.substr(first, line.find_last_not_of(' ') - first + 1);
}

// HTML as the glossary holds it (valid UTF-8), its line breaks as <br>.
std::string HtmlLines(std::string_view html) {
  std::string out;
  for (const char c : ValidUtf8(html, Utf8Repair::kReplaceByte)) {
    if (c == '\n') {
      out += "<br>";
    } else if (c != '\r') {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string MdictTitle(const glossary::GlossaryInfo& info,
                       std::string_view stem) {
  const std::string title = OneLine(info.title);
  return title.empty() ? std::string(stem) : title;
}

std::string MdictDescription(const glossary::GlossaryInfo& info) {
  std::string lines;
  auto add = [&lines](std::string_view label, const std::string& value) {
    if (value.empty()) return;
    lines += label;
    lines += value;
    lines += "<br>\r\n";
  };
  add("Author: ", EscapeHtml(OneLine(info.author)));
  add("E-mail: ", EscapeHtml(OneLine(info.email)));
  add("Copyright: ", EmptyLinksShowAddress(HtmlLines(info.copyright)));
  const std::string description =
      EmptyLinksShowAddress(HtmlLines(info.description));
  if (!description.empty()) {
    if (!lines.empty()) lines += "<br>\r\n";
    lines += description;
    lines += "\r\n";
  }
  return lines;
}

MdictWriter::MdictWriter(const OutputPlace& place)
    : place_(place),
      out_(CheckedMdictPath(place)),
      title_(OutputPath(place, ".title.html")),
      description_(OutputPath(place, ".description.html")),
      beside_(place.dir.empty() ? "." : place.dir, "", FolderLink::kFollowed),
      files_(OutputPath(place, ".files")) {}

void MdictWriter::Begin(const glossary::GlossaryInfo& info) {
  // Used at Finish: the icons and the about file are saved after the
  // attached files, so that they never take an attached file's name.
  info_ = info;
}

void MdictWriter::Add(const glossary::Entry& entry) {
  std::string headword = MdictHeadword(entry.term);
  size_t alternates_from = 0;
  if (headword.empty()) {
    // No headword left: the first alternate that makes one stands in.
    for (; alternates_from < entry.alternates.size(); ++alternates_from) {
      headword = MdictHeadword(entry.alternates[alternates_from]);
      if (!headword.empty()) break;
    }
    if (headword.empty()) {
      ++skipped_;
      return;
    }
    ++alternates_from;
  }
  std::string& out = out_.Buffer();
  out += headword;
  out += "\r\n";
  // The definition goes straight into the output, and is looked at there.
  const size_t definition_at = out.size();
  AppendHtmlDefinition(out, entry);
  const std::string_view definition =
      std::string_view(out).substr(definition_at);
  if (definition.empty()) {
    out += "<b>";
    out += EscapeHtml(headword);
    out += "</b>";
  } else {
    if (!IsValidUtf8(definition)) {
      definition_.assign(definition);
      out.resize(definition_at);
      AppendValidUtf8(out, definition_, Utf8Repair::kReplaceByte);
    }
    // Links to words are MDict's (looked for only where one may be).
    if (out.find("://", definition_at) != std::string::npos) {
      LinksToEntries(out, definition_at);
    }
    const std::string_view valid = std::string_view(out).substr(definition_at);
    if (valid == kEnd) {
      // A definition line reading "</>" would end the entry early.
      out.replace(definition_at, kEnd.size(), "&lt;/&gt;");
    } else if (valid.substr(0, kLink.size()) == kLink) {
      // One starting "@@@LINK=" would make the entry a link to what
      // follows; "&#64;" shows as the '@' it stands for.
      out.replace(definition_at, 1, "&#64;");
    }
  }
  out += "\r\n</>\r\n";
  ++entries_;

  linked_.clear();
  for (size_t i = alternates_from; i < entry.alternates.size(); ++i) {
    std::string alternate = MdictHeadword(entry.alternates[i]);
    if (alternate.empty() || alternate == headword) continue;
    bool repeated = false;
    for (const std::string& earlier : linked_) {
      repeated |= earlier == alternate;
    }
    if (repeated) continue;
    out += alternate;
    out += "\r\n@@@LINK=";
    out += headword;
    out += "\r\n</>\r\n";
    linked_.push_back(std::move(alternate));
    ++links_;
  }
  out_.FlushIfFull();
}

void MdictWriter::AddResource(const glossary::Resource& resource) {
  files_.Save(resource.name, resource.bytes);
}

std::string MdictWriter::Finish() {
  SaveInfoFiles(info_, beside_, place_.stem + ".ico", files_,
                place_.stem + ".files/");
  title_.Write(MdictTitle(info_, place_.stem));
  description_.Write(MdictDescription(info_));
  info_ = glossary::GlossaryInfo();
  // The source text last: once it stands in place, so does everything
  // beside it.
  title_.Commit();
  description_.Commit();
  out_.Commit();
  beside_.Keep();
  files_.Keep();
  return out_.path();
}

std::vector<std::string> MdictWriter::Warnings() const {
  std::vector<std::string> warnings;
  if (skipped_ > 0) {
    warnings.push_back(
        EntriesWithoutHeadword(skipped_, place_.stem + ".mdict.txt"));
  }
  AppendFolderWarnings(warnings, {&beside_, &files_});
  return warnings;
}

}  // namespace glossmill
