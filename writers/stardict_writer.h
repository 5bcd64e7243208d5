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

#include "writers/dictionary_writer.h"
#include "writers/dictzip.h"
#include "writers/key_table.h"
#include "writers/resource_folder.h"

namespace glossmill {

class StagedFolder;

// What a StarDict conversion wrote and left out, for the summary.
struct StardictCounts {
  uint64_t words = 0;            // records in .idx
  uint64_t synonyms = 0;         // records in .syn
  uint64_t cut_keys = 0;         // headwords and alternates cut to 255 bytes
  uint64_t skipped_entries = 0;  // entries without any usable key
  uint64_t resources = 0;        // files saved into res/
  bool compressed = true;        // .dict.dz written (else plain .dict)
};

class StardictWriter : public DictionaryWriter {
 public:
  // Creates the temporary folder and the data file. Throws EFileError
  // when the output folder does not take them.
  explicit StardictWriter(const OutputPlace& place,
                          const DictzipOptions& dictzip = {});
  ~StardictWriter() override;

  // The metadata go into the .ifo, written by Finish.
  bool NeedsInfoFirst() const override { return false; }
  // Keeps the metadata and saves the icon and the about file.
  void Begin(const glossary::GlossaryInfo& info) override;
  void Add(const glossary::Entry& entry) override;
  void AddResource(const glossary::Resource& resource) override;
  // Writes the index, synonyms and .ifo and moves the folder into place
  // (replacing an earlier StarDict output of the same name). Returns the
  // folder's path.
  std::string Finish() override;

  const StardictCounts& Counts() const { return counts_; }
  std::vector<std::string> Warnings() const override;

 private:
  // Keys one after the other, as they came, to be numbered at Finish.
  class KeyList {
   public:
    void Add(std::string_view key) {
      bytes_.append(key.data(), key.size());
      ends_.push_back(static_cast<uint32_t>(bytes_.size()));
    }
    std::string_view Key(size_t i) const {
      const uint32_t begin = i == 0 ? 0 : ends_[i - 1];
      return std::string_view(bytes_).substr(begin, ends_[i] - begin);
    }
    // Interns every key into `table`, calling done(i, number) for each.
    template <typename Done>
    void Number(KeyTable& table, const Done& done) const {
      table.Reserve(ends_.size(), bytes_.size());
      table.ReserveSlots(ends_.size());
      table.InternEach(
          ends_.size(), [this](size_t i) { return Key(i); },
          [&done](size_t i, uint32_t id, bool) { done(i, id); });
    }
    void Clear() {
      std::string().swap(bytes_);
      std::vector<uint32_t>().swap(ends_);
    }

   private:
    std::string bytes_;
    std::vector<uint32_t> ends_;
  };

  // An index record: key = its number among the distinct keys (set at
  // Finish), data in the .dict.
  struct Word {
    uint64_t offset;
    uint32_t size;
    uint32_t key;
  };
  // A synonym: key = its number among the distinct alternates (set at
  // Finish), word = its entry's position in words_ before sorting.
  struct Synonym {
    uint32_t key;
    uint32_t word;
  };

  void WriteIfo(const std::string& path, uint64_t idx_size,
                bool offsets_64) const;

  OutputPlace place_;
  DictzipOptions dictzip_options_;
  glossary::GlossaryInfo info_;
  std::unique_ptr<StagedFolder> folder_;
  std::unique_ptr<DictzipWriter> dict_;
  std::unique_ptr<ResourceFolder> beside_;  // the folder itself, for the icon
  std::unique_ptr<ResourceFolder> res_;
  std::string data_;  // an entry's definition, the buffer reused
  std::vector<Word> words_;
  KeyList word_keys_;
  std::vector<Synonym> synonyms_;
  KeyList synonym_keys_;
  StardictCounts counts_;
};

}  // namespace glossmill

#endif  // GLOSSMILL_WRITERS_STARDICT_WRITER_H_
