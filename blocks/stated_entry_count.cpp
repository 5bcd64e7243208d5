/*
 * Reads the opening of a block chain up to the first entry-type block or a block that runs past
 * the end, and keeps the last info 0x000C and metadata 0x02 counts. Each block's first byte gives
 * its type (low four bits) and length form (high four bits).
 */
#include "blocks/stated_entry_count.h"

namespace glossmill {
namespace {

constexpr uint8_t kTypeMetadata = 0;
constexpr uint8_t kTypeInfo = 3;
constexpr bool IsEntryType(uint8_t type) {
  return type == 1 || type == 7 || type == 10 || type == 11 || type == 13;
}
constexpr uint8_t kMetadataEntryCount = 0x02;
constexpr uint16_t kInfoEntryCount = 0x000C;

// The big-endian number of `size` bytes at `bytes`, of its last 4 when
// longer.
uint32_t Number(const uint8_t* bytes, size_t size) {
  // Only the last 4 bytes fit the result: a 6-byte value 01 02 03 04 05 06 yields 0x03040506.
  if (size > 4) {
    bytes += size - 4;
    size = 4;
  }
  uint32_t number = 0;
  for (size_t i = 0; i < size; ++i) number = number << 8 | bytes[i];
  return number;
}

}  // namespace

std::optional<uint32_t> StatedEntryCount(const uint8_t* data, size_t size) {
  std::optional<uint32_t> info_count;
  std::optional<uint32_t> metadata_count;
  size_t at = 0;
  while (at < size) {
    const uint8_t type = data[at] & 0x0F;
    if (IsEntryType(type)) break;
    const unsigned width = data[at] >> 4;
    ++at;
    uint64_t length = 0;
    // A high nibble of 4 to 15 is the length plus 4: 0xA3 is a type 3 block of 6 bytes.
    if (width >= 4) {
      length = width - 4;
    } else {
      // Too few bytes left for the width + 1 byte length field end the walk.
      if (size - at < width + 1) break;
      for (unsigned i = 0; i <= width; ++i) length = length << 8 | data[at++];
    }
    if (length > size - at) break;  // the block crosses the end
    const uint8_t* payload = data + at;
    at += static_cast<size_t>(length);
    if (type == kTypeInfo && length > 2 &&
        (payload[0] << 8 | payload[1]) == kInfoEntryCount) {
      info_count = Number(payload + 2, static_cast<size_t>(length) - 2);
    } else if (type == kTypeMetadata && length > 1 &&
               payload[0] == kMetadataEntryCount) {
      metadata_count = Number(payload + 1, static_cast<size_t>(length) - 1);
    }
  }
  return info_count ? info_count : metadata_count;
}

}  // namespace glossmill
