#include "writers/tab_writer.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "writers/byte_scan.h"
#include "writers/output_rule.h"
#include "writers/writer_warnings.h"

namespace glossmill {
namespace {

// The bytes escaped (or, CR, dropped): \ TAB LF CR, and | in terms
// (`kBar`).
template <bool kBar>
struct TabStops {
  // Without the bar, '\\' stands in its place in the list.
  static constexpr std::array<bool, 256> kTable = byte_scan::StopTable(
      0, false, {'\\', '\t', '\n', '\r', kBar ? '|' : '\\'});
  // Any control byte flags a word: one test for TAB, LF and CR.
  static bool WordMayHold(uint64_t word) {
    return (byte_scan::HasByteBelow(word, 0x20) |
            byte_scan::HasByte(word, '\\') |
            (kBar ? byte_scan::HasByte(word, '|') : 0)) != 0;
  }
#if defined(__SSE2__)
  static int Mask(__m128i bytes) {
    __m128i stops = byte_scan::MaskOf(bytes, '\\');
    stops = _mm_or_si128(stops, byte_scan::MaskOf(bytes, '\t'));
    stops = _mm_or_si128(stops, byte_scan::MaskOf(bytes, '\n'));
    stops = _mm_or_si128(stops, byte_scan::MaskOf(bytes, '\r'));
    if (kBar) stops = _mm_or_si128(stops, byte_scan::MaskOf(bytes, '|'));
    return _mm_movemask_epi8(stops);
  }
#endif
};
using TextStops = TabStops<false>;
using TermStops = TabStops<true>;

// Writes the escape of `c`, one of the stops, at `at`; returns where it
// ends. CR is dropped; '\\' and '|' follow the backslash as they are.
inline char* WriteEscape(char* at, char c) {
  if (c == '\r') return at;
  at[0] = '\\';
  at[1] = c == '\t' ? 't' : c == '\n' ? 'n' : c;
  return at + 2;
}

// Writes `text`, which holds a stop, escaped from `at`. Out of line, so
// that the plain texts' path saves no registers for this loop.
template <class Stops>
__attribute__((noinline)) char* WriteEscapedWithStops(char* at,
                                                      std::string_view text) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* p = begin;
  while ((p = byte_scan::CopyPlain<Stops>(at, p, begin, end)) < end) {
    // The stops one by one while they follow each other (CR LF).
    do {
      at = WriteEscape(at, *p++);
    } while (p < end && Stops::kTable[static_cast<uint8_t>(*p)]);
  }
  return at;
}

// Writes `text` escaped from `at`, which has room for 2 x text.size()
// bytes; returns where it ends.
template <class Stops>
char* WriteEscaped(char* at, std::string_view text) {
  // Most text needs no escape at all.
  if (byte_scan::CopyIfPlain<Stops>(at, text.data(), text.size())) {
    return at + text.size();
  }
  return WriteEscapedWithStops<Stops>(at, text);
}

template <class Stops>
void AppendEscaped(std::string& out, std::string_view text) {
  const size_t start = out.size();
  out.resize(start + 2 * text.size());
  char* const end = WriteEscaped<Stops>(out.data() + start, text);
  out.resize(static_cast<size_t>(end - out.data()));
}

void AppendInfoLine(std::string& out, std::string_view key,
                    std::string_view value) {
  if (value.empty()) return;
  out += "##";
  out.append(key);
  out += '\t';
  AppendTabText(out, value);
  out += '\n';
}

std::string Plural(uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

void AppendTabText(std::string& out, std::string_view text) {
  AppendEscaped<TextStops>(out, text);
}

void AppendTabTerm(std::string& out, std::string_view term) {
  AppendEscaped<TermStops>(out, term);
}

TabWriter::TabWriter(const OutputPlace& place)
    : out_(CheckedOutputPath(place, ".tab", ".files")),
      beside_(place.dir.empty() ? "." : place.dir, "", FolderLink::kFollowed),
      files_(OutputPath(place, ".files")),
      icon_name_(place.stem + ".ico") {}

void TabWriter::Begin(const glossary::GlossaryInfo& info) {
  std::string out;
  // Keys as pyglossary names them, so that its reader maps them.
  AppendInfoLine(out, "name", info.title);
  AppendInfoLine(out, "author", info.author);
  AppendInfoLine(out, "email", info.email);
  AppendInfoLine(out, "copyright", info.copyright);
  AppendInfoLine(out, "description", info.description);
  AppendInfoLine(out, "sourceLang",
                 info.source_language_code.empty() ? info.source_language
                                                   : info.source_language_code);
  AppendInfoLine(out, "targetLang",
                 info.target_language_code.empty() ? info.target_language
                                                   : info.target_language_code);
  AppendInfoLine(out, "sourceCharset", info.source_encoding);
  AppendInfoLine(out, "targetCharset", info.target_encoding);
  AppendInfoLine(out, "creationTime", info.creation_time);
  AppendInfoLine(out, "lastUpdated",
                 info.last_update_time.empty() ? info.first_update_time
                                               : info.last_update_time);
  out_.SetHead(std::move(out));
  // Saved at Finish, after the attached files, so that they never take an
  // attached file's name.
  own_files_.icons = info.icons;
  own_files_.about_extension = info.about_extension;
  own_files_.about = info.about;
}

void TabWriter::Add(const glossary::Entry& entry) {
  std::string_view definition = entry.definition;
  if (!entry.title.empty() || !entry.transcription.empty() ||
      !entry.part_of_speech.empty()) {
    definition_.clear();
    if (!entry.title.empty()) {
      definition_ += "<b>";
      definition_ += entry.title;
      definition_ += "</b> ";
    }
    if (!entry.transcription.empty()) {
      definition_ += '[';
      definition_ += entry.transcription;
      definition_ += "] ";
    }
    if (!entry.part_of_speech.empty()) {
      definition_ += "<i>";
      definition_ += entry.part_of_speech;
      definition_ += "</i> ";
    }
    definition_.pop_back();
    if (!entry.definition.empty()) {
      definition_ += "<br>";
      definition_ += entry.definition;
    }
    definition = definition_;
  }
  if (entry.term.empty()) {
    ++empty_headwords_;
    return;
  }
  if (definition.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    ++empty_definitions_;
    return;
  }
  // Every byte escaped at most into two, the bars, the TAB and the LF.
  size_t room = 2 * (entry.term.size() + definition.size()) + 2;
  for (const std::string& alternate : entry.alternates) {
    room += 1 + 2 * alternate.size();
  }
  char* at = out_.Room(room);
  at = WriteEscaped<TermStops>(at, entry.term);
  for (const std::string& alternate : entry.alternates) {
    *at++ = '|';
    at = WriteEscaped<TermStops>(at, alternate);
  }
  *at++ = '\t';
  at = WriteEscaped<TextStops>(at, definition);
  *at++ = '\n';
  out_.Wrote(at);
  ++written_;
  out_.FlushIfFull();
}

void TabWriter::AddResource(const glossary::Resource& resource) {
  files_.Save(resource.name, resource.bytes);
}

std::string TabWriter::Finish() {
  SaveInfoFiles(own_files_, beside_, icon_name_, files_, "");
  own_files_ = glossary::GlossaryInfo();
  out_.Commit();
  beside_.Keep();
  files_.Keep();
  return out_.path();
}

std::vector<std::string> TabWriter::Warnings() const {
  std::vector<std::string> warnings;
  const std::string name = out_.path().substr(out_.path().rfind('/') + 1);
  if (empty_headwords_ != 0) {
    warnings.push_back(EntriesWithoutHeadword(empty_headwords_, name));
  }
  if (empty_definitions_ != 0) {
    warnings.push_back(Plural(empty_definitions_, "entry", "entries") +
                       " with an empty definition left out of " + name);
  }
  AppendFolderWarnings(warnings, {&beside_, &files_});
  return warnings;
}

}  // namespace glossmill
