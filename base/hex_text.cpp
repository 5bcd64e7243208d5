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
  if (n < 2) buffer[n++] = '0';
  while (n > 0) out.push_back(buffer[--n]);
}

std::string HexText(int64_t value) {
  std::string text;
  AppendHexText(text, value);
  return text;
}

void AppendDecimal(std::string& out, int64_t value) {
  // Digits are made from the end of a small buffer and appended at once;
  // the run formats a label per block, millions in a large glossary.
  char buffer[20];  // 19 digits and a sign reach any int64_t
  char* const end = buffer + sizeof buffer;
  char* first = end;
  uint64_t rest = value < 0 ? 0 - static_cast<uint64_t>(value)
                            : static_cast<uint64_t>(value);
  do {
    *--first = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  if (value < 0) *--first = '-';
  out.append(first, static_cast<size_t>(end - first));
}

}  // namespace glossmill
