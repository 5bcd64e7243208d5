/*
 * Writes a number as upper-case hexadecimal, collecting digits lowest first and then appending
 * them in reverse.
 */
#include "base/hex_text.h"

namespace glossmill {

void AppendHexText(std::string& out, int64_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  uint32_t rest = static_cast<uint32_t>(value);
  char buffer[8];
  int n = 0;
  do {
    buffer[n++] = kDigits[rest & 0xF];
    rest >>= 4;
  } while (rest != 0);
  // A lone digit gets a leading zero: 0xA leaves n at 1, so the result is "0A".
  if (n < 2) buffer[n++] = '0';
  while (n > 0) out.push_back(buffer[--n]);
}

std::string HexText(int64_t value) {
  std::string text;
  AppendHexText(text, value);
  return text;
}

}  // namespace glossmill
