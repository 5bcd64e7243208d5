/*
 * Writes a glossary as JSON Lines: the constructor prepares the output file and two resource
 * folders, Begin saves the icons and the about file and then buffers the info line, each Add
 * buffers one entry line, AddResource saves attached files into the files folder, and Finish
 * commits the output and keeps both folders. Every line is built in the output file's buffer,
 * which is handed to FlushIfFull after each line. The info line comes first only when Begin is
 * called before any Add. Each member helper ends with ", ", so every object closes on a member
 * written without that separator.
 */
#include "writers/jsonl_writer.h"

#include "writers/json_text.h"
#include "writers/output_rule.h"
#include "writers/writer_warnings.h"

namespace glossmill {
namespace {

// The bit of info.flags reported as the "utf8" member; for example, flags 0x00198000 has it set.
constexpr uint32_t kUtf8Flag = 0x8000;

// The key is copied unescaped, so it must need no JSON escaping; every caller here passes a
// literal name.
void AppendKey(std::string& out, const char* key) {
  out += '"';
  out += key;
  out += "\": ";
}

void AppendStringMember(std::string& out, const char* key,
                        std::string_view value) {
  AppendKey(out, key);
  AppendJsonString(out, value);
  out += ", ";
}

// An absent value becomes null rather than 0, so a glossary without the value stays distinct from
// one that stores zero.
void AppendNumberMember(std::string& out, const char* key,
                        const std::optional<uint32_t>& value) {
  AppendKey(out, key);
  out += value ? std::to_string(*value) : "null";
  out += ", ";
}

// Gives null when absent, otherwise true or false.
void AppendBoolMember(std::string& out, const char* key,
                      const std::optional<bool>& value) {
  AppendKey(out, key);
  out += !value ? "null" : *value ? "true" : "false";
  out += ", ";
}

}  // namespace

// Members start in declaration order, so out_ and its CheckedOutputPath check come before either
// folder is made. An empty dir becomes "." so that the icon lands beside the output. files_prefix_
// is the path shown in the info line for files saved in files_.
JsonlWriter::JsonlWriter(const OutputPlace& place)
    : out_(CheckedOutputPath(place, ".jsonl", ".files")),
      beside_(place.dir.empty() ? "." : place.dir, "", FolderLink::kFollowed),
      files_(OutputPath(place, ".files")),
      icon_name_(place.stem + ".ico"),
      files_prefix_(place.stem + ".files/") {}

void JsonlWriter::Begin(const glossary::GlossaryInfo& info) {
  // The first line lists where the icons and the about file are saved, so
  // they are saved now, before the attached files: an attached file of the
  // same name is the one numbered.
  const InfoFiles saved =
      SaveInfoFiles(info, beside_, icon_name_, files_, files_prefix_);
  std::string& out = out_.Buffer();
  out += "{\"info\": {";
  AppendStringMember(out, "title", info.title);
  AppendStringMember(out, "author", info.author);
  AppendStringMember(out, "email", info.email);
  AppendStringMember(out, "copyright", info.copyright);
  AppendStringMember(out, "description", info.description);
  AppendStringMember(out, "source_language", info.source_language);
  AppendStringMember(out, "source_language_code", info.source_language_code);
  AppendStringMember(out, "target_language", info.target_language);
  AppendStringMember(out, "target_language_code", info.target_language_code);
  AppendStringMember(out, "source_encoding", info.source_encoding);
  AppendStringMember(out, "source_encoding_reason",
                     info.source_encoding_reason);
  AppendStringMember(out, "target_encoding", info.target_encoding);
  AppendStringMember(out, "target_encoding_reason",
                     info.target_encoding_reason);
  AppendStringMember(out, "default_encoding", info.default_encoding);
  AppendStringMember(out, "default_encoding_reason",
                     info.default_encoding_reason);
  AppendNumberMember(out, "stored_entry_count", info.stored_entry_count);
  AppendNumberMember(out, "type0_entry_count", info.type0_entry_count);
  AppendNumberMember(out, "flags", info.flags);
  AppendKey(out, "utf8");
  // Unlike the other flag-derived members, this one is false, never null, when flags is absent.
  out += info.flags && (*info.flags & kUtf8Flag) != 0 ? "true, " : "false, ";
  AppendBoolMember(out, "browsing_enabled", info.browsing_enabled);
  AppendBoolMember(out, "case_sensitive_search", info.case_sensitive_search);
  AppendNumberMember(out, "substring_match_length",
                     info.substring_match_length);
  AppendStringMember(out, "purchase_message", info.purchase_message);
  AppendStringMember(out, "licence_expired_message",
                     info.licence_expired_message);
  AppendStringMember(out, "purchase_address", info.purchase_address);
  AppendStringMember(out, "abbreviations", info.abbreviations);
  AppendStringMember(out, "font_name", info.font_name);
  AppendStringMember(out, "creation_time", info.creation_time);
  AppendStringMember(out, "first_update_time", info.first_update_time);
  AppendStringMember(out, "last_update_time", info.last_update_time);
  AppendKey(out, "icons");
  out += '[';
  // Separators go before every icon but the first, so the list has no trailing comma.
  for (size_t i = 0; i < saved.icons.size(); ++i) {
    if (i != 0) out += ", ";
    AppendJsonString(out, saved.icons[i]);
  }
  out += "], ";
  AppendStringMember(out, "about_file", saved.about);
  AppendKey(out, "other");
  out += '{';
  bool first = true;
  // Keys are escaped as JSON strings and values are written as quoted hex; for example,
  // {"info:0x1d", "\x00\xff"} gives "info:0x1d": "00ff".
  for (const auto& [key, bytes] : info.other) {
    if (!first) out += ", ";
    first = false;
    AppendJsonString(out, key);
    out += ": \"";
    AppendHex(out, bytes);
    out += '"';
  }
  // Closes "other", "info" and the outer object.
  out += "}}}\n";
  out_.FlushIfFull();
}

void JsonlWriter::Add(const glossary::Entry& entry) {
  std::string& out = out_.Buffer();
  out += "{\"term\": ";
  AppendJsonString(out, entry.term);
  out += ", \"alternates\": [";
  for (size_t i = 0; i < entry.alternates.size(); ++i) {
    if (i != 0) out += ", ";
    AppendJsonString(out, entry.alternates[i]);
  }
  out += "], \"definition\": ";
  AppendJsonString(out, entry.definition);
  // Written only when it differs, as with "bank$1$" against "bank"; the other optional members
  // below are left out when empty rather than written as "".
  if (entry.raw_term != entry.term) {
    out += ", \"raw_term\": ";
    AppendJsonString(out, entry.raw_term);
  }
  if (!entry.part_of_speech.empty()) {
    out += ", \"part_of_speech\": ";
    AppendJsonString(out, entry.part_of_speech);
  }
  if (!entry.title.empty()) {
    out += ", \"title\": ";
    AppendJsonString(out, entry.title);
  }
  if (!entry.transcription.empty()) {
    out += ", \"transcription\": ";
    AppendJsonString(out, entry.transcription);
  }
  if (!entry.other_fields.empty()) {
    out += ", \"fields\": [";
    for (size_t i = 0; i < entry.other_fields.size(); ++i) {
      // Passed to AppendHex as a single byte, so code 0x06 prints as "0x06", always two digits.
      const char code = static_cast<char>(entry.other_fields[i].code);
      if (i != 0) out += ", ";
      out += "{\"code\": \"0x";
      AppendHex(out, std::string_view(&code, 1));
      out += "\", \"bytes\": \"";
      AppendHex(out, entry.other_fields[i].bytes);
      out += "\"}";
    }
    out += ']';
  }
  out += "}\n";
  // Counts lines for EntriesWritten.
  ++written_;
  out_.FlushIfFull();
}

void JsonlWriter::AddResource(const glossary::Resource& resource) {
  // Resources never touch the text output; files_ stores them and reports how many it kept.
  files_.Save(resource.name, resource.bytes);
}

// Until Commit and the two Keep calls, nothing is left behind: a writer destroyed without Finish
// leaves its folder empty.
std::string JsonlWriter::Finish() {
  out_.Commit();
  beside_.Keep();
  files_.Keep();
  return out_.path();
}

// Only the two resource folders contribute warnings.
std::vector<std::string> JsonlWriter::Warnings() const {
  std::vector<std::string> warnings;
  AppendFolderWarnings(warnings, {&beside_, &files_});
  return warnings;
}

}  // namespace glossmill
