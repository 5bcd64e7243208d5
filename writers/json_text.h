// JSON text pieces for the JSON Lines writer: strings and hex.
#ifndef GLOSSMILL_WRITERS_JSON_TEXT_H_
#define GLOSSMILL_WRITERS_JSON_TEXT_H_

#include <string>
#include <string_view>

namespace glossmill {

// Appends `text` as a JSON string, quotes included: `"` and `\` escaped,
// control characters (below 0x20) as \b \f \n \r \t or \u00XX, DEL as
// \u007f. Bytes that are not valid UTF-8 become U+FFFD, one per byte, so
// the output is always valid UTF-8 and valid JSON whatever `text` holds.
void AppendJsonString(std::string& out, std::string_view text);

// Appends `bytes` as lower-case hex digits, two per byte, no quotes.
void AppendHex(std::string& out, std::string_view bytes);

}  // namespace glossmill

#endif  // GLOSSMILL_WRITERS_JSON_TEXT_H_
