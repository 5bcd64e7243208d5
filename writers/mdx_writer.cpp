#include "writers/mdx_writer.h"

#include <algorithm>

#include "glossary/glossary_reader.h"
#include "writers/html_definition.h"
#include "writers/mdx_file.h"
#include "writers/output_file.h"
#include "writers/output_rule.h"
#include "writers/writer_warnings.h"

namespace glossmill {
namespace {

// The longest name a file takes in the .mdd: what a file system takes, so
// that the names stay those the other outputs save the files under.
constexpr size_t kMaxFileName = 255;

// Records whose entries are asked for this many records ahead, so that
// reading them again finds them in the cache.
constexpr size_t kAhead = 16;

// Records one thread makes in a row.
constexpr size_t kGroup = 4096;

// What stands between the senses of one headword merged into one record.
constexpr std::string_view kSenseSeparator = "<hr>";

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// The header's description: the glossary's description and copyright,
// line breaks as <br>, CR dropped.
std::string HeaderDescription(const glossary::GlossaryInfo& info) {
  std::string description;
  for (const std::string* text : {&info.description, &info.copyright}) {
    const std::string valid = ValidUtf8(*text);
    if (valid.empty()) continue;
    if (!description.empty()) description += "<br>";
    for (const char c : valid) {
      if (c == '\n') {
        description += "<br>";
      } else if (c != '\r') {
        description += c;
      }
    }
  }
  return description;
}

// One line of plain text: valid UTF-8, line breaks as spaces.
std::string HeaderLine(std::string_view text) {
  std::string line = ValidUtf8(text);
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return line;
}

// The text `entry`'s key is made of: its headword, or when that leaves no
// key the first alternate that does ("" when none does).
std::string_view HeadwordText(const glossary::Entry& entry,
                              StardictKey* scratch) {
  if (!StardictKeyOf(entry.term, scratch).empty()) return entry.term;
  for (const std::string& alternate : entry.alternates) {
    if (!StardictKeyOf(alternate, scratch).empty()) return alternate;
  }
  return {};
}

// The first of "STEM-2EXT", "STEM-3EXT", ... (EXT from the last '.') that
// is not in `taken`, as resource_folder.h numbers a name met again.
std::string NumberedName(const std::string& name,
                         const std::set<std::string>& taken) {
  const size_t dot = name.rfind('.');
  const size_t stem_end =
      dot == std::string::npos || dot == 0 ? name.size() : dot;
  for (unsigned number = 2;; ++number) {
    std::string numbered = name.substr(0, stem_end) + "-" +
                           std::to_string(number) + name.substr(stem_end);
    if (taken.count(numbered) == 0) return numbered;
  }
}

// Sorts [begin, end) by `less`, a strict total order, on `threads`
// threads and in place: the range is split around its middle
// (std::nth_element: none before it sorts after any behind it), and each
// half sorted so side by side, down to one thread's std::sort.
template <typename Iterator, typename Less>
void SortSideBySide(Iterator begin, Iterator end, const Less& less,
                    size_t threads) {
  if (threads <= 1 || end - begin < 4096) {
    std::sort(begin, end, less);
    return;
  }
  const Iterator middle = begin + (end - begin) / 2;
  std::nth_element(begin, middle, end, less);
  RunSideBySide(2, [&](size_t half) {
    if (half == 0) {
      SortSideBySide(begin, middle, less, threads / 2);
    } else {
      SortSideBySide(middle, end, less, threads - threads / 2);
    }
  });
}

}  // namespace

void MakeEntryLinks(std::string& html, size_t from) {
  constexpr std::string_view kWordLink = "bword://";
  for (size_t at = html.find(kWordLink, from); at != std::string::npos;
       at = html.find(kWordLink, at + kWordLink.size())) {
    // Only where an attribute's value begins: after '=', or after a quote
    // after '=' (blanks around it allowed).
    size_t before = at;
    if (before > from &&
        (html[before - 1] == '"' || html[before - 1] == '\'')) {
      --before;
    }
    while (before > from && html[before - 1] == ' ') --before;
    if (before > from && html[before - 1] == '=') {
      html.replace(at, kWordLink.size(), "entry://");
    }
  }
}

MdxWriter::MdxWriter(const OutputPlace& place)
    : place_(place),
      mdd_path_(OutputPath(place, ".mdd")),
      beside_(place.dir.empty() ? "." : place.dir, "", FolderLink::kFollowed) {
  CheckOutputName(place_);
  const std::string mdx_path = OutputPath(place_, ".mdx");
  CheckOutputPlace(mdx_path, FileShape());
  CheckOutputPlace(mdd_path_, FileShape());
  CheckOutputPlace(OutputPath(place_, ".ico"), FileShape());
  mdx_ = std::make_unique<MdxFile>(mdx_path, MdxFile::Kind::kMdx);
}

MdxWriter::~MdxWriter() = default;

void MdxWriter::Begin(const glossary::GlossaryInfo& info) { info_ = info; }

bool MdxWriter::ReadsAgainFrom(const glossary::GlossaryReader& reader) {
  if (!records_.empty()) return false;
  reader_ = &reader;
  return true;
}

void MdxWriter::AppendBody(std::string& out, const glossary::Entry& entry,
                           std::string_view full_headword,
                           std::string_view key) {
  const size_t at = out.size();
  AppendHtmlDefinition(out, entry, full_headword);
  if (out.size() == at) {
    out += "<b>";
    out += EscapeHtml(key);
    out += "</b>";
    return;
  }
  const std::string_view body = std::string_view(out).substr(at);
  if (ValidUtf8Prefix(body) != body.size()) {
    const std::string copy(body);
    out.resize(at);
    AppendValidUtf8(out, copy);
  }
  MakeEntryLinks(out, at);
}

void MdxWriter::Add(const glossary::Entry& entry) {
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
  Record headword{};
  headword.prefix = MdxSortPrefix(head);
  headword.key_at = keys_.size();
  headword.key_size = static_cast<uint16_t>(head.size());
  headword.cut = head_.cut;
  if (head_.cut) ++counts_.cut_keys;
  keys_.append(head);
  if (reader_ != nullptr) {
    headword.body_at = entry.offset;
  } else {
    headword.body_at = bodies_.size();
    StardictKey scratch;
    AppendBody(
        bodies_, entry,
        headword.cut ? HeadwordText(entry, &scratch) : std::string_view(),
        head);
    headword.body_size =
        static_cast<uint32_t>(bodies_.size() - headword.body_at);
  }
  records_.push_back(headword);

  // Alternates: each once per entry, none equal to the entry's key.
  const size_t first_link = records_.size();
  for (size_t i = alternates_from; i < entry.alternates.size(); ++i) {
    const std::string_view alternate =
        StardictKeyOf(entry.alternates[i], &alternate_);
    if (alternate.empty() || alternate == head) continue;
    bool repeated = false;
    for (size_t j = first_link; j < records_.size() && !repeated; ++j) {
      repeated = KeyOf(records_[j]) == alternate;
    }
    if (repeated) continue;
    if (alternate_.cut) ++counts_.cut_keys;
    Record link{};
    link.prefix = MdxSortPrefix(alternate);
    link.key_at = keys_.size();
    link.key_size = static_cast<uint16_t>(alternate.size());
    link.body_at = headword.key_at;
    link.body_size = headword.key_size;
    link.link = true;
    keys_.append(alternate);
    records_.push_back(link);
  }
}

void MdxWriter::AppendRecord(std::string& out, const Record& record,
                             glossary::DefinitionCursor* cursor,
                             glossary::Entry& entry,
                             StardictKey& scratch) const {
  if (record.link) {
    out += "@@@LINK=";
    out.append(keys_, record.body_at, record.body_size);
  } else if (cursor == nullptr) {
    out.append(bodies_, record.body_at, record.body_size);
  } else {
    // An entry that no longer reads leaves its fields empty: its key
    // stands in.
    if (record.cut) {
      cursor->Read(record.body_at, entry);
    } else {
      cursor->ReadDefinition(record.body_at, entry);
    }
    AppendBody(out, entry,
               record.cut ? HeadwordText(entry, &scratch) : std::string_view(),
               KeyOf(record));
  }
}

void MdxWriter::KeepFile(std::string_view name, std::string_view bytes,
                         bool attached) {
  std::string safe = SafeFileName(name);
  const std::string refused =
      "file " + Quoted(name) + " not saved into " + Quoted(mdd_path_) + ": ";
  if (safe.empty()) {
    warnings_.push_back(refused +
                        "no character of its name may stand in a file name");
    return;
  }
  if (safe.size() > kMaxFileName) {
    warnings_.push_back(refused + "its name is longer than " +
                        std::to_string(kMaxFileName) + " bytes");
    return;
  }
  // The first file of a name keeps it: what refers to the name means that
  // one.
  if (file_names_.count(safe) != 0) {
    std::string numbered = NumberedName(safe, file_names_);
    warnings_.push_back("file " + Quoted(name) + " saved into " +
                        Quoted(mdd_path_) + " as " + Quoted(numbered) +
                        ": an earlier file has the name " + Quoted(safe));
    safe = std::move(numbered);
  }
  file_names_.insert(safe);
  files_.push_back(File{safe, files_data_.size(), bytes.size(), attached});
  files_data_.append(bytes);
}

void MdxWriter::AddResource(const glossary::Resource& resource) {
  KeepFile(resource.name, resource.bytes, true);
}

void MdxWriter::WriteMdd(const MdxFile::Header& header) {
  std::stable_sort(files_.begin(), files_.end(),
                   [](const File& a, const File& b) {
                     return MdxCompare(a.name, b.name) < 0;
                   });
  mdd_ = std::make_unique<MdxFile>(mdd_path_, MdxFile::Kind::kMdd);
  for (const File& file : files_) {
    mdd_->Add(
        "\\" + file.name,
        std::string_view(files_data_).substr(file.data_at, file.data_size));
  }
  mdd_->Complete(header);
  files_data_ = std::string();
}

std::string MdxWriter::Finish() {
  MdxFile::Header header;
  header.title = HeaderLine(info_.title);
  if (header.title.empty()) header.title = place_.stem;
  header.description = HeaderDescription(info_);
  if (info_.creation_time.size() >= 10) {
    header.creation_date = info_.creation_time.substr(0, 10);
  }

  // The glossary's own files after the attached ones, so that they never
  // take an attached file's name: further icons and the about file go
  // into the .mdd, the first icon beside the .mdx.
  const size_t icons = std::min(info_.icons.size(), kMaxIcons);
  for (size_t i = 1; i < icons; ++i) {
    KeepFile("icon" + std::to_string(i + 1) + ".ico", info_.icons[i], false);
  }
  if (info_.icons.size() > kMaxIcons) {
    const size_t left_out = info_.icons.size() - kMaxIcons;
    warnings_.push_back(std::to_string(left_out) + " more " +
                        (left_out == 1 ? "icon" : "icons") +
                        " of the glossary not saved: only the first " +
                        std::to_string(kMaxIcons) + " are");
  }
  if (!info_.about.empty() || !info_.about_extension.empty()) {
    KeepFile("about" + SafeFileName(info_.about_extension), info_.about, false);
  }
  // The .mdd is written on a thread of its own while the .mdx is put
  // together here; it touches nothing the .mdx needs.
  ThreadGroup mdd_writing;
  if (!files_.empty()) {
    mdd_writing.Start(1, [this, &header](size_t) { WriteMdd(header); });
  }
  if (!info_.icons.empty()) {
    beside_.Save(place_.stem + ".ico", info_.icons[0], FileKind::kInfo);
  }
  info_.icons.clear();
  info_.about.clear();

  const size_t threads = SideBySideThreads();
  // Keys stand in keys_ in the order they came: among equal keys, where
  // they stand keeps the glossary's order (as std::stable_sort would,
  // without its room for half the records). A key's entries come before
  // its links, and its links by their headword, so that the senses to
  // merge and the same link met again stand together.
  SortSideBySide(
      records_.begin(), records_.end(),
      [this](const Record& a, const Record& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        const int order = MdxCompare(KeyOf(a), KeyOf(b));
        if (order != 0) return order < 0;
        if (a.link != b.link) return b.link;
        if (a.link && TargetOf(a) != TargetOf(b)) {
          return TargetOf(a) < TargetOf(b);
        }
        return a.key_at < b.key_at;
      },
      threads);
  // The records are made side by side, each thread a group of them with a
  // cursor of its own (reading the entries again in the keys' order waits
  // on memory most of the time), a round of groups while the round before
  // is handed to the .mdx here, in order.
  std::vector<std::unique_ptr<glossary::DefinitionCursor>> cursors(threads);
  if (reader_ != nullptr) {
    for (auto& cursor : cursors) cursor = reader_->Definitions();
  }
  // A group of records made, and their keys (copied on the threads side
  // by side too, as each is a look into memory far from the others).
  struct Made {
    std::string bytes;
    std::string keys;
    struct Piece {
      size_t end;      // in bytes
      size_t key_end;  // in keys
      bool link;
    };
    std::vector<Piece> pieces;
  };
  std::vector<Made> rounds[2] = {std::vector<Made>(threads),
                                 std::vector<Made>(threads)};
  const size_t count = records_.size();
  const size_t round_size = threads * kGroup;
  const auto make_round = [&](size_t first, std::vector<Made>& made) {
    return [&, first](size_t thread) {
      Made& out = made[thread];
      out.bytes.clear();
      out.keys.clear();
      out.pieces.clear();
      const size_t begin = std::min(count, first + thread * kGroup);
      const size_t end = std::min(count, begin + kGroup);
      glossary::DefinitionCursor* const cursor = cursors[thread].get();
      glossary::Entry entry;
      StardictKey scratch;
      for (size_t i = begin; i < end; ++i) {
        if (i + kAhead < end) {
          const Record& ahead = records_[i + kAhead];
          __builtin_prefetch(keys_.data() + ahead.key_at);
          if (ahead.link) {
            __builtin_prefetch(keys_.data() + ahead.body_at);
          } else if (cursor != nullptr) {
            cursor->Prefetch(ahead.body_at);
          }
        }
        AppendRecord(out.bytes, records_[i], cursor, entry, scratch);
        out.bytes += '\0';
        out.keys.append(KeyOf(records_[i]));
        out.pieces.push_back(
            {out.bytes.size(), out.keys.size(), records_[i].link});
      }
    };
  };
  // The record waiting for the next, which may be a sense to merge into
  // it or the same link again: a view of what a thread made, copied only
  // to take a sense or to outlive its round (whose room the round after
  // next is made in).
  std::string_view key;
  std::string_view record;  // its NUL included
  bool link = false;
  std::string key_copy;
  std::string record_copy;
  const auto put = [&] {
    if (key.empty()) return;
    mdx_->Add(key, record);
    ++(link ? counts_.links : counts_.entries);
  };
  const auto hold = [&] {
    if (record.data() != record_copy.data()) {
      record_copy.assign(record);
      record = record_copy;
    }
    if (key.data() != key_copy.data()) {
      key_copy.assign(key);
      key = key_copy;
    }
  };
  ThreadGroup making;
  if (count > 0) making.Start(threads, make_round(0, rounds[0]));
  for (size_t first = 0, round = 0; first < count;
       first += round_size, round ^= 1) {
    making.Wait();
    hold();
    if (first + round_size < count) {
      making.Start(threads, make_round(first + round_size, rounds[round ^ 1]));
    }
    for (const Made& out : rounds[round]) {
      const std::string_view bytes = out.bytes;
      const std::string_view keys = out.keys;
      size_t begin = 0;
      size_t key_begin = 0;
      for (const Made::Piece& piece : out.pieces) {
        const std::string_view next_key =
            keys.substr(key_begin, piece.key_end - key_begin);
        const std::string_view next = bytes.substr(begin, piece.end - begin);
        begin = piece.end;
        key_begin = piece.key_end;
        if (next_key == key && !link && !piece.link) {
          hold();
          record_copy.pop_back();  // the NUL
          record_copy += kSenseSeparator;
          record_copy.append(next);
          record = record_copy;
          ++counts_.merged_senses;
          continue;
        }
        if (next_key == key && link && piece.link && next == record) continue;
        put();
        key = next_key;
        record = next;
        link = piece.link;
      }
    }
  }
  put();
  records_ = std::vector<Record>();
  bodies_ = std::string();
  mdx_->Complete(header);
  mdd_writing.Wait();
  mdx_->Commit();
  if (mdd_) {
    mdd_->Commit();
    for (const File& file : files_) counts_.files += file.attached ? 1 : 0;
  }
  beside_.Keep();
  return mdx_->path();
}

std::vector<std::string> MdxWriter::Warnings() const {
  std::vector<std::string> warnings;
  if (counts_.skipped_entries > 0) {
    warnings.push_back(
        EntriesWithoutHeadword(counts_.skipped_entries, place_.stem + ".mdx"));
  }
  if (counts_.cut_keys > 0) {
    warnings.push_back(std::to_string(counts_.cut_keys) +
                       " headwords or alternates cut to 255 bytes (the full "
                       "headword heads its definition)");
  }
  warnings.insert(warnings.end(), warnings_.begin(), warnings_.end());
  AppendFolderWarnings(warnings, {&beside_});
  return warnings;
}

}  // namespace glossmill
