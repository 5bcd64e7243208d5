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
  // Digits are made two at a time from the end of a small buffer and
  // appended at once; the run formats two labels per block, millions in a
  // large glossary.
  static constexpr char kDigitPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233"
      "34353637383940414243444546474849505152535455565758596061626364656667"
      "6869707172737475767778798081828384858687888990919293949596979899";
  char buffer[20];  // 19 digits and a sign reach any int64_t
  char* const end = buffer + sizeof buffer;
  char* first = end;
  uint64_t rest = value < 0 ? 0 - static_cast<uint64_t>(value)
                            : static_cast<uint64_t>(value);
  while (rest >= 100) {
    const char* pair = kDigitPairs + 2 * (rest % 100);
    rest /= 100;
    *--first = pair[1];
    *--first = pair[0];
  }
  if (rest >= 10) {
    const char* pair = kDigitPairs + 2 * rest;
    *--first = pair[1];
    *--first = pair[0];
  } else {
    *--first = static_cast<char>('0' + rest);
  }
  if (value < 0) *--first = '-';
  out.append(first, static_cast<size_t>(end - first));
}

}  // namespace glossmill
