/*
 * Collects a glossary's type-0 and info blocks as raw code and value pairs during the block walk,
 * then turns them into encoding facts and, once the encodings are chosen, into the fields of
 * GlossaryInfo. Add must see every block before Facts is called, because its result feeds the
 * encoding choice. Finish needs that choice and the decoders built from it. Values are owned
 * copies kept in stored order, so a later block with the same code overwrites an earlier one's
 * field. Whatever Finish cannot place in a named field is kept raw in info.other under a key such
 * as "info:0x1d" or "type0:0x05".
 */
#include "glossary/metadata.h"

#include <cstdio>
#include <ctime>

namespace glossmill {
namespace glossary {
namespace {

// A big-endian number of up to 4 bytes (the last 4 when longer).
uint32_t Number(std::string_view value) {
  // Only the last four bytes count, so a five-byte value 01 00 00 00 02 reads as 2. An empty value
  // reads as 0.
  if (value.size() > 4) value.remove_prefix(value.size() - 4);
  uint32_t number = 0;
  // The cast to uint8_t keeps bytes of 0x80 and above from sign-extending into the high bits. The
  // two bytes 01 90 give 0x190, that is 400.
  for (char c : value) number = number << 8 | static_cast<uint8_t>(c);
  return number;
}

std::string Hex(unsigned value, int digits) {
  char text[16];
  // The width is a minimum and the digits are lower case, so Hex(0x1D, 2) is "1d" and a code above
  // 0xFF gets more digits.
  std::snprintf(text, sizeof text, "%0*x", digits, value);
  return text;
}

std::string InfoKey(uint16_t code) { return "info:0x" + Hex(code, 2); }
std::string Type0Key(uint8_t code) { return "type0:0x" + Hex(code, 2); }

// A charset value: one code byte. Two real glossaries store four zero
// bytes instead; such values, and codes outside the table, are no choice.
std::optional<uint32_t> CharsetValue(std::string_view value) {
  // Only a single byte is a charset code. The four-zero-byte form and any other length give no
  // value, which leaves the decision to the languages or the default.
  if (value.size() != 1) return std::nullopt;
  return static_cast<uint8_t>(value[0]);
}

// Text with every NUL removed (info values may end with one or be only
// that) and CR removed (descriptions hold CR LF).
std::string WithoutNulAndCr(std::string_view value) {
  std::string text;
  text.reserve(value.size());
  for (char c : value) {
    if (c != '\0' && c != '\r') text.push_back(c);
  }
  return text;
}

}  // namespace

std::string MinutesToIso8601(uint32_t minutes) {
  // The minutes are widened to time_t before multiplying, so 0xFFFFFFFF minutes is not wrapped to
  // 32 bits.
  const time_t seconds = static_cast<time_t>(minutes) * 60;
  struct tm parts {};
  gmtime_r(&seconds, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

bool DecodeWideRecord(std::string_view value, std::string& text) {
  text.clear();
  constexpr size_t kHeader = 8;
  // Byte 1 is read before the header check. A two-byte record whose byte 1 is zero is therefore a
  // valid empty record, while a single byte is unreadable. Byte 0 is never checked.
  if (value.size() < 2) return false;
  if (value[1] == 0) return true;  // an empty record
  if (value.size() < kHeader) return false;
  // The length sits in bytes 2 to 5. It is held in 64 bits so that units * 2 cannot overflow for a
  // length near 2^32.
  const uint64_t units = Number(value.substr(2, 4));
  std::string_view chars = value.substr(kHeader);
  // The stored length can only shorten the text: 6 bytes with a length of 2 units keep 4 bytes,
  // and a length beyond the value keeps all of it.
  if (units * 2 < chars.size()) chars = chars.substr(0, units * 2);
  TextDecoder utf16("UTF-16LE");
  std::string decoded;
  // Decoding comes before NUL and CR removal, because in UTF-16LE those characters are two-byte
  // units. The text is filled even when Append reports failure.
  const bool clean = utf16.Append(chars, decoded);
  text = WithoutNulAndCr(decoded);
  return clean;
}

bool MetadataReader::Add(const BlockView& block) {
  const std::string_view payload(reinterpret_cast<const char*>(block.payload),
                                 block.size);
  if (block.type == kTypeMetadata) {
    if (payload.empty()) return false;
    // An empty type-0 payload has no sub-code and is refused. Otherwise byte 0 is the sub-code and
    // the rest is copied as the value.
    type0_.emplace_back(static_cast<uint8_t>(payload[0]), payload.substr(1));
  } else if (block.type == kTypeInfo) {
    if (payload.size() < 2) return false;
    info_.emplace_back(static_cast<uint8_t>(payload[0]) << 8 |
                           static_cast<uint8_t>(payload[1]),
                       payload.substr(2));
  }
  // Blocks of other types are accepted and dropped, so only a too-short type-0 or info block is
  // reported as malformed.
  return true;
}

EncodingFacts MetadataReader::Facts(const std::string& source_override,
                                    const std::string& target_override) const {
  EncodingFacts facts;
  facts.source_override = source_override;
  facts.target_override = target_override;
  // Each assignment overwrites, so the last block with a given code decides. A later charset of
  // the wrong length resets an earlier good one to no value.
  for (const auto& [code, value] : type0_) {
    if (code == kType0DefaultCharset)
      facts.default_charset = CharsetValue(value);
  }
  for (const auto& [code, value] : info_) {
    switch (code) {
      case kInfoSourceCharset:
        facts.source_charset = CharsetValue(value);
        break;
      case kInfoTargetCharset:
        facts.target_charset = CharsetValue(value);
        break;
      case kInfoSourceLanguage:
        // An empty language value is skipped rather than read as index 0. A one-byte value is the
        // index itself.
        if (!value.empty()) facts.source_language = Number(value);
        break;
      case kInfoTargetLanguage:
        if (!value.empty()) facts.target_language = Number(value);
        break;
      case kInfoFlags:
        // Only bit 0x8000 matters here: 0x00198000 sets it and 0x00010000 does not.
        facts.utf8_flag = (Number(value) & kFlagUtf8) != 0;
        break;
      default:
        break;
    }
  }
  return facts;
}

uint64_t MetadataReader::Finish(const EncodingChoices& choices,
                                TextDecoders& decoders,
                                GlossaryInfo& info) const {
  info.source_encoding = choices.source.encoding;
  info.source_encoding_reason = choices.source.reason;
  info.target_encoding = choices.target.encoding;
  info.target_encoding_reason = choices.target.reason;
  info.default_encoding = choices.default_encoding.encoding;
  info.default_encoding_reason = choices.default_encoding.reason;

  uint64_t undecodable = 0;
  for (const auto& [code, value] : type0_) {
    // Only a single-byte default charset with a known encoding is left to the choice. Any other
    // non-empty value falls through to info.other.
    if (code == kType0EntryCount && !value.empty()) {
      info.type0_entry_count = Number(value);
    } else if (code == kType0DefaultCharset && CharsetEncoding(Number(value)) &&
               value.size() == 1) {
      // Used by the encoding choice.
    } else if (!value.empty()) {
      info.other[Type0Key(code)] = value;
    }
  }

  // An info text: NULs and CR removed, decoded; empty ones are skipped.
  auto text = [&](const std::string& value, std::string& field) {
    // Stripping comes before the emptiness test, so a value that is only a NUL leaves the field
    // untouched and is not counted.
    const std::string bytes = WithoutNulAndCr(value);
    if (bytes.empty()) return;
    std::string decoded;
    // A failed decode is counted, but its partial text still fills the field: "a\x81" decoded as
    // CP1252 gives "a" and adds one.
    if (!DecodeText(bytes, decoders.Target(), decoders, decoded)) {
      ++undecodable;
    }
    field = std::move(decoded);
  };
  auto wide = [&](const std::string& value, std::string& field) {
    std::string decoded;
    if (!DecodeWideRecord(value, decoded)) ++undecodable;
    // A failing wide record counts, but only a non-empty result replaces the field.
    if (!decoded.empty()) field = std::move(decoded);
  };
  auto language = [&](uint16_t code, const std::string& value,
                      std::string& name, std::string& iso) {
    const Language* row =
        value.empty() ? nullptr : LanguageByIndex(Number(value));
    if (row == nullptr) {
      if (!value.empty()) info.other[InfoKey(code)] = value;
      return;
    }
    name = row->name;
    iso = row->code;
  };
  auto time = [&](const std::string& value, std::string& field) {
    if (!value.empty()) field = MinutesToIso8601(Number(value));
  };

  std::string wide_title;
  std::string wide_author;
  for (const auto& [code, value] : info_) {
    switch (code) {
      case kInfoTitle:
        text(value, info.title);
        break;
      case kInfoAuthor:
        text(value, info.author);
        break;
      case kInfoEmail:
        text(value, info.email);
        break;
      case kInfoCopyright:
        text(value, info.copyright);
        break;
      case kInfoDescription:
        text(value, info.description);
        break;
      case kInfoPurchaseAddress:
        text(value, info.purchase_address);
        break;
      case kInfoAbbreviations:
        text(value, info.abbreviations);
        break;
      case kInfoFontName:
        text(value, info.font_name);
        break;
      case kInfoSourceLanguage:
        language(code, value, info.source_language, info.source_language_code);
        break;
      case kInfoTargetLanguage:
        language(code, value, info.target_language, info.target_language_code);
        break;
      case kInfoBrowsing:
        if (!value.empty()) info.browsing_enabled = Number(value) != 0;
        break;
      case kInfoCaseSensitive:
        // One ASCII digit, "0" or "1".
        if (!value.empty()) info.case_sensitive_search = value[0] == '1';
        break;
      case kInfoIcon:
      case kInfoSecondIcon:
        if (!value.empty()) info.icons.push_back(value);
        break;
      case kInfoEntryCount:
        if (!value.empty()) info.stored_entry_count = Number(value);
        break;
      case kInfoFlags:
        if (!value.empty()) info.flags = Number(value);
        break;
      case kInfoSubstringLength:
        if (!value.empty()) info.substring_match_length = Number(value);
        break;
      case kInfoCreationTime:
        time(value, info.creation_time);
        break;
      case kInfoFirstUpdateTime:
        time(value, info.first_update_time);
        break;
      case kInfoLastUpdateTime:
        time(value, info.last_update_time);
        break;
      case kInfoSourceCharset:
      case kInfoTargetCharset:
        // Used by the encoding choice; kept when it could not be.
        if (!value.empty() &&
            !(CharsetValue(value) && CharsetEncoding(*CharsetValue(value)))) {
          info.other[InfoKey(code)] = value;
        }
        break;
      case kInfoPurchaseMessage:
        wide(value, info.purchase_message);
        break;
      case kInfoExpiredMessage:
        wide(value, info.licence_expired_message);
        break;
      case kInfoWideTitle:
        // The wide title and author go to locals first, because a narrow title or author later in
        // the stream must take precedence.
        wide(value, wide_title);
        break;
      case kInfoWideAuthor:
        wide(value, wide_author);
        break;
      case kInfoAbout: {
        // The extension, a NUL, the file's bytes.
        const size_t nul = value.find('\0');
        if (nul == std::string::npos) {
          info.about = value;
        } else {
          info.about_extension = value.substr(0, nul);
          info.about = value.substr(nul + 1);
        }
        break;
      }
      default:
        if (!value.empty()) info.other[InfoKey(code)] = value;
        break;
    }
  }
  // The wide forms stand in for missing narrow ones; beside them they are
  // kept as stored.
  auto settle_wide = [&](uint16_t code, std::string& wide_text,
                         std::string& field) {
    if (wide_text.empty()) return;
    if (field.empty()) {
      field = std::move(wide_text);
    } else {
      for (const auto& [stored_code, value] : info_) {
        // Every stored record with this code is written raw under the same map key, so the last
        // one remains. The decoded wide text is dropped.
        if (stored_code == code) info.other[InfoKey(code)] = value;
      }
    }
  };
  settle_wide(kInfoWideTitle, wide_title, info.title);
  settle_wide(kInfoWideAuthor, wide_author, info.author);
  // With no info entry count set, the type-0 count takes its place: a type-0 value 00 ED alone
  // gives 237.
  if (!info.stored_entry_count)
    info.stored_entry_count = info.type0_entry_count;
  return undecodable;
}

}  // namespace glossary
}  // namespace glossmill
