// MdictWriter: writes a glossary as MDict source text, `STEM.mdict.txt`,
// the input MDict's dictionary builder takes (UTF-8, CR LF):
//
//   headword
//   definition (HTML, one line)
//   </>
//
// and for each alternate an entry that links to its headword:
//
//   alternate
//   @@@LINK=headword
//   </>
//
// Entries stream out as they come, in the glossary's order; repeated
// headwords stay separate entries (MDict shows them together). Headwords
// and alternates lose control characters and surrounding blanks; an
// alternate equal to its headword or repeated within its entry is left
// out. The definition is writers/html_definition.h's rendering (never
// empty: the headword in bold stands in).
//
// Lines the builder would read as the format's own are written so that it
// reads them as text: a headword or alternate that is "</>" as "</ >" (see
// MdictHeadword), a definition that is "</>" as "&lt;/&gt;" and one that
// starts with "@@@LINK=" (which would make the entry a link) with its
// first '@' as "&#64;" (definitions are HTML, so a reader shows both as
// they were). A link to a word, "bword://WORD" as the glossary has it,
// becomes "entry://WORD", the link MDict follows. Attached files go into
// `STEM.files/` (the folder the builder packs into the resource file),
// the icon to `STEM.ico`.
//
// The builder takes the dictionary's title and description from files of
// their own: `STEM.title.html` (MdictTitle) and `STEM.description.html`
// (MdictDescription), UTF-8.
//
// The outputs are written under temporary names and renamed by Finish.
#ifndef GLOSSMILL_WRITERS_MDICT_WRITER_H_
#define GLOSSMILL_WRITERS_MDICT_WRITER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "writers/dictionary_writer.h"
#include "writers/output_file.h"
#include "writers/resource_folder.h"

namespace glossmill {

// A headword line: valid UTF-8, each run of control characters one space,
// blanks trimmed; "" when nothing is left. "</>", which would end the
// entry, becomes "</ >".
std::string MdictHeadword(std::string_view term);

// The text of `STEM.title.html`: the glossary's title on one line (line
// breaks as spaces), `stem` when it gives none.
std::string MdictTitle(const glossary::GlossaryInfo& info,
                       std::string_view stem);
// The text of `STEM.description.html`, HTML, each line ending "<br>" CR
// LF: "Author: ", "E-mail: " (text, escaped) and "Copyright: " (HTML as
// the glossary has it) lines where the glossary gives them, then, after a
// blank line, the description (HTML as the glossary has it, line breaks
// as <br>); a link that shows nothing, <a href=X></a>, shows its address
// X. "" when the glossary gives none of them.
std::string MdictDescription(const glossary::GlossaryInfo& info);

class MdictWriter : public DictionaryWriter {
 public:
  // Creates the temporary outputs; throws EOutputRefused, before anything
  // is made, when the place does not take the outputs (CheckedOutputPath
  // in output_rule.h, and the title and description files as files),
  // EFileError when a file cannot be created.
  explicit MdictWriter(const OutputPlace& place);

  // The metadata go to the title and description files and the icons and
  // the about file beside the source text, all written by Finish.
  void Begin(const glossary::GlossaryInfo& info) override;
  void Add(const glossary::Entry& entry) override;
  void AddResource(const glossary::Resource& resource) override;
  std::string Finish() override;
  std::vector<std::string> Warnings() const override;
  uint64_t AttachedFilesWritten() const override {
    return files_.AttachedKept();
  }

  uint64_t EntriesWritten() const { return entries_; }
  uint64_t LinksWritten() const { return links_; }
  uint64_t SkippedEntries() const { return skipped_; }

 private:
  OutputPlace place_;
  OutputFile out_;
  OutputFile title_;
  OutputFile description_;
  ResourceFolder beside_;
  ResourceFolder files_;
  // The glossary's metadata, kept from Begin for Finish.
  glossary::GlossaryInfo info_;
  // Reused for every entry.
  std::string definition_;
  std::vector<std::string> linked_;
  uint64_t entries_ = 0;
  uint64_t links_ = 0;
  uint64_t skipped_ = 0;
};

}  // namespace glossmill

#endif  // GLOSSMILL_WRITERS_MDICT_WRITER_H_
