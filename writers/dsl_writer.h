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
// hold several entries under one (senses). So Add turns each entry's body
// into DSL body lines and appends them to its headword line's card, kept
// in memory; Finish writes the cards in the order their headwords first
// came, each holding the bodies of every entry under its headword in the
// order they came (numbered 1., 2. ... when there are several). An
// alternate line goes to the first card that lists it, and is left out
// where it is its card's headword or another card's.
//
// Headwords and bodies are escaped and the HTML is translated as
// writers/dsl_markup.h says; the part of speech, displayed headword and
// transcription open the body as [p], [b] and [t]. Attached files go into
// `STEM.dsl.files/`, where [s]name[/s] finds them; the icon to `STEM.ico`.
// The output is written under a temporary name and renamed by Finish.
#ifndef GLOSSMILL_WRITERS_DSL_WRITER_H_
#define GLOSSMILL_WRITERS_DSL_WRITER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "writers/dictionary_writer.h"
#include "writers/output_file.h"
#include "writers/resource_folder.h"

namespace glossmill {

class DslWriter : public DictionaryWriter {
 public:
  // Creates the temporary output; throws EOutputRefused, before anything
  // is made, when the place does not take the outputs (CheckedOutputPath
  // in output_rule.h), EFileError when the output folder does not take it.
  explicit DslWriter(const OutputPlace& place);

  // The header, written by Finish, holds the metadata.
  void Begin(const glossary::GlossaryInfo& info) override;
  void Add(const glossary::Entry& entry) override;
  void AddResource(const glossary::Resource& resource) override;
  std::string Finish() override;
  std::vector<std::string> Warnings() const override;
  uint64_t AttachedFilesWritten() const override {
    return files_.AttachedKept();
  }

  // Cards made so far.
  uint64_t Cards() const { return cards_.size(); }
  // Entries written into the card of an earlier entry with their headword.
  uint64_t MergedEntries() const { return merged_; }
  uint64_t SkippedEntries() const { return skipped_; }
  // Alternate lines left out as another card's headword or line (complete
  // after Finish).
  uint64_t AlternatesLeftOut() const { return alternates_left_out_; }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;

  // What a headword or alternate line is to the cards: the card it heads
  // and the card it is an alternate line of (kNone where not); for the
  // line heading a card, the card's senses and their body lines as the
  // card holds them, each TAB ... CR LF, the first of each sense numbered
  // ("\t[b]2.[/b] ...") when there are several.
  struct Line {
    uint32_t card = kNone;
    uint32_t alternate_of = kNone;
    uint32_t senses = 0;
    std::string body;
  };
  // Every headword and alternate line seen, each once.
  using Lines = std::unordered_map<std::string, Line>;

  // Gives the alternate line `text` to `card` unless another card heads or
  // holds it.
  void AddAlternate(std::string text, uint32_t card);
  // Writes `text` (UTF-8) to out_ in UTF-16LE.
  void WriteUtf16(std::string_view text);

  OutputPlace place_;
  OutputFile out_;
  ResourceFolder beside_;
  ResourceFolder files_;
  glossary::GlossaryInfo info_;

  Lines lines_;
  // The headword line of each card (an element of lines_), in the order
  // they first came.
  std::vector<const Lines::value_type*> cards_;
  // The lines given to a card as alternates, in the order they came (a
  // line that later heads a card of its own is left out by Finish).
  std::vector<const Lines::value_type*> alternates_;
  uint64_t merged_ = 0;
  uint64_t skipped_ = 0;
  uint64_t alternates_left_out_ = 0;
};

}  // namespace glossmill

#endif  // GLOSSMILL_WRITERS_DSL_WRITER_H_
