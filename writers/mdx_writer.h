// MdxWriter: writes a glossary as a compiled MDict dictionary (version
// 2.0, writers/mdx_file.h): `STEM.mdx`, and beside it `STEM.mdd` holding
// the glossary's files when it carries any, and its icon as `STEM.ico`,
// where GoldenDict looks for a dictionary's icon.
//
// The .mdx: the header's Title is the glossary's title (the stem when it
// has none), its Description the description and copyright (line breaks
// as <br>), its CreationDate the glossary's creation date. Every entry is
// a record of HTML: writers/html_definition.h's rendering, as StarDict's
// output has it (the headword in bold when it renders empty), with its
// `bword://` links made `entry://` links, MDict's own, and ended by a NUL.
// Pictures (<img src="name.png">) find the files in the .mdd, whose keys
// are the names as saved (SafeFileName) after a backslash ("\name.png").
//
// Keys are made as StarDict's (writers/stardict_order.h: valid UTF-8,
// control characters as spaces, trimmed, cut at a character to 255
// bytes, the StarDict output's limit, far within the key index's 16-bit
// lengths); a headword cut shows whole at the top of its definition. An entry
// whose headword leaves no key takes its first alternate that does; one with
// none is left out.
//
// Every alternate is a key of its own with the record `@@@LINK=headword`
// (what MDict's compiler makes of its source's links, and what GoldenDict
// and pyglossary follow): readers take a record to end where the next
// key's begins, so no two keys may share one. An alternate equal to its
// entry's key or repeated within the entry is left out, and so is the same
// link met again (two senses of "colour" each listing "color").
//
// A headword met again (senses, homographs) makes one record: the entries'
// definitions in the glossary's order, "<hr>" between them. Several
// records under one key would each be found too, but pyglossary puts every
// link to a headword beside each of its records (a glossary of 1,000,000
// entries holding one headword thousands of times then reads back as billions
// of alternates). Merged, every key leads to all its headword holds, once.
//
// Order: the keys are sorted by MdxCompare, case-insensitive as MDict's
// readers search them (among equal keys the entries first, in the
// glossary's order, then the links by headword).
//
// Add renders each entry's definition at once and keeps it with its key
// (the reader's data are gone by Finish), and each link's key with its
// headword; the files are kept for the .mdd. Finish writes the .mdx, then
// the .mdd (when there are files), and renames both and the icon into
// place. Each output replaces only a regular file (writers/output_rule.h);
// an .mdd of an earlier run is left alone when this glossary carries no
// files. Everything runs on the caller's thread but the sort of the keys
// (std::execution::par) and the compression of the blocks (mdx_file.h).
#ifndef GLOSSMILL_WRITERS_MDX_WRITER_H_
#define GLOSSMILL_WRITERS_MDX_WRITER_H_

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "writers/dictionary_writer.h"
#include "writers/mdx_file.h"
#include "writers/piece_store.h"
#include "writers/resource_folder.h"
#include "writers/stardict_order.h"

namespace glossmill {

// `html` with every `bword://` that opens an attribute value (href="bword:
// //word", href='...', href=...) made `entry://`.
void MakeEntryLinks(std::string& html, size_t from = 0);

// What an MDict conversion wrote and left out, for the summary.
struct MdxCounts {
  uint64_t entries = 0;          // entry records (each a headword)
  uint64_t merged_senses = 0;    // entries merged into an earlier record
  uint64_t links = 0;            // @@@LINK= records of alternates
  uint64_t cut_keys = 0;         // headwords and alternates cut to 255 bytes
  uint64_t skipped_entries = 0;  // entries without any usable key
  uint64_t files = 0;            // attached files written into the .mdd
};

class MdxWriter : public DictionaryWriter {
 public:
  // Creates the temporary .mdx; throws EOutputRefused, before anything is
  // made, when the stem names no file or something other than a regular
  // file stands where the .mdx, .mdd or icon would go; EFileError when the
  // file cannot be created.
  explicit MdxWriter(const OutputPlace& place);
  ~MdxWriter() override;

  // Keeps the metadata for the headers and the icons and about file, all
  // written by Finish.
  void Begin(const glossary::GlossaryInfo& info) override;
  void Add(const glossary::Entry& entry) override;
  // Copies the file, under the name it will have in the .mdd.
  void AddResource(const glossary::Resource& resource) override;
  // Writes the .mdx and the .mdd (when there are files) and moves them and
  // the icon into place. Returns the .mdx's path.
  std::string Finish() override;
  std::vector<std::string> Warnings() const override;
  uint64_t AttachedFilesWritten() const override { return counts_.files; }

  const MdxCounts& Counts() const { return counts_; }

 private:
  // A key and its record, kept in pieces_ as one piece: the key, then
  // the entry's definition as rendered at Add, or a link's headword.
  // 24 bytes: a million-entry glossary holds one and a half million.
  struct Record {
    uint64_t prefix;  // MdxSortPrefix of the key
    PieceStore::Place place;
    uint32_t body_size;
    uint16_t key_size;
    bool link;
    bool prefix_is_key;  // the prefix holds the whole key (PrefixIsKey)
  };
  // A file for the .mdd: its name there (without the backslash) and its
  // bytes.
  struct File {
    std::string name;
    std::string bytes;
    bool attached;
  };

  std::string_view KeyOf(const Record& record) const {
    return pieces_.View(record.place, record.key_size);
  }
  // An entry's definition, or a link's headword.
  std::string_view BodyOf(const Record& record) const {
    return pieces_.View(record.place, record.key_size + record.body_size)
        .substr(record.key_size);
  }
  // Whether the keys of `a` and `b`, of one prefix, are the same: without
  // looking at them when both prefixes hold their keys (most keys are
  // short, and a look at a key is a wait on memory).
  bool SameKey(const Record& a, const Record& b) const {
    if (a.prefix_is_key && b.prefix_is_key) return a.key_size == b.key_size;
    return KeyOf(a) == KeyOf(b);
  }
  // Keeps `key` and `body` as one piece for `record` and adds it.
  void Keep(Record record, std::string_view key, std::string_view body);
  // Keeps `bytes` for the .mdd under SafeFileName(`name`), numbered when
  // an earlier file took that name, unless no name is left.
  void KeepFile(std::string_view name, std::string_view bytes, bool attached);
  // Writes the .mdd of files_, under `header`, to its temporary name.
  void WriteMdd(const MdxFile::Header& header);

  OutputPlace place_;
  std::string mdd_path_;
  glossary::GlossaryInfo info_;
  std::unique_ptr<MdxFile> mdx_;
  std::unique_ptr<MdxFile> mdd_;
  ResourceFolder beside_;  // the output folder, for the icon
  // In the order Add made them, sorted by Finish.
  std::vector<Record> records_;
  PieceStore pieces_;  // the records' keys and bodies
  std::string body_;  // one entry's definition, as it is rendered
  std::vector<File> files_;
  std::set<std::string> file_names_;  // every name a file took
  std::vector<std::string> warnings_;
  MdxCounts counts_;
};

}  // namespace glossmill

#endif  // GLOSSMILL_WRITERS_MDX_WRITER_H_
