// UTF-8: which bytes are well-formed, the repair of text that is not, and
// the encoding of a code point. Every part of the program that validates,
// repairs or writes UTF-8 does it here.
//
// Well-formed means as Unicode defines it: no overlong form, no surrogate
// (U+D800-U+DFFF), nothing past U+10FFFF, no sequence cut short, no stray
// continuation byte.
#ifndef GLOSSMILL_BASE_UTF8_H_
#define GLOSSMILL_BASE_UTF8_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace glossmill {

// Whether `code_point` is a Unicode scalar value: at most U+10FFFF and no
// surrogate. Those are what UTF-8 may encode.
constexpr bool IsUnicodeScalar(uint32_t code_point) {
  return code_point <= 0x10FFFF &&
         (code_point < 0xD800 || code_point > 0xDFFF);
}

// One character read from UTF-8.
struct Utf8Char {
  uint32_t code_point = 0;
  size_t length = 0;  // its bytes; 0 when no well-formed sequence is there
};

// The well-formed sequence that starts at text[at]: its code point and
// length (1 for ASCII); length 0 (and code point 0) when none starts
// there. REQUIRES: at < text.size().
Utf8Char DecodeUtf8(std::string_view text, size_t at);

// DecodeUtf8(text, at).length.
size_t Utf8SequenceLength(std::string_view text, size_t at);

// Whether all of `text` is well-formed UTF-8.
bool IsValidUtf8(std::string_view text);

// The length of the longest prefix of `text` that is well-formed UTF-8
// (text.size() when all of it is).
size_t ValidUtf8Prefix(std::string_view text);

// The length of the longest prefix of `text` of at most `max_bytes` bytes
// that ends at a character boundary (text.size() when it is that short).
// REQUIRES: `text` is well-formed UTF-8.
size_t Utf8Prefix(std::string_view text, size_t max_bytes);

// What becomes of each byte that starts no well-formed sequence. A
// sequence cut short or otherwise broken is taken a byte at a time: its
// lead byte is repaired, and each of its other bytes starts no sequence
// either unless a well-formed one starts there.
enum class Utf8Repair {
  // Left out: the reader's decoding of text stored as UTF-8, where a stray
  // byte is damage to drop (and a warning counts it).
  kDropByte,
  // Replaced by U+FFFD (EF BF BD), one per byte: the writers, whose output
  // must be UTF-8 and where the replacement shows what was lost.
  kReplaceByte,
};

// Appends `text` to `out`, every byte that starts no well-formed sequence
// repaired as `repair` says. Returns whether `text` was well-formed
// (then it is appended as it is).
bool AppendValidUtf8(std::string& out, std::string_view text,
                     Utf8Repair repair);

// `text` repaired as AppendValidUtf8 does.
std::string ValidUtf8(std::string_view text, Utf8Repair repair);

// Appends `code_point` to `out` encoded as UTF-8 (one to four bytes).
// REQUIRES: IsUnicodeScalar(code_point).
void AppendUtf8(std::string& out, uint32_t code_point);

// Appends `text` (UTF-8) to `out` in UTF-16LE: characters above U+FFFF as
// surrogate pairs, a byte that starts no well-formed sequence as U+FFFD.
// Never more than twice the bytes of `text`: with room for that reserved,
// `out` does not grow.
void AppendUtf16Le(std::string& out, std::string_view text);

}  // namespace glossmill

#endif  // GLOSSMILL_BASE_UTF8_H_
