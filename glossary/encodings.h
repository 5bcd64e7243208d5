// Encodings of a glossary: the charset codes and the language table of the
// format, the choice of the source and target encodings from the metadata,
// and the conversion of stored text to UTF-8 with iconv.
//
// Every code page the format names stores ASCII bytes (0x00-0x7F) as
// themselves and uses bytes of 0x80 and above only for other characters
// (also the double-byte ones: their lead bytes are 0x81 or above), so an
// ASCII text is already UTF-8 and is copied without iconv.
#ifndef GLOSSMILL_GLOSSARY_ENCODINGS_H_
#define GLOSSMILL_GLOSSARY_ENCODINGS_H_

#include <iconv.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace glossmill {
namespace glossary {

// The iconv name of charset code `code` (0x41-0x4E), e.g. 0x4D -> "CP1256";
// nullptr outside the table.
const char* CharsetEncoding(uint32_t code);

// One row of the language table (info codes 0x07 and 0x08).
struct Language {
  const char* name;      // English name, e.g. "Arabic"
  const char* encoding;  // iconv name of its code page, e.g. "CP1256"
  const char* code;      // ISO code, "" when the language has none
};

// The row for language index `index` (0x00-0x3D); nullptr outside the
// table, an unknown language.
const Language* LanguageByIndex(uint32_t index);

// What the glossary says about its encodings; absent values are nullopt.
struct EncodingFacts {
  std::string source_override;  // the user's choice, "" for none
  std::string target_override;
  std::optional<uint32_t> default_charset;  // type-0 sub-code 0x08
  std::optional<uint32_t> source_charset;   // info 0x1A
  std::optional<uint32_t> target_charset;   // info 0x1B
  std::optional<uint32_t> source_language;  // info 0x07, the index
  std::optional<uint32_t> target_language;  // info 0x08
  bool utf8_flag = false;                   // info 0x11 bit 0x8000
};

// An encoding chosen and why: "override", "utf8-flag", "charset",
// "language" or "default".
struct EncodingChoice {
  std::string encoding;
  std::string reason;
};

struct EncodingChoices {
  EncodingChoice default_encoding;  // "charset" (type 0/0x08) or "default"
  EncodingChoice source;            // headwords, alternates, file names
  EncodingChoice target;            // definitions, info values
};

// Chooses the encodings, each by the first that applies: the user's
// override; UTF-8 when the flag is set; the charset code when it is in the
// table; the language's code page when the language is in the table; the
// default (the type-0 charset when in the table, else CP1252). Charset
// codes and language indexes outside their tables are passed over.
EncodingChoices ChooseEncodings(const EncodingFacts& facts);

// Why iconv's encoding `encoding` cannot be the user's choice for a
// glossary's texts; "" when it can. Every text is converted on its own
// from the initial state, and the markup of the texts is read in their
// stored bytes, so an encoding must keep ASCII bytes as they are and hold
// no shift state: a stateful one (ISO-2022-*, UTF-7, HZ) would read a text
// wrongly or pass its 7-bit bytes through undecoded. Found by converting
// probes, not by name: each ASCII byte alone and all of them together must
// convert to themselves, and characters of many scripts converted into the
// encoding must need no shift back at the end. The reasons: "unknown
// encoding", "a stateful encoding", "it does not keep ASCII as it is".
std::string UnusableEncoding(const std::string& encoding);

// Whether every byte of `text` is ASCII (below 0x80).
bool IsAscii(const uint8_t* text, size_t size);

// The UTF-8 of every byte of a single-byte encoding (encodings.cpp).
struct ByteTable;

// Converts text in one encoding to UTF-8, through an iconv descriptor it
// holds while it lives; an encoding of one byte per character (the
// single-byte code pages) through a table of the 256 bytes' UTF-8 built
// from iconv once per thread, when iconv converts every text of it byte by
// byte (not so where it composes a letter with a following accent) (descriptors
// are kept for reuse on the same thread, and closed when the thread ends);
// ASCII texts in an encoding that keeps ASCII as it is (checked at
// construction), and valid UTF-8 in UTF-8, are copied as they are.
class TextDecoder {
 public:
  // Throws std::runtime_error "unknown encoding <name>" when iconv does not
  // know `encoding`.
  explicit TextDecoder(std::string encoding);
  ~TextDecoder();
  TextDecoder(const TextDecoder&) = delete;
  TextDecoder& operator=(const TextDecoder&) = delete;

  const std::string& Encoding() const { return encoding_; }
  // Whether texts are converted through the byte table.
  bool ByTable() const { return table_ != nullptr; }
  // Whether bytes 0x01-0x7F stand for themselves, so that an ASCII text
  // is its own UTF-8.
  bool KeepsAscii() const { return ascii_compatible_; }
  // Whether, besides, no byte of 0x80 and above stands for an ASCII
  // character (UTF-8, and the code pages converted by table): then the
  // ASCII of a converted text is that of the stored one.
  bool KeepsAsciiApart() const { return ascii_apart_; }

  // Appends `text` converted to UTF-8 to `out`. Bytes that are not valid in
  // the encoding (or a character cut short at the end) are skipped; returns
  // false when there were any.
  bool Append(const uint8_t* text, size_t size, std::string& out);
  bool Append(std::string_view text, std::string& out) {
    return Append(reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                  out);
  }

 private:
  bool Convert(const uint8_t* text, size_t size, std::string& out);
  bool ConvertByTable(const uint8_t* text, size_t size, std::string& out);
  // The table of a single-byte encoding, or null when iconv converts some
  // text of it otherwise than byte by byte.
  std::shared_ptr<const ByteTable> BuildTable();

  std::string encoding_;
  bool is_utf8_;
  bool ascii_compatible_ = false;  // bytes 0x01-0x7F convert to themselves
  bool ascii_apart_ = false;       // see KeepsAsciiApart()
  iconv_t descriptor_;
  std::shared_ptr<const ByteTable> table_;  // shared by the thread's decoders
  std::unique_ptr<char[]> scratch_;         // ConvertByTable's output
  size_t scratch_size_ = 0;
};

}  // namespace glossary
}  // namespace glossmill

#endif  // GLOSSMILL_GLOSSARY_ENCODINGS_H_
