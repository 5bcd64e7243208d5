#include "writers/stardict_writer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <limits>
#include <stdexcept>
#include <thread>

#include "base/errors.h"
#include "writers/html_definition.h"
#include "writers/output_file.h"
#include "writers/staged_folder.h"
#include "writers/stardict_order.h"
#include "writers/writer_warnings.h"

namespace glossmill {
namespace {

// A value on one .ifo line: no line breaks.
std::string IfoValue(std::string_view text) {
  std::string value = ValidUtf8(text);
  for (char& c : value) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return value;
}

// The .ifo description: line breaks as <br>, CR dropped.
std::string IfoDescription(std::string_view text) {
  std::string value;
  for (char c : ValidUtf8(text)) {
    if (c == '\n') {
      value += "<br>";
    } else if (c != '\r') {
      value += c;
    }
  }
  return value;
}

// "2009-05-01T12:30:00Z" -> "2009.05.01", as StarDict's own dictionaries
// give their date.
std::string IfoDate(const std::string& iso) {
  if (iso.size() < 10) return "";
  std::string date = iso.substr(0, 10);
  std::replace(date.begin(), date.end(), '-', '.');
  return date;
}

// Numbers that are each written before they are read: large arrays come
// from the system untouched, with no pass writing zeros first (a vector
// would write them, and the system then again as each page is first
// touched), and in huge pages where it gives them, as they are written
// all over in no order.
class Numbers {
 public:
  Numbers() = default;
  explicit Numbers(size_t count)
      : block_(chunk_list_internal::NewBlock(count * sizeof(uint32_t))),
        size_(count) {}
  uint32_t& operator[](size_t i) { return data()[i]; }
  uint32_t operator[](size_t i) const { return data()[i]; }
  uint32_t* data() { return reinterpret_cast<uint32_t*>(block_.get()); }
  const uint32_t* data() const {
    return reinterpret_cast<const uint32_t*>(block_.get());
  }
  size_t size() const { return size_; }
  void Clear() {
    block_.reset();
    size_ = 0;
  }

 private:
  chunk_list_internal::Chunk block_;
  size_t size_ = 0;
};

// The rank of each key of `keys` in StarDict's order (rank[id]). The keys
// are distinct, so no two compare equal. Each key's folded prefix is taken
// once, so that most comparisons are of two integers, and the others go
// to the key without a detour.
Numbers StardictRanks(const KeyTable& keys) {
  struct Item {
    uint64_t prefix;
    uint32_t id;
  };
  const size_t count = keys.size();
  const std::unique_ptr<Item[]> items(new Item[count]);
  for (uint32_t id = 0; id < count; ++id) {
    items[id] = Item{StardictSortPrefix(keys.Key(id)), id};
  }
  std::sort(items.get(), items.get() + count,
            [&](const Item& x, const Item& y) {
              if (x.prefix != y.prefix) return x.prefix < y.prefix;
              return StardictCompare(keys.Key(x.id), keys.Key(y.id)) < 0;
            });
  Numbers rank(count);
  for (uint32_t at = 0; at < count; ++at) rank[items[at].id] = at;
  return rank;
}

// The records 0 .. count - 1 ordered by their key's rank (`rank_of(i)`,
// below `ranks`), records of one key in their own order: a counting sort,
// in linear time.
template <typename RankOf>
Numbers OrderByRank(size_t count, size_t ranks, const RankOf& rank_of) {
  std::vector<uint32_t> start(ranks + 1, 0);
  for (uint32_t i = 0; i < count; ++i) ++start[rank_of(i) + 1];
  for (size_t rank = 0; rank < ranks; ++rank) start[rank + 1] += start[rank];
  Numbers order(count);
  for (uint32_t i = 0; i < count; ++i) order[start[rank_of(i)]++] = i;
  return order;
}

// Writes `value` big-endian at `to`; returns where it ends.
inline char* PutBE32(char* to, uint32_t value) {
  to[0] = static_cast<char>(value >> 24);
  to[1] = static_cast<char>(value >> 16);
  to[2] = static_cast<char>(value >> 8);
  to[3] = static_cast<char>(value);
  return to + 4;
}

// Writes `key`, NUL and `value` big-endian at `to`; returns where they end.
inline char* PutRecord(char* to, std::string_view key, uint32_t value) {
  std::memcpy(to, key.data(), key.size());
  to += key.size();
  *to++ = '\0';
  return PutBE32(to, value);
}

// The most bytes one .idx or .syn record takes: a key, NUL, a 64-bit
// offset and a size.
constexpr size_t kMaxRecordBytes = kStardictMaxKeyBytes + 1 + 8 + 4;

// Records are written in the order of their keys, which is not the order
// they are held in: what each needs is asked for this many records ahead
// (the record kAhead ahead, its key's span half as far, the key's bytes a
// quarter as far), so that the memory's latency is paid side by side
// rather than one record after the other.
constexpr size_t kAhead = 16;

}  // namespace

StardictWriter::StardictWriter(const OutputPlace& place,
                               const DictzipOptions& dictzip)
    : place_(place), dictzip_options_(dictzip) {
  const std::string& stem = place_.stem;
  OutputShape shape;
  shape.kind = OutputShape::Kind::kDictionaryFolder;
  shape.files = {stem + ".ifo",  stem + ".idx",     stem + ".syn",
                 stem + ".dict", stem + ".dict.dz", stem + ".ico"};
  shape.required = stem + ".ifo";
  shape.saved_folder = "res";
  folder_ = std::make_unique<StagedFolder>(place_.dir, stem, std::move(shape));
  dict_ = std::make_unique<DictzipWriter>(folder_->File(stem + ".dict.dz"),
                                          folder_->File(stem + ".dict"),
                                          stem + ".dict", dictzip_options_);
  // Messages name the folders where they will stand, not where they are
  // put together.
  beside_ = std::make_unique<ResourceFolder>(folder_->TemporaryPath(),
                                             folder_->FinalPath());
  res_ = std::make_unique<ResourceFolder>(folder_->File("res"),
                                          folder_->FinalPath() + "/res");
}

StardictWriter::~StardictWriter() = default;

void StardictWriter::Begin(const glossary::GlossaryInfo& info) {
  // The icons and the about file are saved at Finish, after the attached
  // files, so that they never take an attached file's name.
  info_ = info;
}

void StardictWriter::Add(const glossary::Entry& entry) {
  std::string_view head = StardictKeyOf(entry.term, &head_);
  size_t alternates_from = 0;
  if (head.empty()) {
    // No headword left: the first alternate that makes a key stands in.
    for (; alternates_from < entry.alternates.size(); ++alternates_from) {
      head = StardictKeyOf(entry.alternates[alternates_from], &head_);
      if (!head.empty()) break;
    }
    if (head.empty()) {
      ++counts_.skipped_entries;
      return;
    }
    ++alternates_from;
  }
  const bool head_cut = head_.cut;
  if (head_cut) ++counts_.cut_keys;

  std::string& data = data_;
  data.clear();
  AppendHtmlDefinition(
      data, entry,
      head_cut ? std::string_view(entry.term) : std::string_view());
  if (data.empty()) data = "<b>" + EscapeHtml(head) + "</b>";
  const uint64_t offset = dict_->Size();
  dict_->Write(data);

  const uint32_t word = static_cast<uint32_t>(words_.size());
  // The key is numbered at Finish.
  words_.push_back(
      Word{offset, static_cast<uint32_t>(data.size()), word_keys_.Add(head)});

  // Alternates: each once per entry, none equal to the entry's key.
  const size_t first_synonym = synonyms_.size();
  for (size_t i = alternates_from; i < entry.alternates.size(); ++i) {
    const std::string_view alternate =
        StardictKeyOf(entry.alternates[i], &alternate_);
    if (alternate.empty() || alternate == head) continue;
    bool repeated = false;
    for (size_t j = first_synonym; j < synonyms_.size(); ++j) {
      if (synonym_keys_.Key(synonyms_[j].key) == alternate) {
        repeated = true;
        break;
      }
    }
    if (repeated) continue;
    if (alternate_.cut) ++counts_.cut_keys;
    synonyms_.push_back(Synonym{synonym_keys_.Add(alternate), word});
  }
}

template <typename Record>
void StardictWriter::NumberKeys(const KeyArena& keys,
                                ChunkList<Record>& records, KeyTable& table) {
  table.Reserve(records.size(), keys.Bytes());
  table.ReserveSlots(records.size());
  // InternEach asks for a record's key (twice) before it calls done for
  // that record, and done changes only that record.
  table.InternEach(
      records.size(), [&](size_t i) { return keys.Key(records[i].key); },
      [&](size_t i, uint32_t id, bool) { records[i].key = id; });
}

void StardictWriter::AddResource(const glossary::Resource& resource) {
  res_->Save(resource.name, resource.bytes);
}

std::vector<std::string> StardictWriter::Warnings() const {
  std::vector<std::string> warnings;
  if (counts_.skipped_entries > 0) {
    warnings.push_back(
        EntriesWithoutHeadword(counts_.skipped_entries, "the StarDict index"));
  }
  if (counts_.cut_keys > 0) {
    warnings.push_back(std::to_string(counts_.cut_keys) +
                       " headwords or alternates cut to StarDict's 255 "
                       "bytes (the full headword heads its definition)");
  }
  if (!counts_.compressed) {
    warnings.push_back(
        "the definitions exceed what one dictzip file "
        "indexes; written uncompressed as " +
        place_.stem + ".dict");
  }
  AppendFolderWarnings(warnings, {beside_.get(), res_.get()});
  if (!folder_->Warning().empty()) warnings.push_back(folder_->Warning());
  return warnings;
}

std::string StardictWriter::Finish() {
  const std::string& stem = place_.stem;
  // The index is sorted and written while the workers compress the last
  // chunks of the data; it needs only the data's length.
  const bool offsets_64 = dict_->Size() > std::numeric_limits<uint32_t>::max();

  // The synonyms' keys are numbered and ranked on a second thread while
  // the words' are here.
  KeyTable synonym_table;
  Numbers synonym_ranks;
  std::exception_ptr synonym_failure;
  std::thread synonym_sorter([&] {
    try {
      NumberKeys(synonym_keys_, synonyms_, synonym_table);
      synonym_keys_.Clear();
      synonym_ranks = StardictRanks(synonym_table);
    } catch (...) {
      synonym_failure = std::current_exception();
    }
  });
  KeyTable table;
  Numbers order;
  try {
    NumberKeys(word_keys_, words_, table);
    word_keys_.Clear();
    const Numbers ranks = StardictRanks(table);
    // Equal keys keep the glossary's order.
    order = OrderByRank(words_.size(), ranks.size(),
                        [&](uint32_t i) { return ranks[words_[i].key]; });
  } catch (...) {
    synonym_sorter.join();
    throw;
  }
  synonym_sorter.join();
  if (synonym_failure) std::rethrow_exception(synonym_failure);

  Numbers position(words_.size());
  for (uint32_t at = 0; at < order.size(); ++at) position[order[at]] = at;

  // The .syn, which needs only the words' positions, is written on a second
  // thread while the .idx is written here.
  std::exception_ptr syn_failure;
  std::thread syn_writer([&] {
    try {
      // Synonyms of one key stand in the order they came.
      const Numbers synonym_order = OrderByRank(
          synonyms_.size(), synonym_ranks.size(),
          [&](uint32_t i) { return synonym_ranks[synonyms_[i].key]; });
      if (!synonyms_.empty()) {
        OutputFile syn(folder_->File(stem + ".syn"));
        const size_t count = synonym_order.size();
        for (size_t at = 0; at < count; ++at) {
          if (at + kAhead < count) {
            __builtin_prefetch(&synonyms_[synonym_order[at + kAhead]]);
          }
          if (at + kAhead / 2 < count) {
            const Synonym& ahead = synonyms_[synonym_order[at + kAhead / 2]];
            synonym_table.PrefetchSpan(ahead.key);
            __builtin_prefetch(position.data() + ahead.word);
          }
          if (at + kAhead / 4 < count) {
            synonym_table.PrefetchKey(
                synonyms_[synonym_order[at + kAhead / 4]].key);
          }
          const Synonym& synonym = synonyms_[synonym_order[at]];
          syn.Wrote(PutRecord(syn.Room(kMaxRecordBytes),
                              synonym_table.Key(synonym.key),
                              position[synonym.word]));
          syn.FlushIfFull();
        }
        syn.Commit();
      }
    } catch (...) {
      syn_failure = std::current_exception();
    }
  });
  uint64_t idx_size = 0;
  std::string dict_path;
  try {
    OutputFile idx(folder_->File(stem + ".idx"));
    const size_t count = order.size();
    for (size_t at = 0; at < count; ++at) {
      if (at + kAhead < count) __builtin_prefetch(&words_[order[at + kAhead]]);
      if (at + kAhead / 2 < count) {
        table.PrefetchSpan(words_[order[at + kAhead / 2]].key);
      }
      if (at + kAhead / 4 < count) {
        table.PrefetchKey(words_[order[at + kAhead / 4]].key);
      }
      const Word& word = words_[order[at]];
      const std::string_view key = table.Key(word.key);
      char* const begin = idx.Room(kMaxRecordBytes);
      char* end;
      if (offsets_64) {
        end = PutRecord(begin, key, static_cast<uint32_t>(word.offset >> 32));
        end = PutBE32(end, static_cast<uint32_t>(word.offset));
      } else {
        end = PutRecord(begin, key, static_cast<uint32_t>(word.offset));
      }
      end = PutBE32(end, word.size);
      idx.Wrote(end);
      idx_size += static_cast<uint64_t>(end - begin);
      idx.FlushIfFull();
    }
    idx.Commit();
    dict_path = dict_->Finish();
  } catch (...) {
    syn_writer.join();
    throw;
  }
  syn_writer.join();
  if (syn_failure) std::rethrow_exception(syn_failure);
  counts_.words = words_.size();
  counts_.synonyms = synonyms_.size();
  order.Clear();
  words_.Clear();
  table.Clear();
  counts_.compressed = dict_path != folder_->File(stem + ".dict");
  dict_.reset();

  WriteIfo(folder_->File(stem + ".ifo"), idx_size, offsets_64);
  SaveInfoFiles(info_, *beside_, stem + ".ico", *res_, "res/");
  info_.icons.clear();
  info_.about.clear();
  beside_->Keep();
  res_->Keep();
  counts_.resources = res_->AttachedKept();
  folder_->Commit();
  return folder_->FinalPath();
}

void StardictWriter::WriteIfo(const std::string& path, uint64_t idx_size,
                              bool offsets_64) const {
  std::string ifo = "StarDict's dict ifo file\nversion=3.0.0\n";
  const std::string title = IfoValue(info_.title);
  ifo += "bookname=" + (title.empty() ? place_.stem : title) + "\n";
  ifo += "wordcount=" + std::to_string(counts_.words) + "\n";
  if (counts_.synonyms > 0) {
    ifo += "synwordcount=" + std::to_string(counts_.synonyms) + "\n";
  }
  ifo += "idxfilesize=" + std::to_string(idx_size) + "\n";
  if (offsets_64) ifo += "idxoffsetbits=64\n";
  if (!info_.author.empty()) ifo += "author=" + IfoValue(info_.author) + "\n";
  if (!info_.email.empty()) ifo += "email=" + IfoValue(info_.email) + "\n";
  std::string description = IfoDescription(info_.description);
  const std::string copyright = IfoDescription(info_.copyright);
  if (!copyright.empty()) {
    if (!description.empty()) description += "<br>";
    description += copyright;
  }
  if (!description.empty()) ifo += "description=" + description + "\n";
  std::string date = IfoDate(info_.last_update_time);
  if (date.empty()) date = IfoDate(info_.creation_time);
  if (!date.empty()) ifo += "date=" + date + "\n";
  ifo += "sametypesequence=h\n";
  OutputFile file(path);
  file.Write(ifo);
  file.Commit();
}

}  // namespace glossmill
