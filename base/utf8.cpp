/*
 * Decodes, checks, repairs and encodes UTF-8. DecodeUtf8 is the one decoder: the lead byte gives
 * the length, each continuation byte is checked, and overlong forms, surrogates and values past
 * U+10FFFF are rejected. The prefix, validity and repair functions walk a text sequence by
 * sequence through it, and the UTF-16LE writer calls it for each byte at or above 0x80.
 */
#include "base/utf8.h"

namespace glossmill {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

Utf8Char DecodeUtf8(std::string_view text, size_t at) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  const uint8_t lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  size_t length;
  uint32_t code_point;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07;
  } else {
    return {};  // a continuation byte, C0, C1 (always overlong), F5-FF
  }
  // The length is checked before any continuation byte is read, so a sequence cut by the end of
  // the view fails even when bytes beyond it would complete it.
  if (text.size() - at < length) return {};
  for (size_t k = 1; k < length; ++k) {
    if ((byte(at + k) & 0xC0) != 0x80) return {};
    // Each continuation byte adds six bits: C3 A9 gives 0x03 << 6 | 0x29 = 0xE9.
    code_point = code_point << 6 | (byte(at + k) & 0x3F);
  }
  // E0 80 AF decodes to 0x2F, which is below 0x800, so it is rejected here.
  const bool overlong = (length == 3 && code_point < 0x800) ||
                        (length == 4 && code_point < 0x10000);
  if (overlong || !IsUnicodeScalar(code_point)) return {};
  return {code_point, length};
}

size_t Utf8SequenceLength(std::string_view text, size_t at) {
  return DecodeUtf8(text, at).length;
}

size_t ValidUtf8Prefix(std::string_view text) {
  size_t at = 0;
  while (at < text.size()) {
    const size_t length = Utf8SequenceLength(text, at);
    if (length == 0) return at;
    at += length;
  }
  return at;
}

bool IsValidUtf8(std::string_view text) {
  return ValidUtf8Prefix(text) == text.size();
}

size_t Utf8Prefix(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text.size();
  // The cut falls on a boundary unless text[max_bytes] is a continuation byte. For "ab" plus a
  // four-byte character with a limit of 5, end steps back from 5 over three continuation bytes to
  // 2.
  size_t end = max_bytes;
  // Step back over continuation bytes to the start of the character that
  // would be split.
  while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

bool AppendValidUtf8(std::string& out, std::string_view text,
                     Utf8Repair repair) {
  bool clean = true;
  for (;;) {
    const size_t valid = ValidUtf8Prefix(text);
    out.append(text.data(), valid);
    if (valid == text.size()) return clean;
    clean = false;
    if (repair == Utf8Repair::kReplaceByte) out += kReplacement;
    // Only the one bad byte is skipped, so the next pass tries a sequence from the byte after it:
    // E2 C3 A9 loses E2 and keeps C3 A9.
    text.remove_prefix(valid + 1);
  }
}

std::string ValidUtf8(std::string_view text, Utf8Repair repair) {
  std::string out;
  out.reserve(text.size());
  AppendValidUtf8(out, text, repair);
  return out;
}

void AppendUtf8(std::string& out, uint32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | code_point >> 6);
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | code_point >> 12);
    out += static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code_point >> 18);
    out += static_cast<char>(0x80 | (code_point >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

void AppendUtf16Le(std::string& out, std::string_view text) {
  const size_t start = out.size();
  // Each input byte yields at most two output bytes, so this size is the worst case; the unused
  // tail is trimmed at the end.
  out.resize(start + 2 * text.size());
  char* to = &out[start];
  auto put = [&to](uint32_t unit) {
    *to++ = static_cast<char>(unit & 0xFF);
    *to++ = static_cast<char>(unit >> 8);
  };
  for (size_t at = 0; at < text.size();) {
    const uint8_t lead = static_cast<uint8_t>(text[at]);
    if (lead < 0x80) {  // most characters
      put(lead);
      ++at;
      continue;
    }
    const Utf8Char read = DecodeUtf8(text, at);
    // A bad byte becomes U+FFFD and is skipped on its own.
    uint32_t code_point = read.length == 0 ? 0xFFFD : read.code_point;
    at += read.length == 0 ? 1 : read.length;
    if (code_point >= 0x10000) {
      code_point -= 0x10000;
      // U+1F600 minus 0x10000 is 0xF600, which gives the pair D83D and DE00.
      put(0xD800 | (code_point >> 10));
      put(0xDC00 | (code_point & 0x3FF));
    } else {
      put(code_point);
    }
  }
  out.resize(static_cast<size_t>(to - out.data()));
}

}  // namespace glossmill
