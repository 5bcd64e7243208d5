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
// hold several entries under one (senses). So the cards are grouped, in
// memory: Add hands each entry's headword and alternates, a batch at a
// time, to a thread of the writer's own, which makes their lines and
// numbers the distinct ones as they come (a hash table) while the reading
// goes on (the thread reading the entries has the most to do). Of the
// body Add keeps only where the entry stands when it was offered the
// reader (ReadsAgainFrom); else it writes the body lines down as the card
// holds them. Finish groups the entries by card (a counting sort) and
// writes the cards in the order their headwords first came, each holding
// the bodies of every entry under its headword (numbered 1., 2. ... when
// there are several), read again from the reader where they were not
// written down, converted to UTF-16 as they go out: batches of a few
// thousand senses (a large card spreads over several) put together side
// by side on two threads. Reading the bodies again keeps the reading of
// the entries short (it runs beside the decoding of the glossary, which
// it would otherwise wait behind) and holds no copy of them. An alternate
// line goes to the first card that lists it, and is left out where it is
// its card's headword or another card's.
//
// Begin may come before the entries or after them: the information is
// read by Begin and Finish only.
//
// Headwords and bodies are escaped and the HTML is translated as
// writers/dsl_markup.h says; the part of speech, displayed headword and
// transcription open the body as [p], [b] and [t]. Attached files go into
// `STEM.dsl.files/`, where [s]name[/s] finds them; the icon to `STEM.ico`.
// The output is written under a temporary name and renamed by Finish.
#ifndef GLOSSMILL_WRITERS_DSL_WRITER_H_
#define GLOSSMILL_WRITERS_DSL_WRITER_H_

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "writers/byte_buffer.h"
#include "writers/dictionary_writer.h"
#include "writers/key_table.h"
#include "writers/output_file.h"
#include "writers/resource_folder.h"

namespace glossmill {

class Utf16Text;
struct Grouped;

class DslWriter : public DictionaryWriter {
 public:
  // Creates the temporary output; throws EOutputRefused, before anything
  // is made, when the place does not take the outputs (CheckedOutputPath
  // in output_rule.h), EFileError when the output folder does not take it.
  explicit DslWriter(const OutputPlace& place);
  ~DslWriter() override;

  // The header, written by Finish, holds the metadata.
  void Begin(const glossary::GlossaryInfo& info) override;
  // Takes the reader when no entry came yet.
  bool ReadsAgainFrom(const glossary::GlossaryReader& reader) override;
  void Add(const glossary::Entry& entry) override;
  void AddResource(const glossary::Resource& resource) override;
  std::string Finish() override;
  std::vector<std::string> Warnings() const override;
  uint64_t AttachedFilesWritten() const override {
    return files_.AttachedKept();
  }

  // What Finish wrote (0 before):
  uint64_t Cards() const { return card_keys_.size(); }
  // Entries written into the card of an earlier entry with their headword.
  uint64_t MergedEntries() const { return merged_; }
  uint64_t SkippedEntries() const { return skipped_; }
  // Alternate lines left out as another card's headword or line.
  uint64_t AlternatesLeftOut() const { return alternates_left_out_; }

 private:
  // What a thread putting cards together reuses from batch to batch: the
  // cards in UTF-8, and what reading a body again takes.
  struct CardWork {
    std::unique_ptr<glossary::DefinitionCursor> definitions;
    glossary::Entry entry;
    ByteBuffer text;
    std::string slow;
    std::string storage;
  };
  // The headwords and alternates of a batch of entries as they came, each
  // with its body (senses_), for the writer's thread to make lines of.
  struct EntryBatch {
    struct Item {
      uint32_t sense;  // as senses_ holds it
      uint32_t terms;  // the headword and the alternates
    };
    ByteBuffer bytes;            // the terms, one after the other
    std::vector<uint32_t> ends;  // where each term ends in bytes
    std::vector<Item> entries;
  };
  // The headword and alternate lines those make, in the order they came,
  // to be looked up in keys_ together: the places in the table the next
  // lines need are asked for while one is looked up, instead of each
  // lookup waiting for memory in turn.
  struct LineBatch {
    struct Line {
      uint32_t begin;
      uint32_t size;
      bool alternate;
      bool escaped;  // in bytes, else the term as it stands in the entries'
    };
    // The line, `terms` being the entries' bytes.
    std::string_view View(std::string_view terms, const Line& line) const {
      return (line.escaped ? bytes.View() : terms)
          .substr(line.begin, line.size);
    }
    ByteBuffer bytes;  // the lines that differ from their terms
    std::vector<Line> lines;
  };
  // Entries a batch holds before it is handed over.
  static constexpr size_t kBatchEntries = 1024;

  // Hands entry_batch_ to the writer's thread and takes an empty batch.
  // Throws what the thread failed with.
  void HandEntries();
  // The writer's thread: makes lines of every batch handed over and looks
  // them up.
  void Work();
  // An entry to the cards: its body written down (or where it stands in
  // the reader's data), its headword and alternates to the batch.
  void AddEntry(const glossary::Entry& entry);
  // The headword and alternate lines of `batch` into `lines` (emptied
  // first); each entry that makes a headword line gives senses_ its body.
  void MakeLines(const EntryBatch& batch, LineBatch& lines);
  void LookUp(const EntryBatch& entries, const LineBatch& batch);
  // The card of the headword numbered `key` (just `added` to keys_), a
  // new one when it heads none yet.
  uint32_t CardOf(uint32_t key, bool added);
  // Gives the line numbered `key` (an alternate, not `card`'s headword) to
  // `card` unless another card heads or holds it.
  void AddAlternate(uint32_t key, bool added, uint32_t card);
  // Stops the writer's thread once it has written down what it was
  // handed.
  void StopWork();

  // Writes the senses from `first` up to `last` (in the order of
  // `senses`, card after card) in UTF-16LE to `out`, `card` being the one
  // `first` belongs to: a card's headword and alternate lines before its
  // first sense, the blank line after its last. `senses` holds the
  // senses_ of every card, `alternates` the keys of its alternate lines
  // (Grouped, in dsl_writer.cpp).
  void WriteCards(uint32_t first, uint32_t last, uint32_t card,
                  const Grouped& senses, const Grouped& alternates,
                  CardWork& work, Utf16Text& out) const;

  OutputPlace place_;
  OutputFile out_;
  ResourceFolder beside_;
  ResourceFolder files_;
  glossary::GlossaryInfo info_;

  // The caller's (Add's): the reader offered, the bodies written down,
  // the batch being gathered, and buffers reused from entry to entry.
  const glossary::GlossaryReader* reader_ = nullptr;
  bool entries_added_ = false;
  ByteBuffer stored_;
  EntryBatch entry_batch_;
  std::string slow_lines_;
  std::string storage_;

  // The writer's thread's, until Finish has stopped it: each card's
  // entry's body, in the order they came: where its block stands in the
  // reader's data (which are smaller than 2 GiB), to be read again; or
  // without a reader, where its body lines, as the card holds them (each
  // TAB ... CR LF), stand in stored_, after their size (4 bytes).
  LargeVector<uint32_t> senses_;
  uint64_t skipped_ = 0;
  std::string line_storage_;
  // Every headword and alternate line, each once, and for each key the
  // card it heads and the card it is an alternate line of (kNone if not).
  KeyTable keys_;
  LargeVector<uint32_t> key_cards_;
  LargeVector<uint32_t> key_owners_;
  // Per card, numbered in the order their headwords first came: its
  // headword's key.
  LargeVector<uint32_t> card_keys_;
  // The keys given to a card as alternate lines, in the order they came.
  LargeVector<uint32_t> alternate_keys_;
  // Each entry's card, in the order of senses_.
  LargeVector<uint32_t> sense_cards_;
  uint64_t merged_ = 0;
  uint64_t alternates_left_out_ = 0;

  // The hand-over between the two threads.
  std::mutex mutex_;
  std::condition_variable changed_;
  EntryBatch handed_;
  bool handed_full_ = false;
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::thread worker_;  // last: started once the rest is set
};

}  // namespace glossmill

#endif  // GLOSSMILL_WRITERS_DSL_WRITER_H_
