// StardictWriter: writes a glossary as a StarDict dictionary (version
// 3.0.0), a folder `STEM/` in the output place holding
//   STEM.ifo      the description: bookname (the title), counts, sizes,
//                 author, email, description, date; sametypesequence=h
//   STEM.idx      one record per entry (key, offset, size) in StarDict's
//                 order (writers/stardict_order.h)
//   STEM.syn      one record per alternate: key and the position of its
//                 entry in STEM.idx, in the same order
//   STEM.dict.dz  the definitions as HTML, dictzip-compressed (a plain
//                 STEM.dict past what dictzip can index)
//   STEM.ico      the glossary's icon, beside the .ifo where dictionary
//                 programs look for it
//   res/          the attached files, which definitions refer to by name
//                 (further icons and the about file go there too)
//
// Definitions stream out to the data file as entries come; only the keys
// and their offsets are held, to be sorted at Finish. A key met again
// (senses, homographs) is held once: only the distinct keys are sorted,
// and the records follow their key's rank, the glossary's order kept among
// records of the same key. Headwords and alternates are sorted side by
// side on two threads, and the .idx and .syn written side by side likewise.
// The folder is built under a temporary name and
// moved into place by Finish.
//
// Keys are made as writers/stardict_order.h says. An entry whose headword
// leaves no key takes its first alternate that does; one with none is
// skipped. A headword cut to fit the 255-byte limit is shown whole at the
// top of its definition. Alternates that equal their entry's key or repeat
// within the entry are left out of the .syn.
#ifndef GLOSSMILL_WRITERS_STARDICT_WRITER_H_
#define GLOSSMILL_WRITERS_STARDICT_WRITER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "writers/chunk_list.h"
#include "writers/dictionary_writer.h"
#include "writers/dictzip.h"
#include "writers/key_table.h"
#include "writers/resource_folder.h"
#include "writers/stardict_order.h"

namespace glossmill {

class StagedFolder;

// What a StarDict conversion wrote and left out, for the summary.
struct StardictCounts {
  uint64_t words = 0;            // records in .idx
  uint64_t synonyms = 0;         // records in .syn
  uint64_t cut_keys = 0;         // headwords and alternates cut to 255 bytes
  uint64_t skipped_entries = 0;  // entries without any usable key
  uint64_t resources = 0;        // attached files saved into res/
  bool compressed = true;        // .dict.dz written (else plain .dict)
};

class StardictWriter : public DictionaryWriter {
 public:
  // Creates the temporary folder and the data file. Throws
  // EOutputRefused, before anything is made, when the stem names no file
  // or something other than an earlier output stands at the folder's
  // place; EFileError when the output folder does not take them.
  explicit StardictWriter(const OutputPlace& place,
                          const DictzipOptions& dictzip = {});
  ~StardictWriter() override;

  // Keeps the metadata for the .ifo, the icons and the about file, all
  // written by Finish.
  void Begin(const glossary::GlossaryInfo& info) override;
  void Add(const glossary::Entry& entry) override;
  void AddResource(const glossary::Resource& resource) override;
  // Writes the index, synonyms and .ifo and moves the folder into place
  // (replacing an earlier StarDict output of the same name, and nothing
  // else: see staged_folder.h). Returns the folder's path.
  std::string Finish() override;

  const StardictCounts& Counts() const { return counts_; }
  uint64_t AttachedFilesWritten() const override { return counts_.resources; }
  std::vector<std::string> Warnings() const override;

 private:
  // An index record: key = where its key stands in word_keys_, until
  // Finish numbers the distinct keys and puts the number there; data in
  // the .dict.
  struct Word {
    uint64_t offset;
    uint32_t size;
    uint32_t key;
  };
  // A synonym: key = where its key stands in synonym_keys_, then its number
  // among the distinct alternates (set at Finish); word = its entry's
  // position in words_ before sorting.
  struct Synonym {
    uint32_t key;
    uint32_t word;
  };

  // Interns the key of each of `records` (held in `keys`) into `table`,
  // replacing the record's key by the key's number.
  template <typename Record>
  static void NumberKeys(const KeyArena& keys, ChunkList<Record>& records,
                         KeyTable& table);

  void WriteIfo(const std::string& path, uint64_t idx_size,
                bool offsets_64) const;

  OutputPlace place_;
  DictzipOptions dictzip_options_;
  glossary::GlossaryInfo info_;
  std::unique_ptr<StagedFolder> folder_;
  std::unique_ptr<DictzipWriter> dict_;
  std::unique_ptr<ResourceFolder> beside_;  // the folder itself, for the icon
  std::unique_ptr<ResourceFolder> res_;
  // An entry's definition and keys, reused from entry to entry.
  std::string data_;
  StardictKey head_;
  StardictKey alternate_;
  ChunkList<Word> words_;
  KeyArena word_keys_;
  ChunkList<Synonym> synonyms_;
  KeyArena synonym_keys_;
  StardictCounts counts_;
};

}  // namespace glossmill

#endif  // GLOSSMILL_WRITERS_STARDICT_WRITER_H_
