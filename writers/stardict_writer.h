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
// Definitions stream out to the data file as entries come; of each entry
// only its key and where its definition stands are kept, and of each
// alternate its key and its entry. Finish sorts both lists in StarDict's
// order, records of one key in the glossary's order, and writes them out.
// The folder is built under a temporary name and moved into place by
// Finish.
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
#include <string_view>
#include <vector>

#include "writers/dictionary_writer.h"
#include "writers/dictzip.h"
#include "writers/resource_folder.h"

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
  // An .idx record to be: the entry's key (key_size bytes at key_at in
  // keys_) and its definition in the .dict; number = the entry's place in
  // the glossary's order.
  struct Word {
    uint64_t key_at;
    uint32_t key_size;
    uint32_t size;
    uint64_t offset;
    uint32_t number;
  };
  // A .syn record to be: an alternate's key (in keys_) and the number of
  // its entry's Word.
  struct Synonym {
    uint64_t key_at;
    uint32_t key_size;
    uint32_t word;
  };

  std::string_view Key(uint64_t at, uint32_t size) const {
    return std::string_view(keys_.data() + at, size);
  }

  void WriteIfo(const std::string& path, uint64_t idx_size,
                bool offsets_64) const;

  OutputPlace place_;
  DictzipOptions dictzip_options_;
  glossary::GlossaryInfo info_;
  std::unique_ptr<StagedFolder> folder_;
  std::unique_ptr<DictzipWriter> dict_;
  std::unique_ptr<ResourceFolder> beside_;  // the folder itself, for the icon
  std::unique_ptr<ResourceFolder> res_;
  std::string definition_;  // reused from entry to entry
  std::vector<Word> words_;
  std::vector<Synonym> synonyms_;
  // The keys of words_ and synonyms_, one after the other: a string each
  // would take more room and make sorting move them.
  std::string keys_;
  StardictCounts counts_;
};

}  // namespace glossmill

#endif  // GLOSSMILL_WRITERS_STARDICT_WRITER_H_
