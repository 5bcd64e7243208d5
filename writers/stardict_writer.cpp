/*
 * Writes a glossary as a StarDict folder in two phases. Add streams each entry's HTML definition
 * straight into the dictzip writer and keeps only key bytes in one shared buffer, plus offsets,
 * sizes and arrival numbers. Finish sorts those records and writes the .idx, then the .syn (which
 * needs the sorted .idx positions), then the .ifo (which needs the final counts and index size).
 * It then saves the icons and about file and commits the staged folder. Finish resets the data
 * writer, so every Add call belongs before it.
 */
#include "writers/stardict_writer.h"

#include <algorithm>
#include <limits>

#include "base/utf8.h"
#include "writers/html_definition.h"
#include "writers/output_file.h"
#include "writers/staged_folder.h"
#include "writers/stardict_order.h"
#include "writers/writer_warnings.h"

namespace glossmill {
namespace {

// A value on one .ifo line: no line breaks.
std::string IfoValue(std::string_view text) {
  // Invalid bytes are repaired first, then each CR and each LF becomes its own space, so
  // "Sample\nGlossary" gives "Sample Glossary" and a CR LF pair gives two spaces.
  std::string value = ValidUtf8(text, Utf8Repair::kReplaceByte);
  for (char& c : value) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return value;
}

// The .ifo description: line breaks as <br>, CR dropped.
std::string IfoDescription(std::string_view text) {
  std::string value;
  // Each LF becomes <br> and each CR is dropped, so "First line\r\nsecond line" gives "First
  // line<br>second line"; the repair runs before this scan, so the result stays valid UTF-8.
  for (char c : ValidUtf8(text, Utf8Repair::kReplaceByte)) {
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
  // Anything shorter than a date yields "", so the caller can fall back; the first ten characters
  // are otherwise taken as they stand, with no check that they form a date.
  if (iso.size() < 10) return "";
  std::string date = iso.substr(0, 10);
  std::replace(date.begin(), date.end(), '-', '.');
  return date;
}

// Appends `value` big-endian, as .idx and .syn hold their numbers.
void AppendBE32(std::string& out, uint32_t value) {
  // Most significant byte first: 0x01020304 appends bytes 01 02 03 04; each cast keeps the low
  // eight bits of the shifted value.
  out += static_cast<char>(value >> 24);
  out += static_cast<char>(value >> 16);
  out += static_cast<char>(value >> 8);
  out += static_cast<char>(value);
}

}  // namespace

StardictWriter::StardictWriter(const OutputPlace& place,
                               const DictzipOptions& dictzip)
    : place_(place), dictzip_options_(dictzip) {
  const std::string& stem = place_.stem;
  OutputShape shape;
  shape.kind = OutputShape::Kind::kDictionaryFolder;
  // Both .dict and .dict.dz are listed although only one of them is written; the .ifo is the one
  // file that must be present.
  shape.files = {stem + ".ifo",  stem + ".idx",     stem + ".syn",
                 stem + ".dict", stem + ".dict.dz", stem + ".ico"};
  shape.required = stem + ".ifo";
  shape.saved_folder = "res";
  folder_ = std::make_unique<StagedFolder>(place_.dir, stem, std::move(shape));
  // Both data file names are passed because the dictzip writer chooses between compressed and
  // plain output; Finish learns which one was kept from the path it returns.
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
  StardictKey head = MakeStardictKey(entry.term);
  // Index of the first alternate still to be offered as a synonym; it stays 0 when the headword
  // itself makes a key.
  size_t alternates_from = 0;
  if (head.key.empty()) {
    // No headword left: the first alternate that makes a key stands in.
    for (; alternates_from < entry.alternates.size(); ++alternates_from) {
      head = MakeStardictKey(entry.alternates[alternates_from]);
      if (!head.key.empty()) break;
    }
    if (head.key.empty()) {
      // An entry with no usable key writes nothing to the data file and takes no number.
      ++counts_.skipped_entries;
      return;
    }
    // Moves past the alternate now used as the key, so it is not also written as its own synonym.
    ++alternates_from;
  }
  if (head.cut) ++counts_.cut_keys;

  definition_.clear();
  // A cut key passes the full term, so the definition opens with the whole headword; otherwise an
  // empty view is passed.
  AppendHtmlDefinition(
      definition_, entry,
      head.cut ? std::string_view(entry.term) : std::string_view());
  // An empty definition still gets content, the key in bold, so each .idx record points at some
  // data: "empty" gives "<b>empty</b>".
  if (definition_.empty()) definition_ = "<b>" + EscapeHtml(head.key) + "</b>";
  // Read before the write, so this is where this definition begins in the uncompressed data.
  const uint64_t offset = dict_->Size();
  dict_->Write(definition_);
  // The entry's place among kept entries in arrival order; Finish maps it to the record's sorted
  // place for the .syn.
  const uint32_t number = static_cast<uint32_t>(words_.size());
  // key_at is the buffer's length before the key is appended, which is where the key's bytes will
  // start.
  words_.push_back(Word{keys_.size(), static_cast<uint32_t>(head.key.size()),
                        static_cast<uint32_t>(definition_.size()), offset,
                        number});
  keys_ += head.key;

  // Alternates: each once per entry, none equal to the entry's key.
  const size_t first_synonym = synonyms_.size();
  for (size_t i = alternates_from; i < entry.alternates.size(); ++i) {
    StardictKey alternate = MakeStardictKey(entry.alternates[i]);
    if (alternate.key.empty() || alternate.key == head.key) continue;
    // Only this entry's synonyms are searched, so an alternate shared by two entries is kept for
    // each; cleaned keys are compared, so " Banane " repeats "Banane".
    const bool repeated =
        std::any_of(synonyms_.begin() + first_synonym, synonyms_.end(),
                    [&](const Synonym& other) {
                      return Key(other.key_at, other.key_size) == alternate.key;
                    });
    if (repeated) continue;
    if (alternate.cut) ++counts_.cut_keys;
    synonyms_.push_back(Synonym{
        keys_.size(), static_cast<uint32_t>(alternate.key.size()), number});
    keys_ += alternate.key;
  }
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
  // compressed starts true and is set only by Finish, so this warning appears only after Finish
  // has fallen back to the plain .dict.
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
  // Data past 32 bits switches every .idx record to 64-bit offsets, and the .ifo then says
  // idxoffsetbits=64.
  const bool offsets_64 = dict_->Size() > std::numeric_limits<uint32_t>::max();

  // StarDict's order. Only keys of the very same bytes compare equal, and
  // their records keep the glossary's order.
  std::stable_sort(words_.begin(), words_.end(),
                   [this](const Word& a, const Word& b) {
                     return StardictLess(Key(a.key_at, a.key_size),
                                         Key(b.key_at, b.key_size));
                   });
  std::stable_sort(synonyms_.begin(), synonyms_.end(),
                   [this](const Synonym& a, const Synonym& b) {
                     return StardictLess(Key(a.key_at, a.key_size),
                                         Key(b.key_at, b.key_size));
                   });

  // Each record: the key, NUL, the definition's offset (32 or 64 bits) and
  // size, big-endian.
  uint64_t idx_size = 0;
  OutputFile idx(folder_->File(stem + ".idx"));
  for (const Word& word : words_) {
    std::string& out = idx.Buffer();
    const size_t record_start = out.size();
    out += Key(word.key_at, word.key_size);
    out += '\0';
    // The high half goes first, so the 64-bit offset is big-endian as a whole.
    if (offsets_64) AppendBE32(out, static_cast<uint32_t>(word.offset >> 32));
    AppendBE32(out, static_cast<uint32_t>(word.offset));
    AppendBE32(out, word.size);
    // Counted as bytes are appended, because FlushIfFull may empty the buffer; "apple" with 32-bit
    // offsets takes 5+1+4+4 = 14 bytes.
    idx_size += out.size() - record_start;
    idx.FlushIfFull();
  }
  idx.Commit();

  // Each record: the key, NUL, the place of its entry's record in the .idx.
  if (!synonyms_.empty()) {
    std::vector<uint32_t> place(words_.size());
    for (size_t at = 0; at < words_.size(); ++at) {
      // words_ is sorted now, so place maps arrival numbers to sorted .idx positions. If apple
      // arrived as 0 and Apple as 1, sorting puts Apple first and gives place[0]=1, place[1]=0.
      // Every kept entry has a distinct number below words_.size(), so each slot gets filled.
      place[words_[at].number] = static_cast<uint32_t>(at);
    }
    OutputFile syn(folder_->File(stem + ".syn"));
    for (const Synonym& synonym : synonyms_) {
      std::string& out = syn.Buffer();
      out += Key(synonym.key_at, synonym.key_size);
      out += '\0';
      AppendBE32(out, place[synonym.word]);
      syn.FlushIfFull();
    }
    syn.Commit();
  }

  const std::string dict_path = dict_->Finish();
  // Any path other than the plain .dict means the data went out compressed.
  counts_.compressed = dict_path != folder_->File(stem + ".dict");
  dict_.reset();
  counts_.words = words_.size();
  counts_.synonyms = synonyms_.size();

  // Written only after counts_ is filled, since wordcount and synwordcount come from it.
  WriteIfo(folder_->File(stem + ".ifo"), idx_size, offsets_64);
  SaveInfoFiles(info_, *beside_, stem + ".ico", *res_, "res/");
  info_.icons.clear();
  info_.about.clear();
  beside_->Keep();
  res_->Keep();
  // Counted after Keep, from what res_ reports as kept.
  counts_.resources = res_->AttachedKept();
  // The folder moves into place only at this last step, after every file in it is written.
  folder_->Commit();
  return folder_->FinalPath();
}

void StardictWriter::WriteIfo(const std::string& path, uint64_t idx_size,
                              bool offsets_64) const {
  std::string ifo = "StarDict's dict ifo file\nversion=3.0.0\n";
  const std::string title = IfoValue(info_.title);
  // A title that cleans to nothing falls back to the stem.
  ifo += "bookname=" + (title.empty() ? place_.stem : title) + "\n";
  ifo += "wordcount=" + std::to_string(counts_.words) + "\n";
  // Present only when .syn records exist, matching the condition under which the .syn was written.
  if (counts_.synonyms > 0) {
    ifo += "synwordcount=" + std::to_string(counts_.synonyms) + "\n";
  }
  ifo += "idxfilesize=" + std::to_string(idx_size) + "\n";
  if (offsets_64) ifo += "idxoffsetbits=64\n";
  // Author and email lines appear only when their raw values are non-empty.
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
  // The last update wins; the creation time is used only when the former is too short to give a
  // date.
  if (date.empty()) date = IfoDate(info_.creation_time);
  if (!date.empty()) ifo += "date=" + date + "\n";
  // Every definition is written as HTML, so the single type letter h covers all records.
  ifo += "sametypesequence=h\n";
  OutputFile file(path);
  file.Write(ifo);
  file.Commit();
}

}  // namespace glossmill
