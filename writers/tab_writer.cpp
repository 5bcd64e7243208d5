#include "writers/tab_writer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace glossmill {
namespace {

// Bytes that stop the copy of a run: \ TAB LF CR, and | in terms.
constexpr std::array<bool, 256> MakeStops(bool bar) {
  std::array<bool, 256> stops{};
  stops['\\'] = true;
  stops['\t'] = true;
  stops['\n'] = true;
  stops['\r'] = true;
  stops['|'] = bar;
  return stops;
}
constexpr std::array<bool, 256> kTextStops = MakeStops(false);
constexpr std::array<bool, 256> kTermStops = MakeStops(true);

// Eight bytes at a time: whether a word may hold a byte to escape. It
// never misses one (it may flag a word that holds none: any control byte
// flags it).
constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;
inline uint64_t HasByte(uint64_t word, uint8_t byte) {
  const uint64_t x = word ^ (kOnes * byte);
  return (x - kOnes) & ~x & kHighs;
}
inline bool MayNeedEscape(uint64_t word, bool bar) {
  const uint64_t control = (word - kOnes * 0x20) & ~word & kHighs;
  return (control | HasByte(word, '\\') | (bar ? HasByte(word, '|') : 0)) != 0;
}

// Writes the escape of `c`, one of the stops, at `at`; returns where it
// ends.
inline char* WriteEscape(char* at, char c) {
  switch (c) {
    case '\\':
      *at++ = '\\';
      *at++ = '\\';
      break;
    case '\t':
      *at++ = '\\';
      *at++ = 't';
      break;
    case '\n':
      *at++ = '\\';
      *at++ = 'n';
      break;
    case '|':
      *at++ = '\\';
      *at++ = '|';
      break;
    default:  // CR: dropped
      break;
  }
  return at;
}

#if defined(__SSE2__)
// A bit for each of the 16 bytes that is a stop (`bar`: '|' too).
inline int EscapeMask(__m128i bytes, bool bar) {
  __m128i stops = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
  stops = _mm_or_si128(stops, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t')));
  stops = _mm_or_si128(stops, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')));
  stops = _mm_or_si128(stops, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')));
  if (bar)
    stops = _mm_or_si128(stops, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('|')));
  return _mm_movemask_epi8(stops);
}
#endif

// Copies `text` to `at` when no byte of it is a stop, with loads and
// stores that may overlap (no byte-by-byte loop, no call); returns false,
// having written what it may, when some byte is.
inline bool CopyWithoutStops(char* at, std::string_view text,
                             const std::array<bool, 256>& stops) {
  const bool bar = stops['|'];
  const char* const p = text.data();
  const size_t size = text.size();
  if (size >= 16) {
#if defined(__SSE2__)
    // Every piece of 16, the last one ending with the text.
    for (size_t i = 0;; i += 16) {
      if (i > size - 16) i = size - 16;
      const __m128i bytes =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      if (EscapeMask(bytes, bar) != 0) return false;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at + i), bytes);
      if (i == size - 16) return true;
    }
#else
    return false;
#endif
  }
  if (size >= 8) {
    uint64_t first;
    uint64_t last;
    std::memcpy(&first, p, 8);
    std::memcpy(&last, p + size - 8, 8);
    if (MayNeedEscape(first, bar) || MayNeedEscape(last, bar)) return false;
    std::memcpy(at, &first, 8);
    std::memcpy(at + size - 8, &last, 8);
    return true;
  }
  if (size >= 4) {
    uint32_t first;
    uint32_t last;
    std::memcpy(&first, p, 4);
    std::memcpy(&last, p + size - 4, 4);
    // The other four bytes of the word: letters, never escaped.
    constexpr uint64_t kFill = kOnes * 'a' << 32;
    if (MayNeedEscape(kFill | first, bar) || MayNeedEscape(kFill | last, bar)) {
      return false;
    }
    std::memcpy(at, &first, 4);
    std::memcpy(at + size - 4, &last, 4);
    return true;
  }
  for (size_t i = 0; i < size; ++i) {
    if (stops[static_cast<uint8_t>(p[i])]) return false;
    at[i] = p[i];
  }
  return true;
}

// Writes `text` escaped from `at`, which has room for 2 x text.size()
// bytes; returns where it ends.
char* WriteEscaped(char* at, std::string_view text,
                   const std::array<bool, 256>& stops) {
  // Most text needs no escape at all.
  if (CopyWithoutStops(at, text, stops)) return at + text.size();
  const bool bar = stops['|'];
  const char* p = text.data();
  const char* const end = p + text.size();
  const char* bytewise_until = p;
  while (p < end) {
    const size_t left = static_cast<size_t>(end - p);
#if defined(__SSE2__)
    if (left >= 16 || text.size() >= 16) {
      // Sixteen at a time, or the last bytes in the piece of 16 that ends
      // with them (the bits of the bytes before `p` shifted out).
      const char* const piece = left >= 16 ? p : end - 16;
      const __m128i bytes =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(piece));
      const unsigned escapes =
          static_cast<unsigned>(EscapeMask(bytes, bar)) >> (p - piece);
      // Those before the first to escape are copied (the room holds two
      // bytes for each one left: at least 16 when they are).
      const size_t plain =
          escapes == 0 ? std::min<size_t>(left, 16) : __builtin_ctz(escapes);
      if (piece == p) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), bytes);
      } else {
        std::memcpy(at, p, plain);
      }
      at += plain;
      p += plain;
      if (escapes != 0) at = WriteEscape(at, *p++);
      continue;
    }
#endif
    if (p >= bytewise_until) {
      // Most text needs no escape: copied a word at a time.
      if (left >= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        if (!MayNeedEscape(word, bar)) {
          std::memcpy(at, &word, 8);
          at += 8;
          p += 8;
          continue;
        }
        bytewise_until = p + 8;  // this word byte by byte
      } else if (text.size() >= 8) {
        // The last bytes, in the word that ends with them: that word may
        // flag a byte before `p`, and then they go byte by byte.
        uint64_t word;
        std::memcpy(&word, end - 8, 8);
        if (!MayNeedEscape(word, bar)) {
          std::memcpy(at, p, left);
          at += left;
          break;
        }
        bytewise_until = end;
      }
    }
    const char c = *p++;
    if (!stops[static_cast<uint8_t>(c)]) {
      *at++ = c;
      continue;
    }
    at = WriteEscape(at, c);
  }
  return at;
}

void AppendEscaped(std::string& out, std::string_view text,
                   const std::array<bool, 256>& stops) {
  const size_t start = out.size();
  out.resize(start + 2 * text.size());
  char* const end = WriteEscaped(out.data() + start, text, stops);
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
  AppendEscaped(out, text, kTextStops);
}

void AppendTabTerm(std::string& out, std::string_view term) {
  AppendEscaped(out, term, kTermStops);
}

TabWriter::TabWriter(const OutputPlace& place)
    : out_(OutputPath(place, ".tab")),
      beside_(place.dir.empty() ? "." : place.dir),
      files_(OutputPath(place, ".files")),
      icon_name_(place.stem + ".ico") {}

void TabWriter::Begin(const glossary::GlossaryInfo& info) {
  std::string& out = out_.Buffer();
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
  SaveInfoFiles(info, beside_, icon_name_, files_, "");
  out_.FlushIfFull();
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
  at = WriteEscaped(at, entry.term, kTermStops);
  for (const std::string& alternate : entry.alternates) {
    *at++ = '|';
    at = WriteEscaped(at, alternate, kTermStops);
  }
  *at++ = '\t';
  at = WriteEscaped(at, definition, kTextStops);
  *at++ = '\n';
  out_.Wrote(at);
  ++written_;
  out_.FlushIfFull();
}

void TabWriter::AddResource(const glossary::Resource& resource) {
  files_.Save(resource.name, resource.bytes);
}

std::string TabWriter::Finish() {
  out_.Commit();
  beside_.Keep();
  files_.Keep();
  return out_.path();
}

std::vector<std::string> TabWriter::Warnings() const {
  std::vector<std::string> warnings;
  const std::string name = out_.path().substr(out_.path().rfind('/') + 1);
  if (empty_headwords_ != 0) {
    warnings.push_back(Plural(empty_headwords_, "entry", "entries") +
                       " without a headword left out of " + name);
  }
  if (empty_definitions_ != 0) {
    warnings.push_back(Plural(empty_definitions_, "entry", "entries") +
                       " with an empty definition left out of " + name);
  }
  for (const ResourceFolder* folder : {&beside_, &files_}) {
    warnings.insert(warnings.end(), folder->Warnings().begin(),
                    folder->Warnings().end());
  }
  return warnings;
}

}  // namespace glossmill
