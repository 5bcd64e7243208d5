// Metadata of a glossary: the type-0 blocks (byte 0 a sub-code, the rest
// its value) and the type-3 info blocks (a 2-byte big-endian info code,
// the rest its value).
//
// The values are gathered during the walk and only decoded at its end,
// because the encoding of the info texts depends on values that may come
// after them (the flags, the charsets, the languages).
#ifndef GLOSSMILL_GLOSSARY_METADATA_H_
#define GLOSSMILL_GLOSSARY_METADATA_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "glossary/block_stream.h"
#include "glossary/encodings.h"
#include "glossary/glossary.h"
#include "glossary/text.h"

namespace glossmill {
namespace glossary {

// Type-0 sub-codes with a meaning.
inline constexpr uint8_t kType0EntryCount = 0x02;
inline constexpr uint8_t kType0DefaultCharset = 0x08;

// Info codes with a meaning.
enum InfoCode : uint16_t {
  kInfoTitle = 0x01,
  kInfoAuthor = 0x02,
  kInfoEmail = 0x03,
  kInfoCopyright = 0x04,
  kInfoSourceLanguage = 0x07,
  kInfoTargetLanguage = 0x08,
  kInfoDescription = 0x09,
  kInfoBrowsing = 0x0A,
  kInfoIcon = 0x0B,
  kInfoEntryCount = 0x0C,
  kInfoFlags = 0x11,
  kInfoCreationTime = 0x14,
  kInfoSourceCharset = 0x1A,
  kInfoTargetCharset = 0x1B,
  kInfoFirstUpdateTime = 0x1C,
  kInfoCaseSensitive = 0x20,
  kInfoSecondIcon = 0x24,
  kInfoPurchaseMessage = 0x2C,
  kInfoExpiredMessage = 0x2D,
  kInfoPurchaseAddress = 0x2E,
  kInfoWideTitle = 0x30,
  kInfoWideAuthor = 0x31,
  kInfoLastUpdateTime = 0x33,
  kInfoAbbreviations = 0x3B,
  kInfoFontName = 0x3D,
  kInfoAbout = 0x41,
  kInfoSubstringLength = 0x43,
};

// Bit of the info flags: every text is UTF-8.
inline constexpr uint32_t kFlagUtf8 = 0x8000;

// "2009-05-01T12:30:00Z" for `minutes` since 1970-01-01 00:00 UTC.
std::string MinutesToIso8601(uint32_t minutes);

// The UTF-8 text of a wide info record (codes 0x2C, 0x2D, 0x30, 0x31):
// byte 0 = 0, byte 1 = 0 (empty) or 1, a 4-byte big-endian length in
// 2-byte units, 2 bytes, then UTF-16LE text. The length is bounded by the
// value. Returns false when the record cannot be read.
bool DecodeWideRecord(std::string_view value, std::string& text);

class MetadataReader {
 public:
  // Takes a block of type 0 or 3 (others are ignored). Returns false when
  // the block is too short to hold its code: it is then malformed.
  bool Add(const BlockView& block);

  // Whether no block was taken.
  bool Empty() const { return type0_.empty() && info_.empty(); }

  // What the blocks say about the encodings, with the user's overrides.
  EncodingFacts Facts(const std::string& source_override,
                      const std::string& target_override) const;

  // Fills `info` from the blocks taken, its encodings from `choices`;
  // decodes the info texts with `decoders` (the target encoding). Returns
  // the number of texts that had bytes skipped.
  uint64_t Finish(const EncodingChoices& choices, TextDecoders& decoders,
                  GlossaryInfo& info) const;

 private:
  std::vector<std::pair<uint8_t, std::string>> type0_;  // sub-code, value
  std::vector<std::pair<uint16_t, std::string>> info_;  // code, value
};

}  // namespace glossary
}  // namespace glossmill

#endif  // GLOSSMILL_GLOSSARY_METADATA_H_
