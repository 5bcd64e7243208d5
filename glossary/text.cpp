#include "glossary/text.h"

#include <array>
#include <cstring>
#include <vector>

#include "base/utf8.h"
#include "glossary/html_text.h"

namespace glossmill {
namespace glossary {
namespace {

constexpr char kGbk[] = "GBK";
constexpr char kUtf8[] = "UTF-8";

// The mark before the definition fields, and the control bytes around
// image links.
constexpr char kFieldsMark = 0x14;
constexpr char kLinkOpen = 0x1E;
constexpr char kLinkClose = 0x1F;

// Field codes after the mark.
constexpr uint8_t kFieldPartOfSpeech = 0x02;
constexpr uint8_t kField06 = 0x06;
constexpr uint8_t kField07 = 0x07;
constexpr uint8_t kField13 = 0x13;
constexpr uint8_t kFieldTitle = 0x18;
constexpr uint8_t kField1A = 0x1A;
constexpr uint8_t kFieldTitleHtml = 0x28;
constexpr uint8_t kFieldHiddenFirst = 0x40;
constexpr uint8_t kFieldHiddenLast = 0x4F;
constexpr uint8_t kFieldShortTranscription = 0x50;
constexpr uint8_t kFieldLongTranscription = 0x60;
constexpr uint8_t kSubCodeTranscription = 0x1B;

constexpr const char* kPartsOfSpeech[] = {
    "noun",                                       // 0x30
    "adjective",                                  // 0x31
    "verb",                                       // 0x32
    "adverb",                                     // 0x33
    "interjection",                               // 0x34
    "pronoun",                                    // 0x35
    "preposition",                                // 0x36
    "conjunction",                                // 0x37
    "suffix",                                     // 0x38
    "prefix",                                     // 0x39
    "article",                                    // 0x3A
    nullptr,                                      // 0x3B seen, no name
    "abbreviation",                               // 0x3C
    "masculine noun and adjective",               // 0x3D
    "feminine noun and adjective",                // 0x3E
    "masculine and feminine noun and adjective",  // 0x3F
    "feminine noun",                              // 0x40
    "masculine and feminine noun",                // 0x41
    "masculine noun",                             // 0x42
    "numeral",                                    // 0x43
    "participle",                                 // 0x44
};
constexpr uint8_t kFirstPartOfSpeech = 0x30;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Whether `text` at `at` starts with `word` (lower case), ignoring case.
bool StartsWithNoCase(std::string_view text, size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (Lower(text[at + i]) != word[i]) return false;
  }
  return true;
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' ||
         c == '\f';
}

// A parsed `<charset c=X>` at `at`: the letter and the tag's end; or
// nothing.
bool MatchOpeningTag(std::string_view text, size_t at, char& letter,
                     size_t& end) {
  if (!StartsWithNoCase(text, at, "<charset")) return false;
  size_t i = at + 8;
  const size_t spaces_from = i;
  while (i < text.size() && IsSpace(text[i])) ++i;
  if (i == spaces_from || i + 2 >= text.size()) return false;
  if (Lower(text[i]) != 'c' || text[i + 1] != '=') return false;
  i += 2;
  char quote = 0;
  if (text[i] == '"' || text[i] == '\'') quote = text[i++];
  if (i >= text.size()) return false;
  letter = text[i++];
  if (quote != 0) {
    if (i >= text.size() || text[i] != quote) return false;
    ++i;
  }
  if (i >= text.size() || text[i] != '>') return false;
  end = i + 1;
  return true;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
         (c >= 'A' && c <= 'F');
}

uint32_t HexDigitValue(char c) {
  return c <= '9' ? c - '0' : (Lower(c) - 'a' + 10);
}

// Code points in hex, each ended by ";" (the last may lack it), white
// space between items allowed. Returns false when something else had to be
// skipped.
bool DecodeHexItems(std::string_view text, std::string& out) {
  bool clean = true;
  size_t i = 0;
  while (i < text.size()) {
    if (IsSpace(text[i]) || text[i] == ';') {
      ++i;
      continue;
    }
    uint32_t code_point = 0;
    size_t digits = 0;
    while (i < text.size() && IsHexDigit(text[i]) && digits < 8) {
      code_point = code_point << 4 | HexDigitValue(text[i]);
      ++i;
      ++digits;
    }
    if (digits == 0) {  // not a hex item
      clean = false;
      ++i;
      continue;
    }
    if (code_point != 0 && IsUnicodeScalar(code_point)) {
      AppendUtf8(out, code_point);
    } else {
      clean = false;
    }
  }
  return clean;
}

// How a stretch between charset tags is decoded.
struct Mode {
  TextDecoder* decoder;  // nullptr: hex items
};

Mode ModeOfLetter(char letter, TextDecoders& decoders) {
  switch (Lower(letter)) {
    case 't':
      return {nullptr};
    case 'u':
      return {&decoders.Utf8()};
    case 'k':
    case 'e':
      return {&decoders.Source()};
    case 'g':
      return {&decoders.Gbk()};
    default:
      return {&decoders.Default()};
  }
}

bool DecodeStretch(std::string_view bytes, const Mode& mode, std::string& out) {
  if (bytes.empty()) return true;
  if (mode.decoder == nullptr) return DecodeHexItems(bytes, out);
  return mode.decoder->Append(bytes, out);
}

// Removes ASCII white space at both ends of `text`.
void Trim(std::string& text) {
  size_t end = text.size();
  while (end > 0 && IsSpace(text[end - 1])) --end;
  size_t begin = 0;
  while (begin < end && IsSpace(text[begin])) ++begin;
  if (begin > 0 || end < text.size()) text = text.substr(begin, end - begin);
}

// Removes trailing white space and `<br>` tags (`<br>`, `<br/>`, `<br />`,
// any case) from `text`.
void StripTrailingBreaks(std::string& text) {
  // Most texts end in neither.
  if (!text.empty() && !IsSpace(text.back()) && text.back() != '>') return;
  for (;;) {
    size_t end = text.size();
    while (end > 0 && IsSpace(text[end - 1])) --end;
    text.resize(end);
    if (end == 0 || text[end - 1] != '>') return;
    const size_t open = text.rfind('<');
    if (open == std::string::npos) return;
    std::string_view tag(text.data() + open + 1, end - open - 2);
    if (tag.size() < 2 || Lower(tag[0]) != 'b' || Lower(tag[1]) != 'r') {
      return;
    }
    tag.remove_prefix(2);
    while (!tag.empty() && IsSpace(tag.front())) tag.remove_prefix(1);
    if (tag != "" && tag != "/") return;
    text.resize(open);
  }
}

// Reads definition fields front to back, every read bounded.
class FieldCursor {
 public:
  explicit FieldCursor(std::string_view bytes) : bytes_(bytes) {}
  bool AtEnd() const { return at_ >= bytes_.size(); }
  size_t At() const { return at_; }
  uint8_t Byte() { return static_cast<uint8_t>(bytes_[at_++]); }
  bool Take(size_t count, std::string_view& out) {
    if (bytes_.size() - at_ < count) return false;
    out = bytes_.substr(at_, count);
    at_ += count;
    return true;
  }
  bool Number(unsigned width, size_t& value) {
    std::string_view digits;
    if (!Take(width, digits)) return false;
    value = 0;
    for (char c : digits) value = value << 8 | static_cast<uint8_t>(c);
    return true;
  }
  std::string_view From(size_t start) const { return bytes_.substr(start); }
  std::string_view Between(size_t start) const {
    return bytes_.substr(start, at_ - start);
  }

 private:
  std::string_view bytes_;
  size_t at_ = 0;
};

// Parses the fields after the mark (`fields` starts after the 0x14 byte)
// into `entry`. Returns false when text had to skip bytes.
bool DecodeFields(std::string_view fields, TextDecoders& decoders,
                  Entry& entry) {
  bool clean = true;
  FieldCursor cursor(fields);
  auto keep_raw = [&](uint8_t code, size_t data_start) {
    entry.other_fields.push_back(
        {code, std::string(cursor.Between(data_start))});
  };
  auto keep_rest = [&](uint8_t code, size_t data_start) {
    entry.other_fields.push_back({code, std::string(cursor.From(data_start))});
  };
  auto decode_source = [&](std::string_view bytes, std::string& out) {
    std::string decoded;
    if (!DecodeText(bytes, decoders.Source(), decoders, decoded)) {
      clean = false;
    }
    out = std::move(decoded);
    ResolveHtmlReferences(out);
    Trim(out);
  };
  while (!cursor.AtEnd()) {
    const uint8_t code = cursor.Byte();
    const size_t data_start = cursor.At();
    std::string_view data;
    size_t length;
    uint8_t sub_code;
    if (code == kFieldPartOfSpeech) {
      if (!cursor.Take(1, data)) return keep_rest(code, data_start), clean;
      const char* name = PartOfSpeechName(static_cast<uint8_t>(data[0]));
      if (name == nullptr || !entry.part_of_speech.empty()) {
        keep_raw(code, data_start);
      } else {
        entry.part_of_speech = name;
      }
    } else if (code == kField06 || code == kField07) {
      if (!cursor.Take(code == kField06 ? 1 : 2, data)) {
        return keep_rest(code, data_start), clean;
      }
      keep_raw(code, data_start);
    } else if (code == kField13 || code == kField1A) {
      if (!cursor.Number(1, length) || !cursor.Take(length, data)) {
        return keep_rest(code, data_start), clean;
      }
      keep_raw(code, data_start);
    } else if (code == kFieldTitle || code == kFieldTitleHtml) {
      if (!cursor.Number(code == kFieldTitle ? 1 : 2, length) ||
          !cursor.Take(length, data)) {
        return keep_rest(code, data_start), clean;
      }
      if (entry.title.empty()) {
        decode_source(data, entry.title);
      } else {
        keep_raw(code, data_start);
      }
    } else if (code >= kFieldHiddenFirst && code <= kFieldHiddenLast) {
      // A sub-code byte, then code - 0x3F bytes: shown by no reader.
      if (!cursor.Take(1u + (code - 0x3F), data)) {
        return keep_rest(code, data_start), clean;
      }
      keep_raw(code, data_start);
    } else if (code == kFieldShortTranscription ||
               code == kFieldLongTranscription) {
      std::string_view sub;
      if (!cursor.Take(1, sub) ||
          !cursor.Number(code == kFieldShortTranscription ? 1 : 2, length) ||
          !cursor.Take(length, data)) {
        return keep_rest(code, data_start), clean;
      }
      sub_code = static_cast<uint8_t>(sub[0]);
      if (sub_code == kSubCodeTranscription && entry.transcription.empty()) {
        decode_source(data, entry.transcription);
      } else {
        keep_raw(code, data_start);
      }
    } else {
      // An unknown code: its length is unknown too, so the rest is kept
      // as it stands.
      return keep_rest(code, data_start), clean;
    }
  }
  return clean;
}

// The first position from `at` on where 8 bytes in a row from there hold a
// control byte (below 0x20), or where fewer than 8 are left: the bytes
// passed over hold none.
size_t SkipWithoutControl(std::string_view text, size_t at) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  while (at + 8 <= text.size()) {
    uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    // A high bit for each byte below 0x20 (and none for bytes of 0x80 and
    // above, whose own high bit is masked off): exact for finding none.
    if (((word - kOnes * 0x20) & ~word & kHighs) != 0) return at;
    at += 8;
  }
  return at;
}

// Replaces the content of `out` by `text` (which is not in `out`): a
// clear and an append, which cost less than assign's care for overlaps.
inline void Copy(std::string_view text, std::string& out) {
  out.clear();
  out.append(text.data(), text.size());
}

// Bytes that keep a text from being plain: those below 0x20, and in a
// term also '<', '$' and '&'; and those of 0x80 and above unless `high`.
constexpr std::array<bool, 256> MakeNotPlain(bool term, bool high) {
  std::array<bool, 256> table{};
  for (int byte = 0; byte < 0x20; ++byte) table[byte] = true;
  for (int byte = 0x80; byte < 0x100; ++byte) table[byte] = !high;
  table['<'] = term;
  table['$'] = term;
  table['&'] = term;
  return table;
}
constexpr std::array<bool, 256> kNotPlainText = MakeNotPlain(false, false);
constexpr std::array<bool, 256> kNotPlainTerm = MakeNotPlain(true, false);
constexpr std::array<bool, 256> kNotPlainHighTerm = MakeNotPlain(true, true);

// Whether the headword or alternate `text` is plain: printable ASCII
// (0x20-0x7F; with kHigh also bytes of 0x80 and above) without '<', '$'
// and '&'. Decoding a plain ASCII text in an encoding that keeps ASCII is
// a copy: no charset tag, no control byte to drop, no index or reference
// to remove.
template <bool kHigh>
bool IsPlainTerm(std::string_view text) {
  const char* const p = text.data();
  const size_t size = text.size();
  const std::array<bool, 256>& not_plain =
      kHigh ? kNotPlainHighTerm : kNotPlainTerm;
  for (size_t i = 0; i < size; ++i) {
    if (not_plain[static_cast<uint8_t>(p[i])]) return false;
  }
  return true;
}

// Whether a definition's bytes are printable ASCII (0x20-0x7F), and
// whether such a one holds a '<' (which may open a charset tag).
enum class Plainness { kNotPlain, kPlain, kPlainWithAngle };
Plainness DefinitionPlainness(std::string_view text) {
  const char* const p = text.data();
  const size_t size = text.size();
  bool angle = false;
  for (size_t i = 0; i < size; ++i) {
    if (kNotPlainText[static_cast<uint8_t>(p[i])]) return Plainness::kNotPlain;
    angle |= p[i] == '<';
  }
  return angle ? Plainness::kPlainWithAngle : Plainness::kPlain;
}

// Whether `text` may hold a charset tag: a '<' followed by 'c' or by '/'
// and 'c' (either case). A text without one decodes in one stretch.
bool MayHoldCharsetTag(std::string_view text) {
  const char* const p = text.data();
  const size_t size = text.size();
  // Most texts hold no '<' at all.
  size_t i = text.find('<');
  if (i == std::string_view::npos) return false;
  const auto is_c = [&](size_t k) { return k < size && Lower(p[k]) == 'c'; };
  for (; i < size; ++i) {
    if (p[i] == '<' &&
        (is_c(i + 1) || (i + 1 < size && p[i + 1] == '/' && is_c(i + 2)))) {
      return true;
    }
  }
  return false;
}

// A definition's plainness, where its target encoding keeps ASCII as it
// is (else none is plain).
Plainness PlainnessFor(std::string_view bytes, TextDecoders& decoders) {
  return decoders.Target().KeepsAscii() ? DefinitionPlainness(bytes)
                                        : Plainness::kNotPlain;
}

// Whether a definition of `plainness` is its own decoded definition: a
// plain one without a charset tag.
bool IsOwnUtf8(Plainness plainness, std::string_view bytes) {
  return plainness == Plainness::kPlain ||
         (plainness == Plainness::kPlainWithAngle && !MayHoldCharsetTag(bytes));
}

// Where the definition fields start: the first 0x14 that is neither the
// last byte nor followed by a space; npos when none.
size_t FindFieldsMark(std::string_view bytes) {
  size_t at = 0;
  while ((at = bytes.find(kFieldsMark, at)) != std::string_view::npos) {
    if (at + 1 < bytes.size() && bytes[at + 1] != ' ') return at;
    ++at;
  }
  return std::string_view::npos;
}

}  // namespace

TextDecoders::TextDecoders(const std::string& source, const std::string& target,
                           const std::string& default_encoding)
    : source_(std::make_unique<TextDecoder>(source)),
      target_(std::make_unique<TextDecoder>(target)),
      default_(std::make_unique<TextDecoder>(default_encoding)) {}

TextDecoder& TextDecoders::Utf8() {
  if (!utf8_) utf8_ = std::make_unique<TextDecoder>(kUtf8);
  return *utf8_;
}

TextDecoder& TextDecoders::Gbk() {
  if (!gbk_) gbk_ = std::make_unique<TextDecoder>(kGbk);
  return *gbk_;
}

bool DecodeText(std::string_view bytes, TextDecoder& base,
                TextDecoders& decoders, std::string& out) {
  size_t lt = bytes.find('<');
  if (lt == std::string_view::npos) return base.Append(bytes, out);

  bool clean = true;
  std::vector<Mode> stack;  // empty: the base encoding
  auto current = [&]() { return stack.empty() ? Mode{&base} : stack.back(); };
  size_t stretch = 0;
  while (lt != std::string_view::npos) {
    char letter;
    size_t end;
    if (MatchOpeningTag(bytes, lt, letter, end)) {
      clean &=
          DecodeStretch(bytes.substr(stretch, lt - stretch), current(), out);
      stack.push_back(ModeOfLetter(letter, decoders));
      stretch = end;
    } else if (StartsWithNoCase(bytes, lt, "</charset>")) {
      clean &=
          DecodeStretch(bytes.substr(stretch, lt - stretch), current(), out);
      if (!stack.empty()) stack.pop_back();
      end = lt + 10;
      stretch = end;
    } else {
      end = lt + 1;
    }
    lt = bytes.find('<', end);
  }
  clean &= DecodeStretch(bytes.substr(stretch), current(), out);
  return clean;
}

void CleanTerm(std::string_view text, std::string& out) {
  out.clear();
  bool plain = !text.empty() && !IsSpace(text.front()) && !IsSpace(text.back());
  size_t i = 0;
  // Eight bytes at a time while none is a control byte, '$', '&' or '<'
  // (the test may flag a word that holds none; the bytes then decide).
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  for (; plain && i + 8 <= text.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    const uint64_t dollar = word ^ (kOnes * '$');
    const uint64_t ampersand = word ^ (kOnes * '&');
    const uint64_t angle = word ^ (kOnes * '<');
    const uint64_t flagged = ((word - kOnes * 0x20) & ~word) |
                             ((dollar - kOnes) & ~dollar) |
                             ((ampersand - kOnes) & ~ampersand) |
                             ((angle - kOnes) & ~angle);
    if ((flagged & kHighs) != 0) break;
  }
  for (; plain && i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    plain = c >= 0x20 && c != '$' && c != '&' && c != '<';
  }
  if (plain) {
    Copy(text, out);
    return;
  }
  // Tags go before references are read, so that `&lt;b&gt;` stays text.
  std::string untagged;
  if (text.find('<') != std::string_view::npos) {
    untagged.assign(text.data(), text.size());
    if (RemoveTags(untagged)) text = untagged;
  }
  std::string resolved;
  if (text.find('&') != std::string_view::npos) {
    AppendWithCharacters(text, resolved);
    text = resolved;
  }
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r' || c == '\n') {
      while (i + 1 < text.size() &&
             (text[i + 1] == '\r' || text[i + 1] == '\n'))
        ++i;
      out.push_back(' ');
    } else if (c >= 0x20 || c == '\t' || c == '\v') {
      out.push_back(static_cast<char>(c));
    }
  }
  StripHomographIndexes(out);
  Trim(out);
}

bool DecodeTerm(std::string_view bytes, TextDecoders& decoders,
                std::string& decoded, std::string& cleaned) {
  TextDecoder& source = decoders.Source();
  if (source.KeepsAscii() && !bytes.empty() && bytes.front() != ' ' &&
      bytes.back() != ' ') {
    // Most headwords are plain words: stored, decoded and cleaned alike.
    if (IsPlainTerm<false>(bytes)) {
      Copy(bytes, decoded);
      Copy(bytes, cleaned);
      return true;
    }
    // Beyond ASCII, but nothing to clean: what is ASCII in the decoded
    // text is what was in the stored one. A byte left out may have left a
    // space at an end: then it is cleaned as usual.
    if (source.KeepsAsciiApart() && IsPlainTerm<true>(bytes)) {
      decoded.clear();
      if (source.Append(bytes, decoded)) {
        Copy(decoded, cleaned);
        return true;
      }
      CleanTerm(decoded, cleaned);
      return false;
    }
  }
  decoded.clear();
  const bool clean = DecodeText(bytes, source, decoders, decoded);
  CleanTerm(decoded, cleaned);
  return clean;
}

void StripHomographIndexes(std::string& text) {
  if (text.find('$') == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '$') {
      out.push_back(text[i++]);
      continue;
    }
    size_t run = i;
    while (run < text.size() && text[run] == '$') ++run;
    if (run - i >= 2) {  // "$$", "$$$": no index, removed
      i = run;
      continue;
    }
    size_t close = text.find('$', i + 1);
    bool digits = close != std::string::npos && close > i + 1;
    for (size_t k = i + 1; digits && k < close; ++k) {
      digits = text[k] >= '0' && text[k] <= '9';
    }
    if (digits) {
      i = close + 1;  // "$12$" removed
    } else {
      out.push_back('$');
      ++i;
    }
  }
  text = std::move(out);
}

const char* PartOfSpeechName(uint8_t code) {
  if (code < kFirstPartOfSpeech ||
      code - kFirstPartOfSpeech >=
          static_cast<int>(std::size(kPartsOfSpeech))) {
    return nullptr;
  }
  return kPartsOfSpeech[code - kFirstPartOfSpeech];
}

bool DecodeDefinition(std::string_view bytes, TextDecoders& decoders,
                      Entry& entry) {
  entry.definition.clear();
  entry.part_of_speech.clear();
  entry.title.clear();
  entry.transcription.clear();
  entry.other_fields.clear();

  // A plain text holds no fields mark and no byte to drop; without a
  // charset tag it is its own UTF-8 too.
  const Plainness plainness = PlainnessFor(bytes, decoders);
  const bool plain = plainness != Plainness::kNotPlain;
  if (IsOwnUtf8(plainness, bytes)) {
    Copy(bytes, entry.definition);
    ResolveHtmlReferences(entry.definition);
    StripTrailingBreaks(entry.definition);
    return true;
  }
  bool clean = true;
  std::string_view main = bytes;
  const size_t mark = plain ? std::string_view::npos : FindFieldsMark(bytes);
  if (mark != std::string_view::npos) {
    main = bytes.substr(0, mark);
    clean &= DecodeFields(bytes.substr(mark + 1), decoders, entry);
  }
  clean &= DecodeText(main, decoders.Target(), decoders, entry.definition);

  std::string& text = entry.definition;
  // Removes CR and the image-link marks in one pass, when there are any.
  size_t drop = SkipWithoutControl(text, 0);
  while (drop < text.size() && text[drop] != '\r' && text[drop] != kLinkOpen &&
         text[drop] != kLinkClose) {
    drop = SkipWithoutControl(text, drop + 1);
  }
  if (drop < text.size()) {
    size_t kept = drop;
    for (size_t i = drop; i < text.size(); ++i) {
      const char c = text[i];
      if (c != '\r' && c != kLinkOpen && c != kLinkClose) text[kept++] = c;
    }
    text.resize(kept);
  }
  ResolveHtmlReferences(text);
  StripTrailingBreaks(text);
  return clean;
}

}  // namespace glossary
}  // namespace glossmill
