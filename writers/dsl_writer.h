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
//
// Beside the .dsl, `STEM.ann`, its annotation, which GoldenDict shows as
// the dictionary's description: the same encoding and line ends, the
// title, then "Author: ", "E-mail: ", "Copyright: " lines where the
// glossary gives them, then a blank line and the description (see
// DslAnnotation).
//
// The outputs are written under temporary names and renamed by Finish.
// Everything runs on the caller's thread but Finish's turning of the
// cards into UTF-16, done a batch of cards at a time on every core
// (std::execution::par) and written in order.
#ifndef GLOSSMILL_WRITERS_DSL_WRITER_H_
#define GLOSSMILL_WRITERS_DSL_WRITER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "writers/dictionary_writer.h"
#include "writers/output_file.h"
#include "writers/piece_store.h"
#include "writers/resource_folder.h"

namespace glossmill {

// The text of `STEM.ann` (UTF-8, CR LF line ends): the title (`stem` when
// the glossary gives none), a line for each of author, e-mail and
// copyright that the glossary gives, and after a blank line the
// description. Title, author and e-mail are text, copyright and
// description HTML, made plain text (DslAnnotationText in dsl_markup.h);
// all but the description on one line, line breaks as spaces.
std::string DslAnnotation(const glossary::GlossaryInfo& info,
                          std::string_view stem);

class DslWriter : public DictionaryWriter {
 public:
  // Creates the temporary outputs; throws EOutputRefused, before anything
  // is made, when the place does not take the outputs (CheckedOutputPath
  // in output_rule.h, and the .ann as a file), EFileError when the output
  // folder does not take them.
  explicit DslWriter(const OutputPlace& place);

  // The header and the annotation, written by Finish, hold the metadata.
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
  // line heading a card, how many senses the card has.
  struct Line {
    uint32_t card = kNone;
    uint32_t alternate_of = kNone;
    uint32_t senses = 0;
  };
  // One entry's body lines in bodies_, each TAB ... CR LF, and the card
  // they go into.
  struct Sense {
    uint32_t card;
    uint32_t size;
    PieceStore::Place place;  // in bodies_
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
  OutputFile ann_;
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
  // The senses in the order they came, their body lines in one store
  // rather than a string per card, so that a glossary of many small cards
  // does not pay for as many strings.
  std::vector<Sense> senses_;
  PieceStore bodies_;
  std::string body_;  // one sense's body lines, as they are made
  uint64_t merged_ = 0;
  uint64_t skipped_ = 0;
  uint64_t alternates_left_out_ = 0;
};

}  // namespace glossmill

#endif  // GLOSSMILL_WRITERS_DSL_WRITER_H_
