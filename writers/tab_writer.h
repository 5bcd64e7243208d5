// TabWriter: the glossary as tab-separated text, `<stem>.tab`, in the form
// pyglossary's Tabfile format reads.
//
// UTF-8, LF line ends. First the metadata as `##key<TAB>value` lines
// (only the values the glossary has; the glossary's own encodings as
// `bgl_sourceCharset` and `bgl_targetCharset`, as the text is UTF-8), then
// one line per entry, each alternate once and not the headword again
// (glossary/index_terms.h):
//   headword|alternate1|alternate2<TAB>definition
// In every value and definition `\` becomes `\\`, TAB `\t`, LF `\n` and CR
// is dropped; in each term `|` becomes `\|` as well, so a line holds
// exactly one unescaped TAB and the terms split at the unescaped bars.
//
// The definition is the glossary's HTML; a displayed headword, a
// transcription and a part of speech, when the entry has them, are put
// before it (`<b>title</b> [transcription] <i>noun</i><br>definition`), as
// tab text has no other place for them.
//
// A tab line never has an empty definition or an empty headword: readers
// skip such lines (StarDict's tool) or take them for something else. Such
// an entry is left out, counted, and named in Warnings(); the JSON Lines
// output keeps it.
//
// Attached files, further icons and the about file go into
// `<stem>.files/`, the first icon to `<stem>.ico` (see resource_folder.h).
#ifndef GLOSSMILL_WRITERS_TAB_WRITER_H_
#define GLOSSMILL_WRITERS_TAB_WRITER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "writers/dictionary_writer.h"
#include "writers/output_file.h"
#include "writers/resource_folder.h"

namespace glossmill {

// Appends `text` escaped as a definition or info value: `\` -> `\\`,
// TAB -> `\t`, LF -> `\n`, CR dropped.
void AppendTabText(std::string& out, std::string_view text);
// Appends `term` escaped as one term of the terms field: as AppendTabText,
// and `|` -> `\|`.
void AppendTabTerm(std::string& out, std::string_view term);

class TabWriter : public DictionaryWriter {
 public:
  // Creates the temporary output; throws EOutputRefused, before anything
  // is made, when the place does not take the outputs (CheckedOutputPath
  // in output_rule.h), EFileError when the file cannot be created.
  explicit TabWriter(const OutputPlace& place);

  // Writes the metadata lines that open the file.
  void Begin(const glossary::GlossaryInfo& info) override;
  void Add(const glossary::Entry& entry) override;
  void AddResource(const glossary::Resource& resource) override;
  std::string Finish() override;
  std::vector<std::string> Warnings() const override;
  uint64_t AttachedFilesWritten() const override {
    return files_.AttachedKept();
  }

  uint64_t EntriesWritten() const { return written_; }
  uint64_t EmptyDefinitionsLeftOut() const { return empty_definitions_; }
  uint64_t EmptyHeadwordsLeftOut() const { return empty_headwords_; }

 private:
  OutputFile out_;
  ResourceFolder beside_;  // the output's folder, for the icon
  ResourceFolder files_;
  // The glossary's icons and about file (only those), kept from Begin
  // for Finish.
  glossary::GlossaryInfo own_files_;
  std::string icon_name_;
  std::string definition_;  // reused for entries with fields
  std::vector<const std::string*> alternates_;  // reused: those listed
  uint64_t written_ = 0;
  uint64_t empty_definitions_ = 0;
  uint64_t empty_headwords_ = 0;
};

}  // namespace glossmill

#endif  // GLOSSMILL_WRITERS_TAB_WRITER_H_
