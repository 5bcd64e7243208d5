#include "glossary/encodings.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>
#include <vector>

#include "base/utf8.h"

namespace glossmill {
namespace glossary {
namespace {

// Charset codes 0x41-0x4E. The format's builder converts text with the
// Windows code pages, so those are named rather than their ISO subsets.
constexpr const char* kCharsets[] = {
    "CP1252",  // 0x41 default
    "CP1252",  // 0x42 Latin
    "CP1250",  // 0x43 Eastern European
    "CP1251",  // 0x44 Cyrillic
    "CP932",   // 0x45 Japanese
    "CP950",   // 0x46 Traditional Chinese
    "CP936",   // 0x47 Simplified Chinese
    "CP1257",  // 0x48 Baltic
    "CP1253",  // 0x49 Greek
    "CP949",   // 0x4A Korean
    "CP1254",  // 0x4B Turkish
    "CP1255",  // 0x4C Hebrew
    "CP1256",  // 0x4D Arabic
    "CP874",   // 0x4E Thai
};
constexpr uint32_t kFirstCharset = 0x41;

constexpr Language kLanguages[] = {
    {"English", "CP1252", "en"},                            // 0x00
    {"French", "CP1252", "fr"},                             // 0x01
    {"Italian", "CP1252", "it"},                            // 0x02
    {"Spanish", "CP1252", "es"},                            // 0x03
    {"Dutch", "CP1252", "nl"},                              // 0x04
    {"Portuguese", "CP1252", "pt"},                         // 0x05
    {"German", "CP1252", "de"},                             // 0x06
    {"Russian", "CP1251", "ru"},                            // 0x07
    {"Japanese", "CP932", "ja"},                            // 0x08
    {"Chinese (Traditional)", "CP950", "zh"},               // 0x09
    {"Chinese (Simplified)", "CP936", "zh"},                // 0x0A
    {"Greek", "CP1253", "el"},                              // 0x0B
    {"Korean", "CP949", "ko"},                              // 0x0C
    {"Turkish", "CP1254", "tr"},                            // 0x0D
    {"Hebrew", "CP1255", "he"},                             // 0x0E
    {"Arabic", "CP1256", "ar"},                             // 0x0F
    {"Thai", "CP874", "th"},                                // 0x10
    {"Other", "CP1252", ""},                                // 0x11
    {"Other Simplified Chinese dialects", "CP936", "zh"},   // 0x12
    {"Other Traditional Chinese dialects", "CP950", "zh"},  // 0x13
    {"Other Eastern-European languages", "CP1250", ""},     // 0x14
    {"Other Western-European languages", "CP1252", ""},     // 0x15
    {"Other Russian languages", "CP1251", ""},              // 0x16
    {"Other Japanese languages", "CP932", ""},              // 0x17
    {"Other Baltic languages", "CP1257", "bat"},            // 0x18
    {"Other Greek languages", "CP1253", ""},                // 0x19
    {"Other Korean dialects", "CP949", ""},                 // 0x1A
    {"Other Turkish dialects", "CP1254", ""},               // 0x1B
    {"Other Thai dialects", "CP874", "tai"},                // 0x1C
    {"Polish", "CP1250", "pl"},                             // 0x1D
    {"Hungarian", "CP1250", "hu"},                          // 0x1E
    {"Czech", "CP1250", "cs"},                              // 0x1F
    {"Lithuanian", "CP1257", "lt"},                         // 0x20
    {"Latvian", "CP1257", "lv"},                            // 0x21
    {"Catalan", "CP1252", "ca"},                            // 0x22
    {"Croatian", "CP1250", "hr"},                           // 0x23
    {"Serbian", "CP1250", "sr"},                            // 0x24
    {"Slovak", "CP1250", "sk"},                             // 0x25
    {"Albanian", "CP1252", "sq"},                           // 0x26
    {"Urdu", "CP1256", "ur"},                               // 0x27
    {"Slovenian", "CP1250", "sl"},                          // 0x28
    {"Estonian", "CP1252", "et"},                           // 0x29
    {"Bulgarian", "CP1250", "bg"},                          // 0x2A
    {"Danish", "CP1252", "da"},                             // 0x2B
    {"Finnish", "CP1252", "fi"},                            // 0x2C
    {"Icelandic", "CP1252", "is"},                          // 0x2D
    {"Norwegian", "CP1252", "no"},                          // 0x2E
    {"Romanian", "CP1252", "ro"},                           // 0x2F
    {"Swedish", "CP1252", "sv"},                            // 0x30
    {"Ukrainian", "CP1251", "uk"},                          // 0x31
    {"Belarusian", "CP1251", "be"},                         // 0x32
    {"Persian (Farsi)", "CP1256", "fa"},                    // 0x33
    {"Basque", "CP1252", "eu"},                             // 0x34
    {"Macedonian", "CP1250", "mk"},                         // 0x35
    {"Afrikaans", "CP1252", "af"},                          // 0x36
    {"Faroese", "CP1252", "fo"},                            // 0x37
    {"Latin", "CP1252", "la"},                              // 0x38
    {"Esperanto", "CP1254", "eo"},                          // 0x39
    {"Tamazight", "CP1252", "zgh"},                         // 0x3A
    {"Armenian", "CP1252", "hy"},                           // 0x3B
    {"Hindi", "CP1252", "hi"},                              // 0x3C
    {"Somali", "CP1252", "so"},                             // 0x3D
};

constexpr char kDefaultEncoding[] = "CP1252";
constexpr char kUtf8[] = "UTF-8";

// The first choice that applies of the chain shared by source and target.
EncodingChoice Choose(const std::string& user_override, bool utf8_flag,
                      const std::optional<uint32_t>& charset,
                      const std::optional<uint32_t>& language,
                      const EncodingChoice& fallback) {
  if (!user_override.empty()) return {user_override, "override"};
  if (utf8_flag) return {kUtf8, "utf8-flag"};
  if (charset && CharsetEncoding(*charset) != nullptr) {
    return {CharsetEncoding(*charset), "charset"};
  }
  if (language && LanguageByIndex(*language) != nullptr) {
    return {LanguageByIndex(*language)->encoding, "language"};
  }
  return {fallback.encoding, "default"};
}

bool SameEncoding(const std::string& a, const char* b) {
  return strcasecmp(a.c_str(), b) == 0;
}

}  // namespace

// The UTF-8 of each byte of a single-byte encoding: at most 3 bytes (every
// such code page maps into the Basic Multilingual Plane); length 0 for a
// byte that is no character.
struct ByteTable {
  uint8_t length[256];
  char utf8[256][4];
};

namespace {

const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);

// Descriptors no decoder uses at the moment, by encoding, kept for the next
// decoder of the same encoding on this thread: opening one loads the code
// page's module, and closing the last one unloads it again, which would
// cost more than the conversions of a small glossary. The pool owns them
// and closes them when its thread ends.
class DescriptorPool {
 public:
  ~DescriptorPool() {
    for (auto& [name, descriptors] : free_) {
      for (iconv_t descriptor : descriptors) iconv_close(descriptor);
    }
  }

  // A descriptor converting `encoding` to UTF-8 (kNoDescriptor when iconv
  // does not know it), and whether that encoding keeps ASCII bytes as they
  // are when known (`known` false: the caller finds out and tells Learn).
  iconv_t Take(const std::string& encoding, bool& known,
               bool& ascii_compatible) {
    const auto learned = ascii_compatible_.find(encoding);
    known = learned != ascii_compatible_.end();
    ascii_compatible = known && learned->second;
    std::vector<iconv_t>& descriptors = free_[encoding];
    if (descriptors.empty()) return iconv_open("UTF-8", encoding.c_str());
    const iconv_t descriptor = descriptors.back();
    descriptors.pop_back();
    return descriptor;
  }
  void Learn(const std::string& encoding, bool ascii_compatible,
             std::shared_ptr<const ByteTable> table) {
    ascii_compatible_[encoding] = ascii_compatible;
    tables_[encoding] = std::move(table);
  }
  // The table learned for `encoding`; null when there is none.
  std::shared_ptr<const ByteTable> Table(const std::string& encoding) const {
    const auto found = tables_.find(encoding);
    return found == tables_.end() ? nullptr : found->second;
  }
  // Takes back `descriptor`, in its initial state.
  void Give(const std::string& encoding, iconv_t descriptor) {
    iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
    free_[encoding].push_back(descriptor);
  }

 private:
  std::map<std::string, std::vector<iconv_t>> free_;
  std::map<std::string, bool> ascii_compatible_;
  std::map<std::string, std::shared_ptr<const ByteTable>> tables_;
};

DescriptorPool& Pool() {
  thread_local DescriptorPool pool;
  return pool;
}

}  // namespace

const char* CharsetEncoding(uint32_t code) {
  if (code < kFirstCharset || code - kFirstCharset >= std::size(kCharsets)) {
    return nullptr;
  }
  return kCharsets[code - kFirstCharset];
}

const Language* LanguageByIndex(uint32_t index) {
  if (index >= std::size(kLanguages)) return nullptr;
  return &kLanguages[index];
}

EncodingChoices ChooseEncodings(const EncodingFacts& facts) {
  EncodingChoices choices;
  if (facts.default_charset && CharsetEncoding(*facts.default_charset)) {
    choices.default_encoding = {CharsetEncoding(*facts.default_charset),
                                "charset"};
  } else {
    choices.default_encoding = {kDefaultEncoding, "default"};
  }
  choices.source =
      Choose(facts.source_override, facts.utf8_flag, facts.source_charset,
             facts.source_language, choices.default_encoding);
  choices.target =
      Choose(facts.target_override, facts.utf8_flag, facts.target_charset,
             facts.target_language, choices.default_encoding);
  return choices;
}

namespace {

// An iconv descriptor, closed when it goes out of scope.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (Open()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool Open() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts `text` from the initial state, then asks for the shift back
  // to it; false when iconv fails anywhere. `shift` gets what the end
  // wrote, `out` all of it.
  bool Convert(std::string_view text, std::string& out, std::string& shift) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char buffer[256];
    char* in = const_cast<char*>(text.data());
    size_t in_left = text.size();
    char* at = buffer;
    size_t left = sizeof buffer;
    if (iconv(cd_, &in, &in_left, &at, &left) == static_cast<size_t>(-1)) {
      return false;
    }
    char* const end_from = at;
    if (iconv(cd_, nullptr, nullptr, &at, &left) == static_cast<size_t>(-1)) {
      return false;
    }
    out.assign(buffer, static_cast<size_t>(at - buffer));
    shift.assign(end_from, static_cast<size_t>(at - end_from));
    return true;
  }

 private:
  iconv_t cd_;
};

}  // namespace

std::string UnusableEncoding(const std::string& encoding) {
  Iconv decode("UTF-8", encoding.c_str());
  if (!decode.Open()) return "unknown encoding";
  // Into the encoding: an encoding with shift state writes a shift back
  // (ESC ( B, SI, "-", "~}") at the end of a text that left the initial
  // one.
  std::string out;
  std::string shift;
  Iconv encode(encoding.c_str(), "UTF-8");
  static constexpr const char* kProbes[] = {
      "\xC3\xA9",      // é
      "\xD0\x96",      // Ж
      "\xCE\xB1",      // α
      "\xD7\x90",      // א
      "\xD8\xA7",      // ا
      "\xE0\xB8\x81",  // ก
      "\xE6\x97\xA5",  // 日
      "\xEA\xB0\x80",  // 가
      "\xE4\xB8\xAD",  // 中
      "\xE2\x82\xAC",  // €
      "\xC4\x9F",      // ğ
      "\xE0\xAE\x95",  // க
      "\xE0\xA4\x95",  // क
  };
  for (const char* probe : kProbes) {
    if (encode.Open() && encode.Convert(probe, out, shift) && !shift.empty()) {
      return "a stateful encoding";
    }
  }
  // Each byte alone: a byte that only begins something (an escape, a
  // shift, half a 2-byte unit) gives nothing or fails here.
  std::string all;
  for (int byte = 1; byte <= 0x7F; ++byte) {
    const std::string one(1, static_cast<char>(byte));
    if (!decode.Convert(one, out, shift) || out != one) {
      return "it does not keep ASCII as it is";
    }
    all += one;
  }
  if (!decode.Convert(all, out, shift) || out != all) {
    return "it does not keep ASCII as it is";
  }
  return "";
}

bool IsAscii(const uint8_t* text, size_t size) {
  size_t i = 0;
  // Eight bytes at a time: any byte of 0x80 or above sets a high bit.
  for (; i + 8 <= size; i += 8) {
    uint64_t word;
    std::memcpy(&word, text + i, 8);
    if (word & 0x8080808080808080ULL) return false;
  }
  for (; i < size; ++i) {
    if (text[i] & 0x80) return false;
  }
  return true;
}

TextDecoder::TextDecoder(std::string encoding)
    : encoding_(std::move(encoding)), is_utf8_(SameEncoding(encoding_, kUtf8)) {
  bool known;
  descriptor_ = Pool().Take(encoding_, known, ascii_compatible_);
  if (descriptor_ == kNoDescriptor) {
    throw std::runtime_error("unknown encoding " + encoding_);
  }
  if (!known) {
    // Every code page of the format keeps ASCII bytes as they are; an
    // encoding the user names may not (UTF-16, EBCDIC), so that is checked.
    char ascii[0x7F];
    for (int byte = 1; byte <= 0x7F; ++byte) ascii[byte - 1] = char(byte);
    std::string converted;
    ascii_compatible_ = Convert(reinterpret_cast<const uint8_t*>(ascii),
                                sizeof ascii, converted) &&
                        converted == std::string_view(ascii, sizeof ascii);
    if (ascii_compatible_ && !is_utf8_) table_ = BuildTable();
    Pool().Learn(encoding_, ascii_compatible_, table_);
  } else {
    table_ = Pool().Table(encoding_);
  }
  ascii_apart_ = ascii_compatible_ && is_utf8_;
  if (ascii_compatible_ && table_) {
    ascii_apart_ = true;
    for (int byte = 0x80; byte < 0x100; ++byte) {
      if (table_->length[byte] != 0 &&
          static_cast<uint8_t>(table_->utf8[byte][0]) < 0x80) {
        ascii_apart_ = false;
      }
    }
  }
}

std::shared_ptr<const ByteTable> TextDecoder::BuildTable() {
  auto table = std::make_shared<ByteTable>();
  std::string converted;
  for (int byte = 0; byte < 256; ++byte) {
    const uint8_t in = static_cast<uint8_t>(byte);
    converted.clear();
    iconv(descriptor_, nullptr, nullptr, nullptr, nullptr);
    char* in_at = reinterpret_cast<char*>(const_cast<uint8_t*>(&in));
    size_t in_left = 1;
    char out[16];
    char* out_at = out;
    size_t out_left = sizeof out;
    const size_t result =
        iconv(descriptor_, &in_at, &in_left, &out_at, &out_left);
    if (result == static_cast<size_t>(-1)) {
      if (errno != EILSEQ) return nullptr;  // a lead byte: not single-byte
      table->length[byte] = 0;              // no character
      continue;
    }
    // Flushes a character held back to see what follows.
    (void)iconv(descriptor_, nullptr, nullptr, &out_at, &out_left);
    const size_t length = sizeof out - out_left;
    if (length == 0 || length > 3) return nullptr;
    table->length[byte] = static_cast<uint8_t>(length);
    std::memcpy(table->utf8[byte], out, length);
  }
  // Every pair of characters converted at once must give the two bytes'
  // conversions: code pages whose conversion composes a letter with an
  // accent after it (CP1255, CP1258 in glibc) do not, and keep iconv.
  std::string pairs;
  std::string expected;
  for (int first = 1; first < 256; ++first) {
    if (table->length[first] == 0) continue;
    for (int second = 1; second < 256; ++second) {
      if (table->length[second] == 0) continue;
      pairs.push_back(static_cast<char>(first));
      pairs.push_back(static_cast<char>(second));
      expected.append(table->utf8[first], table->length[first]);
      expected.append(table->utf8[second], table->length[second]);
    }
  }
  if (!Convert(reinterpret_cast<const uint8_t*>(pairs.data()), pairs.size(),
               converted) ||
      converted != expected) {
    return nullptr;
  }
  return table;
}

bool TextDecoder::ConvertByTable(const uint8_t* text, size_t size,
                                 std::string& out) {
  const ByteTable& table = *table_;
  // At most 3 bytes per byte, and the 4 of the last one's copy: written
  // into a buffer of the decoder's own, which unlike a string is not
  // cleared first.
  const size_t most = size * 3 + 4;
  if (scratch_size_ < most) {
    scratch_size_ = std::max(most, scratch_size_ * 2);
    scratch_ = std::make_unique<char[]>(scratch_size_);
  }
  char* const begin = scratch_.get();
  char* at = begin;
  bool clean = true;
  size_t i = 0;
  while (i < size) {
    const uint8_t byte = text[i];
    if (byte < 0x80) {
      // ASCII is itself, often eight bytes in a row.
      if (i + 8 <= size) {
        uint64_t word;
        std::memcpy(&word, text + i, 8);
        if ((word & 0x8080808080808080ULL) == 0) {
          std::memcpy(at, &word, 8);
          at += 8;
          i += 8;
          continue;
        }
      }
      *at++ = static_cast<char>(byte);
      ++i;
      continue;
    }
    const uint8_t length = table.length[byte];
    clean &= length != 0;
    std::memcpy(at, table.utf8[byte], 4);
    at += length;
    ++i;
  }
  out.append(begin, static_cast<size_t>(at - begin));
  return clean;
}

TextDecoder::~TextDecoder() { Pool().Give(encoding_, descriptor_); }

bool TextDecoder::Append(const uint8_t* text, size_t size, std::string& out) {
  if ((ascii_compatible_ && IsAscii(text, size)) ||
      (is_utf8_ && IsValidUtf8({reinterpret_cast<const char*>(text), size}))) {
    out.append(reinterpret_cast<const char*>(text), size);
    return true;
  }
  // iconv passes sequences past U+10FFFF from UTF-8 to UTF-8 as they are.
  if (is_utf8_) {
    return AppendValidUtf8(out, {reinterpret_cast<const char*>(text), size},
                           Utf8Repair::kDropByte);
  }
  if (table_) return ConvertByTable(text, size, out);
  return Convert(text, size, out);
}

bool TextDecoder::Convert(const uint8_t* text, size_t size, std::string& out) {
  iconv(descriptor_, nullptr, nullptr, nullptr, nullptr);  // initial state
  bool clean = true;
  char* in = const_cast<char*>(reinterpret_cast<const char*>(text));
  size_t in_left = size;
  // Room for 4 UTF-8 bytes per input byte covers every code page of the
  // format (no byte or byte pair yields more than one character); an
  // encoding named by the user may need more, and then gets it.
  const size_t start = out.size();
  size_t room = size * 4 + 4;
  out.resize(start + room);
  size_t written = 0;
  while (in_left > 0) {
    char* out_at = out.data() + start + written;
    size_t out_left = room - written;
    const size_t result = iconv(descriptor_, &in, &in_left, &out_at, &out_left);
    written = room - out_left;
    if (result != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      room *= 2;
      out.resize(start + room);
    } else if (errno == EILSEQ) {  // not valid here: skip one byte
      clean = false;
      ++in;
      --in_left;
    } else {  // EINVAL: a character cut short by the end
      clean = false;
      break;
    }
  }
  // Some code pages (CP1255, CP1258) hold a letter back to see whether an
  // accent follows that composes with it: the end lets it out.
  for (;;) {
    char* out_at = out.data() + start + written;
    size_t out_left = room - written;
    const size_t result =
        iconv(descriptor_, nullptr, nullptr, &out_at, &out_left);
    written = room - out_left;
    if (result != static_cast<size_t>(-1) || errno != E2BIG) break;
    room *= 2;
    out.resize(start + room);
  }
  out.resize(start + written);
  return clean;
}

}  // namespace glossary
}  // namespace glossmill
