// Hexadecimal number formatting of log lines.
#ifndef GLOSSMILL_BASE_HEX_TEXT_H_
#define GLOSSMILL_BASE_HEX_TEXT_H_

#include <cstdint>
#include <string>

namespace glossmill {

// `value` as upper-case hexadecimal digits 0-9 and A-F, no prefix,
// zero-padded to at least two digits, more when the value needs them:
// 0x0A -> "0A", 0x1C -> "1C", 0x12345 -> "12345". A negative value is taken
// as its unsigned 32-bit form.
std::string HexText(int64_t value);
// Appends HexText(value) to `out`.
void AppendHexText(std::string& out, int64_t value);

}  // namespace glossmill

#endif  // GLOSSMILL_BASE_HEX_TEXT_H_
