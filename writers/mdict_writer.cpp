#include "writers/mdict_writer.h"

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

MdictWriter::MdictWriter(const OutputPlace& place)
    : place_(place),
      out_(CheckedOutputPath(place, ".mdict.txt", ".files")),
      beside_(place.dir.empty() ? "." : place.dir, "", FolderLink::kFollowed),
      files_(OutputPath(place, ".files")) {}

void MdictWriter::Begin(const glossary::GlossaryInfo& info) {
  // Saved at Finish, after the attached files, so that they never take an
  // attached file's name.
  own_files_.icons = info.icons;
  own_files_.about_extension = info.about_extension;
  own_files_.about = info.about;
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
  SaveInfoFiles(own_files_, beside_, place_.stem + ".ico", files_,
                place_.stem + ".files/");
  own_files_ = glossary::GlossaryInfo();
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
