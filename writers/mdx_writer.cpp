#include "writers/mdx_writer.h"

#include <algorithm>
#include <execution>

#include "base/utf8.h"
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
    const std::string valid = ValidUtf8(*text, Utf8Repair::kReplaceByte);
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
  std::string line = ValidUtf8(text, Utf8Repair::kReplaceByte);
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return line;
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

// Whether MdxSortPrefix(`key`) is the key itself: at most 8 bytes of
// ASCII without capitals (then two such keys of one prefix are one key).
bool PrefixIsKey(std::string_view key) {
  if (key.size() > 8) return false;
  for (const char c : key) {
    if (static_cast<unsigned char>(c) >= 0x80 || (c >= 'A' && c <= 'Z')) {
      return false;
    }
  }
  return true;
}

// Appends `entry`'s HTML (with `full_headword` atop when given; `key` in
// bold when there is nothing else) to `out`.
void AppendBody(std::string& out, const glossary::Entry& entry,
                std::string_view full_headword, std::string_view key) {
  const size_t at = out.size();
  AppendHtmlDefinition(out, entry, full_headword);
  if (out.size() == at) {
    out += "<b>";
    out += EscapeHtml(key);
    out += "</b>";
    return;
  }
  const std::string_view body = std::string_view(out).substr(at);
  if (!IsValidUtf8(body)) {
    const std::string copy(body);
    out.resize(at);
    AppendValidUtf8(out, copy, Utf8Repair::kReplaceByte);
  }
  MakeEntryLinks(out, at);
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

void MdxWriter::Add(const glossary::Entry& entry) {
  // The headword's key, or when it leaves none the first alternate's that
  // makes one.
  std::string_view shown = entry.term;
  StardictKey head = MakeStardictKey(shown);
  size_t alternates_from = 0;
  while (head.key.empty() && alternates_from < entry.alternates.size()) {
    shown = entry.alternates[alternates_from++];
    head = MakeStardictKey(shown);
  }
  if (head.key.empty()) {
    ++counts_.skipped_entries;
    return;
  }
  if (head.cut) ++counts_.cut_keys;
  body_.clear();
  AppendBody(body_, entry, head.cut ? shown : std::string_view(), head.key);
  Record headword{};
  headword.prefix = MdxSortPrefix(head.key);
  headword.prefix_is_key = PrefixIsKey(head.key);
  Keep(headword, head.key, body_);

  // Alternates: each once per entry, none equal to the entry's key.
  const size_t first_link = records_.size();
  for (size_t i = alternates_from; i < entry.alternates.size(); ++i) {
    const StardictKey alternate = MakeStardictKey(entry.alternates[i]);
    if (alternate.key.empty() || alternate.key == head.key) continue;
    bool repeated = false;
    for (size_t j = first_link; j < records_.size() && !repeated; ++j) {
      repeated = KeyOf(records_[j]) == alternate.key;
    }
    if (repeated) continue;
    if (alternate.cut) ++counts_.cut_keys;
    Record link{};
    link.prefix = MdxSortPrefix(alternate.key);
    link.prefix_is_key = PrefixIsKey(alternate.key);
    link.link = true;
    Keep(link, alternate.key, head.key);
  }
}

void MdxWriter::Keep(Record record, std::string_view key,
                     std::string_view body) {
  record.place = pieces_.Append(key, body);
  record.key_size = static_cast<uint16_t>(key.size());
  record.body_size = static_cast<uint32_t>(body.size());
  records_.push_back(record);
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
  files_.push_back(File{safe, std::string(bytes), attached});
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
    mdd_->Add("\\" + file.name, file.bytes);
  }
  mdd_->Complete(header);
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
  if (!info_.icons.empty()) {
    beside_.Save(place_.stem + ".ico", info_.icons[0], FileKind::kInfo);
  }
  info_.icons.clear();
  info_.about.clear();

  // Among equal keys the entries come first, in the glossary's order
  // (where their pieces stand), then the links, so that the senses to
  // merge stand together. On every core (std::execution::par): sorting
  // a million entries' keys on one took a third of the conversion.
  std::sort(std::execution::par, records_.begin(), records_.end(),
            [this](const Record& a, const Record& b) {
              if (a.prefix != b.prefix) return a.prefix < b.prefix;
              if (!SameKey(a, b)) return MdxCompare(KeyOf(a), KeyOf(b)) < 0;
              if (a.link != b.link) return b.link;
              if (a.place.chunk != b.place.chunk) {
                return a.place.chunk < b.place.chunk;
              }
              return a.place.at < b.place.at;
            });
  // Each key once: the senses of a headword met again merged into one
  // record, then its links, each headword once (two senses of "colour"
  // may each list "color"), by headword.
  std::string record;
  const auto records_end = records_.end();
  for (auto from = records_.begin(); from != records_end;) {
    auto to = from + 1;
    while (to != records_end && to->prefix == from->prefix &&
           SameKey(*to, *from)) {
      ++to;
    }
    const std::string_view key = KeyOf(*from);
    const auto links = std::find_if(
        from, to, [](const Record& next) { return next.link; });
    if (links != from) {
      record.clear();
      for (auto sense = from; sense != links; ++sense) {
        if (sense != from) {
          record += kSenseSeparator;
          ++counts_.merged_senses;
        }
        record += BodyOf(*sense);
      }
      record += '\0';
      mdx_->Add(key, record);
      ++counts_.entries;
    }
    // Sorted here, not above: most keys have no link or one, and their
    // headwords would be looked at in every comparison of equal keys.
    std::sort(links, to, [this](const Record& a, const Record& b) {
      return BodyOf(a) < BodyOf(b);
    });
    for (auto link = links; link != to; ++link) {
      if (link != links && BodyOf(*link) == BodyOf(*(link - 1))) continue;
      record = "@@@LINK=";
      record += BodyOf(*link);
      record += '\0';
      mdx_->Add(key, record);
      ++counts_.links;
    }
    from = to;
  }
  records_ = std::vector<Record>();
  pieces_.Clear();
  mdx_->Complete(header);
  if (!files_.empty()) WriteMdd(header);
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
