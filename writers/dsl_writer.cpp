#include "writers/dsl_writer.h"

#include <functional>
#include <string_view>

#include "glossary/encodings.h"
#include "writers/dsl_markup.h"
#include "writers/stardict_order.h"

namespace glossmill {
namespace {

// Appends `text` in UTF-16LE; a byte that starts no UTF-8 sequence
// becomes U+FFFD. A loop over the code points: a card is short, and a
// conversion call per card would cost more than the conversion.
void AppendUtf16Le(std::string_view text, std::string& out) {
  const size_t start = out.size();
  // Every UTF-8 byte makes at most two bytes of UTF-16.
  out.resize(start + text.size() * 2);
  char* to = out.data() + start;
  auto put = [&to](uint32_t unit) {
    *to++ = static_cast<char>(unit & 0xFF);
    *to++ = static_cast<char>(unit >> 8);
  };
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t at = 0; at < text.size();) {
    const unsigned char lead = bytes[at];
    if (lead < 0x80) {
      put(lead);
      ++at;
      continue;
    }
    const size_t length = glossary::Utf8SequenceLength(text, at);
    uint32_t code_point;
    switch (length) {
      case 2:
        code_point = ((lead & 0x1Fu) << 6) | (bytes[at + 1] & 0x3Fu);
        break;
      case 3:
        code_point = ((lead & 0x0Fu) << 12) | ((bytes[at + 1] & 0x3Fu) << 6) |
                     (bytes[at + 2] & 0x3Fu);
        break;
      case 4:
        code_point = ((lead & 0x07u) << 18) | ((bytes[at + 1] & 0x3Fu) << 12) |
                     ((bytes[at + 2] & 0x3Fu) << 6) | (bytes[at + 3] & 0x3Fu);
        break;
      default:
        code_point = 0xFFFD;
    }
    at += length == 0 ? 1 : length;
    if (code_point >= 0x10000) {
      code_point -= 0x10000;
      put(0xD800 | (code_point >> 10));
      put(0xDC00 | (code_point & 0x3FF));
    } else {
      put(code_point);
    }
  }
  out.resize(to - out.data());
}

// A header value: one line, no double quote (it would end the value).
std::string HeaderValue(std::string_view text) {
  std::string value;
  for (char c : ValidUtf8(text)) {
    if (c == '\n' || c == '\r' || c == '\t') {
      value += ' ';
    } else if (c == '"') {
      value += '\'';
    } else {
      value += c;
    }
  }
  return value;
}

// Body lines for the fields the reader split off: displayed headword,
// transcription and part of speech on one line; "" when none.
std::string FieldsLine(const glossary::Entry& entry) {
  auto one_line = [](std::string text) {
    for (char& c : text) {
      if (c == '\n') c = ' ';
    }
    return text;
  };
  std::string line;
  if (!entry.title.empty()) {
    const std::string title = one_line(DslBody(entry.title));
    if (!title.empty()) line += "[b]" + title + "[/b]";
  }
  if (!entry.transcription.empty()) {
    const std::string transcription = one_line(DslBody(entry.transcription));
    if (!transcription.empty()) {
      if (!line.empty()) line += ' ';
      line += "[t]" + transcription + "[/t]";
    }
  }
  if (!entry.part_of_speech.empty()) {
    if (!line.empty()) line += ' ';
    line += "[p]" + DslText(entry.part_of_speech) + "[/p]";
  }
  return line;
}

// Open addressing over 64-bit hashes of lines, to tell which alternate
// lines earlier cards already hold. 0 marks an empty slot.
class LineHashSet {
 public:
  // Adds `hash`; false when it was there.
  bool Insert(uint64_t hash) {
    if (hash == 0) hash = 1;
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
      if (slots_[at] == hash) return false;
      if (slots_[at] == 0) {
        slots_[at] = hash;
        ++count_;
        return true;
      }
    }
  }

 private:
  void Grow() {
    std::vector<uint64_t> old = std::move(slots_);
    slots_.assign(old.empty() ? 1024 : old.size() * 2, 0);
    count_ = 0;
    for (uint64_t hash : old) {
      if (hash != 0) Insert(hash);
    }
  }

  std::vector<uint64_t> slots_;
  size_t count_ = 0;
};

uint64_t LineHash(std::string_view line) {
  // FNV-1a: cheap and well spread for short lines.
  uint64_t hash = 1469598103934665603ull;
  for (char c : line) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  }
  return hash;
}

template <typename OnLine>
void ForEachLine(std::string_view text, const OnLine& on_line) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    on_line(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

DslWriter::DslWriter(const OutputPlace& place)
    : place_(place),
      out_(OutputPath(place, ".dsl")),
      beside_(place.dir.empty() ? "." : place.dir),
      files_(OutputPath(place, ".dsl.files")),
      spool_(place.dir) {}

DslWriter::~DslWriter() = default;

void DslWriter::Begin(const glossary::GlossaryInfo& info) {
  info_ = info;
  info_.icons.clear();
  info_.about.clear();
  SaveInfoFiles(info, beside_, place_.stem + ".ico", files_,
                place_.stem + ".dsl.files/");
}

std::string_view DslWriter::KeyOf(uint32_t sense) const {
  return std::string_view(keys_).substr(senses_[sense].key_at,
                                        senses_[sense].key_size);
}

namespace {

uint64_t Slot(uint32_t sense, size_t hash) {
  return (static_cast<uint64_t>(hash) >> 32 << 32) | (sense + 1u);
}

uint32_t SenseOf(uint64_t slot) { return static_cast<uint32_t>(slot) - 1; }

}  // namespace

uint32_t DslWriter::FindCard(std::string_view key, size_t hash) const {
  if (table_.empty()) return kNone;
  const size_t mask = table_.size() - 1;
  const uint64_t tag = static_cast<uint64_t>(hash) >> 32;
  for (size_t at = hash & mask;; at = (at + 1) & mask) {
    const uint64_t slot = table_[at];
    if (slot == 0) return kNone;
    if (slot >> 32 == tag && KeyOf(SenseOf(slot)) == key) return SenseOf(slot);
  }
}

void DslWriter::InsertCard(uint32_t sense, size_t hash) {
  if ((cards_ + 1) * 2 > table_.size()) {
    std::vector<uint64_t> old = std::move(table_);
    table_.assign(old.empty() ? 1024 : old.size() * 2, 0);
    const size_t mask = table_.size() - 1;
    for (uint64_t slot : old) {
      if (slot == 0) continue;
      size_t at = std::hash<std::string_view>()(KeyOf(SenseOf(slot))) & mask;
      while (table_[at] != 0) at = (at + 1) & mask;
      table_[at] = slot;
    }
  }
  const size_t mask = table_.size() - 1;
  size_t at = hash & mask;
  while (table_[at] != 0) at = (at + 1) & mask;
  table_[at] = Slot(sense, hash);
  ++cards_;
}

void DslWriter::Add(const glossary::Entry& entry) {
  const std::string* shown = &entry.term;
  std::string headword = DslHeadword(ValidUtf8(entry.term));
  size_t alternates_from = 0;
  if (headword.empty()) {
    // No headword left: the first alternate that makes one stands in.
    for (; alternates_from < entry.alternates.size(); ++alternates_from) {
      shown = &entry.alternates[alternates_from];
      headword = DslHeadword(ValidUtf8(*shown));
      if (!headword.empty()) break;
    }
    if (headword.empty()) {
      ++skipped_;
      return;
    }
    ++alternates_from;
  }
  std::string alternates;
  for (size_t i = alternates_from; i < entry.alternates.size(); ++i) {
    const std::string line = DslHeadword(ValidUtf8(entry.alternates[i]));
    if (line.empty() || line == headword) continue;
    if (!alternates.empty()) alternates += '\n';
    alternates += line;
  }
  std::string body = FieldsLine(entry);
  const std::string definition = DslBody(ValidUtf8(entry.definition));
  if (!definition.empty()) {
    if (!body.empty()) body += '\n';
    body += definition;
  }
  if (body.empty()) {
    // No definition: the headword stands as the body, which a card needs.
    std::string text = ValidUtf8(*shown);
    for (char& c : text) {
      if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    }
    const size_t begin = text.find_first_not_of(' ');
    const size_t end = text.find_last_not_of(' ');
    body = DslText(std::string_view(text).substr(begin, end - begin + 1));
  }

  const uint32_t sense = static_cast<uint32_t>(senses_.size());
  const uint64_t at = spool_.Append(alternates);
  spool_.Append(body);
  const size_t hash = std::hash<std::string_view>()(headword);
  const uint32_t card = FindCard(headword, hash);
  senses_.push_back(Sense{
      at, static_cast<uint32_t>(alternates.size()),
      static_cast<uint32_t>(body.size()), static_cast<uint32_t>(keys_.size()),
      static_cast<uint32_t>(headword.size()), kNone, sense});
  if (card == kNone) {
    keys_ += headword;
    InsertCard(sense, hash);
  } else {
    // Under an earlier headword: chained to its card, the key not kept.
    senses_[sense].key_at = senses_[card].key_at;
    senses_[sense].last = kNone;
    senses_[senses_[card].last].next = sense;
    senses_[card].last = sense;
    ++merged_;
  }
}

void DslWriter::AddResource(const glossary::Resource& resource) {
  files_.Save(resource.name, resource.bytes);
}

std::string DslWriter::Finish() {
  std::string& out = out_.Buffer();
  out += "\xFF\xFE";  // byte-order mark: UTF-16LE
  std::string header;
  const std::string title = HeaderValue(info_.title);
  header += "#NAME \"" + (title.empty() ? place_.stem : title) + "\"\r\n";
  // DSL takes language names; a glossary that names none is read as
  // English, the language Lingvo assumes too.
  const std::string source = HeaderValue(info_.source_language);
  const std::string target = HeaderValue(info_.target_language);
  header +=
      "#INDEX_LANGUAGE \"" + (source.empty() ? "English" : source) + "\"\r\n";
  header += "#CONTENTS_LANGUAGE \"" + (target.empty() ? "English" : target) +
            "\"\r\n\r\n";
  AppendUtf16Le(header, out);

  LineHashSet written_alternates;
  std::string card;
  std::string alternates;
  std::vector<std::string_view> card_alternates;
  for (uint32_t first = 0; first < senses_.size(); ++first) {
    // A card starts at the first sense of its headword only.
    if (senses_[first].last == kNone) continue;
    // Cards start in spool order, and their senses follow their start.
    spool_.Release(senses_[first].spool_at);
    card.assign(KeyOf(first));
    card += "\r\n";
    // Alternate lines of every sense, each once, none another card's
    // headword or a line of an earlier card.
    alternates.clear();
    for (uint32_t sense = first; sense != kNone; sense = senses_[sense].next) {
      const Sense& s = senses_[sense];
      alternates.append(spool_.Read(s.spool_at, s.alternates_size));
      alternates += '\n';
    }
    card_alternates.clear();
    ForEachLine(alternates, [&](std::string_view line) {
      if (line.empty()) return;
      for (std::string_view earlier : card_alternates) {
        if (earlier == line) return;
      }
      card_alternates.push_back(line);
    });
    for (std::string_view line : card_alternates) {
      if (FindCard(line, std::hash<std::string_view>()(line)) != kNone ||
          !written_alternates.Insert(LineHash(line))) {
        ++alternates_left_out_;
        continue;
      }
      card += line;
      card += "\r\n";
    }
    const bool numbered = senses_[first].next != kNone;
    int number = 0;
    for (uint32_t sense = first; sense != kNone; sense = senses_[sense].next) {
      const Sense& s = senses_[sense];
      const std::string_view body =
          spool_.Read(s.spool_at + s.alternates_size, s.body_size);
      bool first_line = true;
      ++number;
      ForEachLine(body, [&](std::string_view line) {
        card += '\t';
        if (numbered && first_line) {
          card += "[b]";
          card += std::to_string(number);
          card += ".[/b] ";
        }
        first_line = false;
        card += line;
        card += "\r\n";
      });
    }
    card += "\r\n";
    AppendUtf16Le(card, out);
    out_.FlushIfFull();
  }
  out_.Commit();
  beside_.Keep();
  files_.Keep();
  return out_.path();
}

std::vector<std::string> DslWriter::Warnings() const {
  std::vector<std::string> warnings;
  if (skipped_ > 0) {
    warnings.push_back(std::to_string(skipped_) +
                       " entries without any headword left out of " +
                       place_.stem + ".dsl");
  }
  for (const ResourceFolder* folder : {&beside_, &files_}) {
    warnings.insert(warnings.end(), folder->Warnings().begin(),
                    folder->Warnings().end());
  }
  return warnings;
}

}  // namespace glossmill
