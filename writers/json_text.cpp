/*
 * Appends JSON string literals and hex text to a caller's buffer. AppendJsonString keeps valid
 * UTF-8 sequences whole, puts U+FFFD for each byte that starts none, and escapes quotes,
 * backslash, ASCII controls and DEL through AppendEscape.
 */
#include "writers/json_text.h"

#include <cstddef>
#include <cstdint>

#include "base/utf8.h"

namespace glossmill {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// Appends the escape of `byte`, a control character, '"', '\\' or DEL.
void AppendEscape(std::string& out, uint8_t byte) {
  switch (byte) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\b':
      out += "\\b";
      break;
    case '\f':
      out += "\\f";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      out += "\\u00";
      out += kHexDigits[byte >> 4];
      out += kHexDigits[byte & 0x0F];
  }
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  size_t i = 0;
  while (i < text.size()) {
    const uint8_t byte = static_cast<uint8_t>(text[i]);
    if (byte >= 0x80) {
      // A whole UTF-8 sequence as it is, or U+FFFD for the one byte.
      const size_t length = Utf8SequenceLength(text, i);
      if (length != 0) {
        out.append(text.substr(i, length));
        i += length;
      } else {
        out += kReplacement;
        ++i;
      }
      continue;
    }
    if (byte < 0x20 || byte == '"' || byte == '\\' || byte == 0x7F) {
      AppendEscape(out, byte);
    } else {
      out += static_cast<char>(byte);
    }
    ++i;
  }
  out += '"';
}

// Two lower-case digits per byte, high nibble first: "\x0A\xFF" gives "0aff"; empty input appends
// nothing.
void AppendHex(std::string& out, std::string_view bytes) {
  for (const char c : bytes) {
    const uint8_t byte = static_cast<uint8_t>(c);
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0x0F];
  }
}

}  // namespace glossmill
