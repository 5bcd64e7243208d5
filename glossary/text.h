// Text of entries: stored bytes to the UTF-8 the complete mode hands out.
//
// - Charset sequences: inside any text, `<charset c=X>` ... `</charset>`
//   (tags case-insensitive, X one letter, optionally quoted, nesting
//   allowed) switch the encoding of what they enclose: T = code points in
//   hex, each followed by ";"; U = UTF-8; K and E = the source encoding;
//   G = GBK; any other letter = the default encoding. Unbalanced tags are
//   tolerated: a stray closing tag is dropped, an unclosed one lasts to the
//   end.
// - Headwords and alternates: HTML tags removed (`<br>` as a space, runs
//   of spaces then one; see RemoveTags), character references (`&#1570;`,
//   `&amp;`, `&eacute`; see html_text.h) resolved, control bytes removed
//   (TAB and VT kept, runs of CR/LF turned into one space), homograph
//   indexes (`$digits$`) and runs of two or more `$` removed, spaces
//   trimmed.
// - Definitions: the fields after the first 0x14 (not the last byte, not
//   followed by a space) split off: part of speech, displayed headword,
//   transcription, the others kept raw; the image-link marks 0x1E/0x1F and
//   CR removed (LF kept); character references resolved where they stand
//   for no markup (ResolveHtmlReferences: `&#1588;` and `&eacute;` become
//   their characters, `&lt;` stays), in the displayed headword and the
//   transcription too; trailing white space and `<br>` tags removed.
#ifndef GLOSSMILL_GLOSSARY_TEXT_H_
#define GLOSSMILL_GLOSSARY_TEXT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "glossary/encodings.h"
#include "glossary/glossary.h"

namespace glossmill {
namespace glossary {

// The decoders of one glossary: source, target and default, plus the
// UTF-8 and GBK ones that charset sequences may ask for (opened when first
// asked for).
class TextDecoders {
 public:
  // Throws std::runtime_error "unknown encoding <name>" for a name iconv
  // does not know.
  TextDecoders(const std::string& source, const std::string& target,
               const std::string& default_encoding);

  TextDecoder& Source() { return *source_; }
  TextDecoder& Target() { return *target_; }
  TextDecoder& Default() { return *default_; }
  TextDecoder& Utf8();
  TextDecoder& Gbk();

 private:
  std::unique_ptr<TextDecoder> source_;
  std::unique_ptr<TextDecoder> target_;
  std::unique_ptr<TextDecoder> default_;
  std::unique_ptr<TextDecoder> utf8_;
  std::unique_ptr<TextDecoder> gbk_;
};

// Appends `bytes` to `out` as UTF-8, in `base`'s encoding except where
// charset sequences say otherwise. Returns false when bytes had to be
// skipped (not valid in their encoding, or a bad hex item).
bool DecodeText(std::string_view bytes, TextDecoder& base,
                TextDecoders& decoders, std::string& out);

// Cleans a decoded headword or alternate `text` into `out` (replacing its
// content), as the header comment says.
void CleanTerm(std::string_view text, std::string& out);

// A stored headword or alternate `bytes` in the source encoding: decoded
// into `decoded` (replacing its content) and cleaned into `cleaned`, as
// DecodeText and CleanTerm do. Returns false when bytes had to be skipped.
bool DecodeTerm(std::string_view bytes, TextDecoders& decoders,
                std::string& decoded, std::string& cleaned);

// Removes homograph indexes: every `$digits$` pair and every run of two or
// more `$`. A single `$` and a `$...$` pair around anything but digits
// stay.
void StripHomographIndexes(std::string& text);

// The name of part-of-speech code `code` (0x30-0x44), e.g. "noun";
// nullptr for codes without a name.
const char* PartOfSpeechName(uint8_t code);

// Decodes a stored definition into `entry`'s definition, part_of_speech,
// title, transcription and other_fields (replacing what they held):
// the main text in the target encoding, the displayed headword and
// transcription in the source encoding. Returns false when bytes had to be
// skipped.
bool DecodeDefinition(std::string_view bytes, TextDecoders& decoders,
                      Entry& entry);

}  // namespace glossary
}  // namespace glossmill

#endif  // GLOSSMILL_GLOSSARY_TEXT_H_
