/*
 * Writes a glossary as tab-separated UTF-8 text. Begin emits one escaped `##key<TAB>value` line
 * per non-empty metadata field, each Add emits one `terms<TAB>definition` line, and AddResource
 * saves attached files into a side folder. Finish saves the icons and about file, then makes the
 * outputs permanent. Info values, definitions and terms all go through one byte loop, which
 * differs only in whether `|` is escaped. Entries lacking a headword or a non-blank definition are
 * counted instead of written, and Warnings turns those counts and the folders' own warnings into
 * messages. The info lines only open the file when Begin runs before any Add.
 */
#include "writers/tab_writer.h"

#include <cstdint>

#include "base/plural.h"
#include "glossary/index_terms.h"
#include "writers/output_rule.h"
#include "writers/writer_warnings.h"

namespace glossmill {
namespace {

// Appends `text` with `\`, TAB and LF escaped and CR dropped; with
// `escape_bar`, `|` escaped as well.
void AppendEscaped(std::string& out, std::string_view text, bool escape_bar) {
  // Works one byte at a time. Multi-byte UTF-8 passes through untouched, as none of its bytes
  // equals an ASCII special. A CR is dropped rather than escaped, so a CRLF pair becomes a single
  // `\n`: "crlf\r\nend" gives `crlf\nend`.
  for (const char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        break;
      case '|':
        // Only the terms field is split at bars, so in definitions and info values a bar stays as
        // it is.
        out += escape_bar ? "\\|" : "|";
        break;
      default:
        out += c;
    }
  }
}

void AppendInfoLine(std::string& out, std::string_view key,
                    std::string_view value) {
  // A field the glossary lacks gives no line at all, rather than a key with an empty value.
  if (value.empty()) return;
  out += "##";
  out.append(key);
  out += '\t';
  // The value is escaped as text, so a multi-line value stays on its one line: "Line one\r\nLine
  // two" becomes `Line one\nLine two`.
  AppendTabText(out, value);
  out += '\n';
}

}  // namespace

void AppendTabText(std::string& out, std::string_view text) {
  AppendEscaped(out, text, false);
}

void AppendTabTerm(std::string& out, std::string_view term) {
  AppendEscaped(out, term, true);
}

// out_ is declared first, so its output check throws before either folder is constructed. An empty
// dir stands for the current folder as the icon's folder.
TabWriter::TabWriter(const OutputPlace& place)
    : out_(CheckedOutputPath(place, ".tab", ".files")),
      beside_(place.dir.empty() ? "." : place.dir, "", FolderLink::kFollowed),
      files_(OutputPath(place, ".files")),
      icon_name_(place.stem + ".ico") {}

void TabWriter::Begin(const glossary::GlossaryInfo& info) {
  std::string& out = out_.Buffer();
  // Keys as pyglossary names them, so that its reader maps them.
  AppendInfoLine(out, "name", info.title);
  AppendInfoLine(out, "author", info.author);
  AppendInfoLine(out, "email", info.email);
  AppendInfoLine(out, "copyright", info.copyright);
  AppendInfoLine(out, "description", info.description);
  // The language code is preferred over the name, e.g. `en` rather than `English`; the name is the
  // fallback when no code is set.
  AppendInfoLine(out, "sourceLang",
                 info.source_language_code.empty() ? info.source_language
                                                   : info.source_language_code);
  AppendInfoLine(out, "targetLang",
                 info.target_language_code.empty() ? info.target_language
                                                   : info.target_language_code);
  // The text is UTF-8 whatever the glossary's encodings were: those go
  // under keys of their own, as readers take "sourceCharset" and
  // "targetCharset" for the file's.
  AppendInfoLine(out, "bgl_sourceCharset", info.source_encoding);
  AppendInfoLine(out, "bgl_targetCharset", info.target_encoding);
  AppendInfoLine(out, "creationTime", info.creation_time);
  // The last update time is used, or the first when no last one is set.
  AppendInfoLine(out, "lastUpdated",
                 info.last_update_time.empty() ? info.first_update_time
                                               : info.last_update_time);
  out_.FlushIfFull();
  // Saved at Finish, after the attached files, so that they never take an
  // attached file's name.
  own_files_.icons = info.icons;
  own_files_.about_extension = info.about_extension;
  own_files_.about = info.about;
}

void TabWriter::Add(const glossary::Entry& entry) {
  std::string_view definition = entry.definition;
  // Only an entry with a title, transcription or part of speech gets a built definition; otherwise
  // the glossary's own definition is written as is.
  if (!entry.title.empty() || !entry.transcription.empty() ||
      !entry.part_of_speech.empty()) {
    // definition_ is reused across calls, so it is cleared first; `definition` then views it until
    // the next Add.
    definition_.clear();
    if (!entry.title.empty()) {
      definition_ += "<b>";
      definition_ += entry.title;
      definition_ += "</b> ";
    }
    if (!entry.transcription.empty()) {
      definition_ += '[';
      definition_ += entry.transcription;
      definition_ += "] ";
    }
    if (!entry.part_of_speech.empty()) {
      definition_ += "<i>";
      definition_ += entry.part_of_speech;
      definition_ += "</i> ";
    }
    // Each field added above ends in a space, and this branch is only entered when at least one
    // was added, so this drops that trailing space: a part of speech "verb" alone gives
    // `<i>verb</i>`.
    definition_.pop_back();
    // With an empty definition no `<br>` follows, so the fields alone make up the line's
    // definition.
    if (!entry.definition.empty()) {
      definition_ += "<br>";
      definition_ += entry.definition;
    }
    definition = definition_;
  }
  // The headword is checked first, so an entry with neither headword nor definition counts only as
  // missing its headword.
  if (entry.term.empty()) {
    ++empty_headwords_;
    return;
  }
  // A definition made only of spaces, tabs, CRs and LFs counts as empty, e.g. " \r\n\t". Fields
  // built above make it non-empty, so a part of speech alone keeps the entry.
  if (definition.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    ++empty_definitions_;
    return;
  }
  std::string& out = out_.Buffer();
  AppendTabTerm(out, entry.term);
  // Fills the reused alternates_ with the terms to list after the headword: as the tests show,
  // `dollar` with alternates USD, $, dollar gives `dollar|USD|$`.
  glossary::IndexAlternates(entry, alternates_);
  for (const std::string* alternate : alternates_) {
    out += '|';
    AppendTabTerm(out, *alternate);
  }
  out += '\t';
  AppendTabText(out, definition);
  out += '\n';
  ++written_;
  out_.FlushIfFull();
}

void TabWriter::AddResource(const glossary::Resource& resource) {
  files_.Save(resource.name, resource.bytes);
}

std::string TabWriter::Finish() {
  // The glossary's icons and about file are saved only now, after every AddResource. own_files_ is
  // then emptied so their bytes are not held on to.
  SaveInfoFiles(own_files_, beside_, icon_name_, files_, "");
  own_files_ = glossary::GlossaryInfo();
  // Until these run the outputs are temporary: a writer destroyed before Finish leaves nothing
  // behind, as the tests check.
  out_.Commit();
  beside_.Keep();
  files_.Keep();
  return out_.path();
}

std::vector<std::string> TabWriter::Warnings() const {
  std::vector<std::string> warnings;
  // Takes the file name after the last `/`. With no `/`, rfind gives npos and adding one wraps to
  // zero, so the whole path is used.
  const std::string name = out_.path().substr(out_.path().rfind('/') + 1);
  if (empty_headwords_ != 0) {
    warnings.push_back(EntriesWithoutHeadword(empty_headwords_, name));
  }
  if (empty_definitions_ != 0) {
    warnings.push_back(Counted(empty_definitions_, "entry", "entries") +
                       " with an empty definition left out of " + name);
  }
  AppendFolderWarnings(warnings, {&beside_, &files_});
  return warnings;
}

}  // namespace glossmill
