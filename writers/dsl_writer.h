// DslWriter: writes a glossary as a DSL dictionary source, `STEM.dsl`, the
// format Lingvo compiles and GoldenDict opens as it is:
//
//   UTF-16LE with a byte-order mark, CR LF line ends;
//   #NAME "title", #INDEX_LANGUAGE "English", #CONTENTS_LANGUAGE "Arabic"
//   (language names, as the format wants them);
//   then one card per headword: the headword line, a line per alternate
//   (each is a headword of the card), then the body lines, each indented
//   with a TAB, and a blank line.
//
// DSL allows no two cards with the same headword, while a glossary may
// hold several entries under one (senses). So the cards are grouped: each
// entry's lines are spooled to an unnamed temporary file as it comes, and
// only its headword and spool position are held. Finish numbers the
// distinct headwords (a hash table), groups the entries by headword (a
// counting sort) and writes the cards in the order their headwords first
// appear, each holding the bodies of every entry under its headword
// (numbered 1., 2. ... when there are several), put together in UTF-8 and
// converted to UTF-16 and written on a second thread meanwhile. An
// alternate is left out where it is its card's headword, another card's
// headword or already a line of an earlier card.
//
// Headwords and bodies are escaped and the HTML is translated as
// writers/dsl_markup.h says; the part of speech, displayed headword and
// transcription open the body as [p], [b] and [t]. Attached files go into
// `STEM.dsl.files/`, where [s]name[/s] finds them; the icon to `STEM.ico`.
// The output is written under a temporary name and renamed by Finish.
#ifndef GLOSSMILL_WRITERS_DSL_WRITER_H_
#define GLOSSMILL_WRITERS_DSL_WRITER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "writers/dictionary_writer.h"
#include "writers/key_table.h"
#include "writers/output_file.h"
#include "writers/resource_folder.h"
#include "writers/spool.h"

namespace glossmill {

class DslWriter : public DictionaryWriter {
 public:
  // Creates the temporary output and the spool; throws EFileError when
  // the output folder does not take them.
  explicit DslWriter(const OutputPlace& place);
  ~DslWriter() override;

  // The header, written by Finish, holds the metadata.
  bool NeedsInfoFirst() const override { return false; }
  void Begin(const glossary::GlossaryInfo& info) override;
  void Add(const glossary::Entry& entry) override;
  void AddResource(const glossary::Resource& resource) override;
  std::string Finish() override;
  std::vector<std::string> Warnings() const override;

  // What Finish wrote (0 before):
  uint64_t Cards() const { return cards_.size(); }
  // Entries written into the card of an earlier entry with their headword.
  uint64_t MergedEntries() const { return merged_; }
  uint64_t SkippedEntries() const { return skipped_; }
  // Alternate lines left out as another card's headword or line.
  uint64_t AlternatesLeftOut() const { return alternates_left_out_; }

 private:
  // One entry, spooled: its alternate lines (joined by LF), then its body
  // lines as the card holds them (each TAB ... CR LF).
  struct Sense {
    uint64_t spool_at;
    uint32_t alternates_size;
    uint32_t body_size;
  };

  OutputPlace place_;
  OutputFile out_;
  ResourceFolder beside_;
  ResourceFolder files_;
  glossary::GlossaryInfo info_;
  Spool spool_;
  std::vector<Sense> senses_;
  // The senses' headwords, one after the other, and where each ends.
  std::string headwords_;
  std::vector<uint32_t> headword_ends_;
  // The cards' headwords, numbered in the order they first came (at
  // Finish).
  KeyTable cards_;
  std::string alternates_;  // an entry's, the buffer reused
  std::string lines_;       // likewise
  uint64_t merged_ = 0;
  uint64_t skipped_ = 0;
  uint64_t alternates_left_out_ = 0;
};

}  // namespace glossmill

#endif  // GLOSSMILL_WRITERS_DSL_WRITER_H_
